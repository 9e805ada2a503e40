// Running programs through the real shell and process calls: exit codes,
// show states, working folders, console detection and program manifests.
// Children are cmd.exe and this test program itself running one of the
// disabled ChildProcess tests of processes_test.cpp.
#include "install/run_program.h"

#include "install/open_at_end.h"
#include "win_test_support.h"
#include "ui/ui_context.h"
#include "ui/windowless_ui.h"

namespace qel::win32::test {
namespace {

// Quoting keeps a path that contains spaces together as one entry on the command line.
ustring Quoted(const ustring& path) { return u"\"" + path + u"\""; }
ustring CmdPath() { return SystemFolderU() + u"\\cmd.exe"; }

// The path of the running test program, which serves both as a child to start and as a file to
// inspect or copy.
ustring SelfPath() {
  wchar_t self[4096];
  GetModuleFileNameW(nullptr, self, 4096);
  return U(self);
}

// This program as a child running the disabled test ChildProcess.DISABLED_<test>.
ustring SelfRunning(const char* test) {
  // The child is this same program with its filter narrowed to one disabled ChildProcess test,
  // which it runs and then exits through ExitProcess.
  return Quoted(SelfPath()) + u" --gtest_also_run_disabled_tests --gtest_filter=ChildProcess.DISABLED_" +
         FromAscii(test);
}

using NoWindows = WindowlessUi;

// Each test gets its own platform, a windowless UI and a fresh SetupState; ctx_ is declared last
// so it binds to the members already built.
class RunProgramOnWindows : public ::testing::Test {
 protected:
  // Every request waits for the child and is hidden unless told otherwise; tests change wait or
  // folder on the returned copy.
  RunRequest Request(const ustring& program, const ustring& arguments, int method, int show = kShowHidden) {
    RunRequest r;
    r.program = program;
    r.arguments = arguments;
    r.wait = true;
    r.showState = show;
    r.method = method;
    return r;
  }

  std::unique_ptr<Win32Platform> windows_ = CreateWin32Platform();
  Platform& os_ = windows_->platform();
  NoWindows none_;
  SetupUi ui_{none_, none_, none_};
  SetupState state_;
  UiContext ctx_{{state_, os_}, ui_};
};

TEST_F(RunProgramOnWindows, TheChildsExitCodeComesBackAnd3010AsksForARestart) {
  struct Case {
    int method;
    const char16_t* arguments;
    int32_t exitCode;
    bool restart;
  } cases[] = {
      {kStartShell, u"/c exit 7", 7, false},
      {kStartDirect, u"/c exit 9", 9, false},
      {kStartShell, u"/c exit 3010", 3010, true},
      {kStartDirect, u"/c exit 3010", 3010, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << ToUtf8(c.arguments));
    // The flag is reset for each case, because a 3010 from an earlier case would otherwise leave
    // it set and hide a missed restart.
    state_.RestartRequired = false;
    RunOutcome run = RunProgram(ctx_, Request(Quoted(CmdPath()), c.arguments, c.method));
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(state_.RestartRequired, c.restart);
  }
}

TEST_F(RunProgramOnWindows, TheShowStateReachesTheChild) {
  // The child ends with 100 + the show state it was started with.
  struct Case {
    int method, show;
    int32_t exitCode;
  } cases[] = {
      {kStartShell, kShowHidden, 100 + SW_HIDE},
      {kStartDirect, kShowHidden, 100 + SW_HIDE},
      {kStartDirect, kShowMinimized, 100 + SW_SHOWMINIMIZED},
      {kStartShell, kShowNormal, 100 + SW_SHOWNORMAL},
      // This test program is a console program: the automatic state hides it.
      {kStartShell, kShowAutomatic, 100 + SW_HIDE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.show);
    RunOutcome run = RunProgram(ctx_, Request(SelfRunning("ExitWithShowState"), u"", c.method, c.show));
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, c.exitCode);
  }
}

// marker.txt exists only in the temp folder, so the probe exits 5 when the working folder is that
// folder and 6 otherwise.
TEST_F(RunProgramOnWindows, TheWorkingFolderIsTheGivenOneOrTheProgramsOwn) {
  TempFolder folder;
  // The copy places a program inside the marked folder, so its own folder, used when no folder is
  // given, is the one holding the marker.
  ASSERT_TRUE(CopyFileW(W(CmdPath()), W(folder / u"cmd-copy.exe"), FALSE));
  HANDLE marker = CreateFileW(W(folder / u"marker.txt"), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);
  CloseHandle(marker);
  const ustring probe = u"/c if exist marker.txt (exit 5) else (exit 6)";
  for (int method : {kStartShell, kStartDirect}) {
    SCOPED_TRACE(method);
    RunRequest given = Request(Quoted(CmdPath()), probe, method);
    given.folder = folder.path();
    EXPECT_EQ(RunProgram(ctx_, given).exitCode, 5);
    // Without a folder the program's own folder is the working folder.
    EXPECT_EQ(RunProgram(ctx_, Request(Quoted(folder / u"cmd-copy.exe"), probe, method)).exitCode, 5);
    // The system copy of cmd, given no folder, starts in the system folder, where there is no
    // marker.
    EXPECT_EQ(RunProgram(ctx_, Request(Quoted(CmdPath()), probe, method)).exitCode, 6);
  }
}

TEST_F(RunProgramOnWindows, TheShellsPlainOpenStartsWithoutWaiting) {
  TempFolder folder;
  RunRequest open = Request(Quoted(CmdPath()), u"/c echo done> \"" + (folder / u"out.txt") + u"\"", kStartShellOpen);
  // Asked to wait, kStartShellOpen is refused; with waiting turned off it starts, and the test
  // then polls for the file the child writes.
  EXPECT_FALSE(RunProgram(ctx_, open)) << "the plain open cannot be waited for";
  open.wait = false;
  EXPECT_TRUE(RunProgram(ctx_, open));
  bool written = false;
  // The sleep sits in the increment expression, so it runs only after a failed check, for at most
  // 200 × 50 ms, about 10 seconds.
  for (int i = 0; i < 200 && !written; ++i, Sleep(50))
    written = GetFileAttributesW(W(folder / u"out.txt")) != INVALID_FILE_ATTRIBUTES;
  EXPECT_TRUE(written);
}

TEST_F(RunProgramOnWindows, AMissingProgramDoesNotStartAndShowsNothing) {
  TempFolder folder;
  for (int method : {kStartShell, kStartDirect}) {
    SCOPED_TRACE(method);
    EXPECT_FALSE(RunProgram(ctx_, Request(Quoted(folder / u"missing.exe"), u"", method)));
  }
}

TEST_F(RunProgramOnWindows, ConsoleProgramsAreRecognised) {
  EXPECT_TRUE(IsConsoleProgram(ctx_, CmdPath()));
  EXPECT_TRUE(IsConsoleProgram(ctx_, SelfPath()));
  wchar_t windowsFolder[MAX_PATH + 1];
  GetWindowsDirectoryW(windowsFolder, MAX_PATH + 1);
  EXPECT_FALSE(IsConsoleProgram(ctx_, U(windowsFolder) + u"\\notepad.exe"));
  TempFolder folder;
  // A missing file gives false rather than an error.
  EXPECT_FALSE(IsConsoleProgram(ctx_, folder / u"missing.exe"));
  // Batch files count as console programs on Windows; Wine's shell gives
  // them no type at all, so they are not asked about here.
}

TEST_F(RunProgramOnWindows, AWaitTimesOutWhileTheChildRuns) {
  ustring eventName = UniqueName(u"QelRunRelease");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, W(eventName));
  ASSERT_NE(release, nullptr);
  // The name must match the variable the WaitForRelease child reads; it is set in this process's
  // environment so the child started next inherits it.
  SetEnvironmentVariableW(L"QEL_TEST_RELEASE_EVENT", W(eventName));
  ProcessHandle process = 0;
  // StartProcess takes the raw SW_ show value, not the kShow constants used by RunRequest.
  ASSERT_TRUE(os_.processes.StartProcess(SelfRunning("WaitForRelease"), u"", SW_HIDE, process));
  ASSERT_NE(process, 0u);
  EXPECT_EQ(os_.processes.WaitForProcess(process, 200), ProcessWait::TimedOut);
  // While the child runs, its exit code reads as STILL_ACTIVE (259), the same value a child could
  // return by exiting with 259, so only the wait result tells a running child from an ended one.
  EXPECT_EQ(os_.processes.GetProcessExitCode(process), std::optional<uint32_t>(STILL_ACTIVE));
  SetEvent(release);
  EXPECT_EQ(os_.processes.WaitForProcess(process, 30000), ProcessWait::Ended);
  EXPECT_EQ(os_.processes.GetProcessExitCode(process), std::optional<uint32_t>(42));
  // The handle stays open after the child ends until CloseProcess; it is needed for reading the
  // exit code.
  os_.processes.CloseProcess(process);
  CloseHandle(release);
}

TEST_F(RunProgramOnWindows, WithoutTheUsersTokenNothingStartsAsThatUser) {
  EXPECT_FALSE(RunAsLoggedOnUser(ctx_, Quoted(CmdPath()) + u" /c exit 1", u"", true, true).started);
  // The reason is left in the thread's last error, where GetLastError reads it.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_TOKEN));
}

// ---- Manifests of programs

// A copy of this program with `manifest` as its embedded application manifest.
ustring ProgramWithManifest(const TempFolder& folder, const std::string& manifest) {
  // Failures use EXPECT because ASSERT cannot return from a function that returns a value.
  ustring path = folder / u"app.exe";
  EXPECT_TRUE(CopyFileW(W(SelfPath()), W(path), FALSE));
  HANDLE update = BeginUpdateResourceW(W(path), FALSE);
  EXPECT_NE(update, nullptr);
  // Type 24 is RT_MANIFEST, ID 1 and language 0 (neutral); EndUpdateResourceW with FALSE writes
  // the change into the copied file.
  EXPECT_TRUE(UpdateResourceW(update, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), 0,
                              const_cast<char*>(manifest.data()), DWORD(manifest.size())));
  EXPECT_TRUE(EndUpdateResourceW(update, FALSE));
  return path;
}

void WriteText(const ustring& path, const std::string& text) {
  // CREATE_ALWAYS replaces any earlier file; the bytes are written exactly as given, with no
  // conversion.
  HANDLE file = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(file);
}

const char kRequireAdministrator[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
    "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\r\n"
    "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>\r\n"
    "</requestedPrivileges></security></trustInfo></assembly>\r\n";

TEST_F(RunProgramOnWindows, TheEmbeddedManifestIsReadWithoutRunningTheProgram) {
  TempFolder folder;
  ustring program = ProgramWithManifest(folder, kRequireAdministrator);
  auto bytes = os_.resources.LoadFileResource(program, 24, 1);
  ASSERT_TRUE(bytes.has_value());
  // The loaded bytes must equal the manifest exactly, with no terminator added.
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), kRequireAdministrator);
  EXPECT_EQ(ReadRequestedExecutionLevel(ctx_, program), u"requireAdministrator");
  // The file is not held once read.
  EXPECT_TRUE(DeleteFileW(W(program)));
  // Once the file is gone, loading its resource gives nothing.
  EXPECT_FALSE(os_.resources.LoadFileResource(program, 24, 1).has_value());
}

TEST_F(RunProgramOnWindows, AnExternalManifestWinsOverTheEmbeddedOne) {
  TempFolder folder;
  ustring program = ProgramWithManifest(folder, kRequireAdministrator);
  // The external manifest starts with a UTF-8 byte order mark, uses single quotes and puts the
  // attribute on its own line, yet its level still wins over the embedded requireAdministrator.
  WriteText(program + u".manifest", "\xEF\xBB\xBF<assembly>\r\n<requestedExecutionLevel\r\n level='asInvoker'/>\r\n");
  EXPECT_EQ(ReadRequestedExecutionLevel(ctx_, program), u"asInvoker");
  // The program to open at the end: its arguments are cut off.
  state_.OpenProgram = program + u" /first-run";
  // The level found for the open program lands in state_, and asInvoker leaves no demand for
  // elevation.
  CheckOpenProgramElevation(ctx_);
  EXPECT_EQ(state_.RequestedExecutionLevel, u"asInvoker");
  EXPECT_FALSE(state_.RequiresElevatedAdmin);
}

}  // namespace
}  // namespace qel::win32::test

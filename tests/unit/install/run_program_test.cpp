/*
 * Unit tests for running programs during setup: splitting and resolving command lines, quoting,
 * choosing a show state, the four start methods, waiting for exit codes, progress steps, silent
 * self-extracting packages and starts under other identities. Each fixture test works on a Bench
 * whose FakeWindows records every start, wait and folder change in place of the system calls. A
 * test sets w.onStart to decide what each start yields, calls the code under test through
 * bench.ctx, then compares the recorded starts and the shared SetupState. SilentPackageTest
 * extends RunProgramTest with a fake extractor that creates the package folder named on its
 * command line.
 */
#include "install/run_program.h"

#include <gtest/gtest.h>

#include <chrono>

#include "control/end_of_run.h"
#include "fakes/fake_windows.h"

namespace qel {
namespace {

using fake::Bench;
using fake::FakeWindows;
using StartKind = FakeWindows::StartKind;

constexpr uint32_t kConsolePe = 0x00004550;  // SHGFI_EXETYPE: "PE", no Windows version
constexpr uint32_t kWindowsPe = 0x040A4550;  // "PE" for Windows 4.10
// SetUp gives this type to old.com and run.bat, and the show-state test expects both of them to
// count as console programs.
constexpr uint32_t kDosMz = 0x00005A4D;

// Counts progress-bar updates so a test can check how often a waited run gives its step; waiting
// messages are ignored.
class CountingProgress : public ProgressSteps {
 public:
  void UpdateProgBar(SetupState&) override { ++steps; }
  void ShowWaiting(const ustring&, bool) override {}
  int steps = 0;
};

class RunProgramTest : public ::testing::Test {
 protected:
  // Registers the sub folder so a relative command can resolve into it and enter it, and fills the
  // fake's executable-type answers; a path with no entry, such as missing.exe, is expected to
  // count as no console program.
  void SetUp() override {
    w.folders.insert(u"C:\\Dist\\sub");
    w.executableTypes[u"C:\\Dist\\tool.exe"] = kWindowsPe;
    w.executableTypes[u"C:\\Dist\\cli.exe"] = kConsolePe;
    w.executableTypes[u"C:\\Dist\\old.com"] = kDosMz;
    w.executableTypes[u"C:\\Dist\\run.bat"] = kDosMz;
  }
  // Programs run for `slices` one-second waits and end with `exitCode`.
  void ProgramsEndWith(uint32_t exitCode, int slices = 0) {
    // Captures the arguments by value, so every later start gets a fresh fake process with the
    // same exit code and run length until onStart is replaced.
    w.onStart = [=](const FakeWindows::StartRecord&) {
      FakeWindows::FakeProcess p;
      p.exitCode = exitCode;
      p.runsForSlices = slices;
      return p;
    };
  }
  // Sets only program, wait, show state and method; other fields keep RunRequest's defaults, so
  // tests set elevate, owner, folder, arguments or progressStep afterwards.
  static RunRequest Request(const ustring& program, bool wait = false, int show = kShowNormal, int method = kStartShell) {
    RunRequest r;
    r.program = program;
    r.wait = wait;
    r.showState = show;
    r.method = method;
    return r;
  }

  // Declared before s and w, which bind to its members; members are initialised in declaration
  // order, so moving it below them would bind the references to an object not yet constructed.
  Bench bench;
  SetupState& s = bench.state;
  FakeWindows& w = bench.windows;
};

TEST_F(RunProgramTest, RelativeCommandsResolveAgainstTheBaseFolder) {
  // resolved is what ResolveRunCommand leaves in the command string it is handed; program, folder
  // and arguments are the split it returns.
  struct Case {
    const char16_t *command, *base, *resolved, *program, *folder, *arguments;
  } cases[] = {
      {u"tool.exe /q", u"C:\\Dist", u"C:\\Dist\\tool.exe /q", u"C:\\Dist\\tool.exe", u"C:\\Dist", u"/q"},
      {u"\\tool.exe", u"C:\\Dist", u"C:\\Dist\\tool.exe", u"C:\\Dist\\tool.exe", u"C:\\Dist", u""},
      {u"sub\\tool.exe a b", u"C:\\Dist", u"C:\\Dist\\sub\\tool.exe a b", u"C:\\Dist\\sub\\tool.exe", u"C:\\Dist\\sub",
       u"a b"},
      // A network path keeps its two backslashes; an absolute path stays.
      {u"\\\\server\\share\\tool.exe /x", u"C:\\Dist", u"\\\\server\\share\\tool.exe /x", u"\\\\server\\share\\tool.exe",
       u"\\\\server\\share", u"/x"},
      {u"D:\\Apps\\tool.exe", u"C:\\Dist", u"D:\\Apps\\tool.exe", u"D:\\Apps\\tool.exe", u"D:\\Apps", u""},
      // A dotted folder name with a blank in it is part of the path.
      {u"My.Dir v2\\tool.exe 7", u"C:\\Dist", u"C:\\Dist\\My.Dir v2\\tool.exe 7", u"C:\\Dist\\My.Dir v2\\tool.exe",
       u"C:\\Dist\\My.Dir v2", u"7"},
      // Quoted programs are resolved inside their quotes.
      {u"\"tool.exe\" /q", u"C:\\Dist", u"\"C:\\Dist\\tool.exe\" /q", u"C:\\Dist\\tool.exe", u"C:\\Dist", u"/q"},
      {u"\"C:\\My Apps\\tool.exe\" /q", u"C:\\Dist", u"\"C:\\My Apps\\tool.exe\" /q", u"C:\\My Apps\\tool.exe",
       u"C:\\My Apps", u"/q"},
      // Nothing to resolve against, or nothing to resolve.
      {u"tool.exe", u"", u"tool.exe", u"", u"", u""},
      {u"", u"C:\\Dist", u"", u"", u"", u""},
  };
  // Example: "sub\\tool.exe a b" with base C:\Dist becomes C:\Dist\sub\tool.exe a b, with folder
  // C:\Dist\sub and arguments "a b"; "\\tool.exe" is joined to the base without a doubled
  // backslash.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    ustring command = c.command;
    SplitCommand split = ResolveRunCommand(bench.ctx, command, c.base);
    EXPECT_EQ(command, c.resolved);
    EXPECT_EQ(split.programPath, c.program);
    EXPECT_EQ(split.folder, c.folder);
    EXPECT_EQ(split.arguments, c.arguments);
  }
}

// Unquoted commands: the program path ends at the blank after its file
// name; dots and blanks inside folder names do not end it.
TEST(SplitCommandLine, DotsInFolderNamesDoNotEndTheProgramPath) {
  // SplitCommandLine gets no base folder here, so relative paths stay relative and the folder is
  // cut from the program path exactly as written.
  struct Case {
    const char16_t *command, *program, *folder, *arguments;
  } cases[] = {
      {u"My.Dir v2\\tool.exe 7", u"My.Dir v2\\tool.exe", u"My.Dir v2", u"7"},
      {u"C:\\My.Dir v2\\tool.exe", u"C:\\My.Dir v2\\tool.exe", u"C:\\My.Dir v2", u""},
      {u"C:\\Apps\\My.Dir v2 beta\\sub.x y\\tool.exe /x a", u"C:\\Apps\\My.Dir v2 beta\\sub.x y\\tool.exe",
       u"C:\\Apps\\My.Dir v2 beta\\sub.x y", u"/x a"},
      {u"C:\\My.Tools\\tool.exe /x", u"C:\\My.Tools\\tool.exe", u"C:\\My.Tools", u"/x"},
      {u"D:\\v1.2 old\\My.Docs\\readme.txt", u"D:\\v1.2 old\\My.Docs\\readme.txt", u"D:\\v1.2 old\\My.Docs",
       u""},
      // What follows a program's name is its arguments, paths among them.
      {u"C:\\x\\tool.exe data\\in.txt", u"C:\\x\\tool.exe", u"C:\\x", u"data\\in.txt"},
      {u"C:\\x\\run.BAT sub dir\\in.txt", u"C:\\x\\run.BAT", u"C:\\x", u"sub dir\\in.txt"},
      {u"C:\\x\\tool.exe C:\\data\\in.txt", u"C:\\x\\tool.exe", u"C:\\x", u"C:\\data\\in.txt"},
      // After any other name, what cannot continue a folder name does not.
      {u"C:\\Docs\\readme.txt /p", u"C:\\Docs\\readme.txt", u"C:\\Docs", u"/p"},
      {u"C:\\Docs\\readme.txt C:\\x\\y", u"C:\\Docs\\readme.txt", u"C:\\Docs", u"C:\\x\\y"},
      {u"C:\\Docs\\readme.txt \\\\server\\x", u"C:\\Docs\\readme.txt", u"C:\\Docs", u"\\\\server\\x"},
      {u"C:\\Docs\\readme.txt  two blanks\\x", u"C:\\Docs\\readme.txt", u"C:\\Docs", u"two blanks\\x"},
      {u"C:\\Docs\\notes.txt 2 pages", u"C:\\Docs\\notes.txt", u"C:\\Docs", u"2 pages"},
  };
  // For "C:\\x\\run.BAT sub dir\\in.txt" the split ends after run.BAT, although "sub dir" could
  // read as a folder name with a blank in it.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    SplitCommand split = SplitCommandLine(c.command);
    EXPECT_EQ(split.programPath, c.program);
    EXPECT_EQ(split.folder, c.folder);
    EXPECT_EQ(split.arguments, c.arguments);
  }
}

// A long unquoted command full of dotted names and blanks is split in one
// pass.
TEST(SplitCommandLine, LongCommandsSplitInLinearTime) {
  // Each " a.b c" adds a dotted name followed by a blank, a place where the program path might
  // end; 100000 of them make a command of about 600,000 characters.
  ustring folders = u"a.b";
  for (int i = 0; i < 100000; ++i) folders += u" a.b c";
  ustring command = u"C:\\" + folders + u"\\tool.exe /x";
  auto start = std::chrono::steady_clock::now();
  SplitCommand split = SplitCommandLine(command);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(split.programPath == u"C:\\" + folders + u"\\tool.exe");
  EXPECT_EQ(split.arguments, u"/x");
  // On that length, the one-second bound catches a split whose work grows with the square of the
  // command's size.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 1000);
}

// A document opened through the command interpreter keeps its path quoted
// inside the interpreter's own quotes, so a folder named with & or ^ is not
// split into a second command; a % would expand, so no line is made.
TEST(CommandInterpreterLine, FolderNamesCannotSplitOrExpandTheCommand) {
  // line is the whole interpreter command expected for a system folder of C:\W, with the command
  // wrapped in one more pair of quotes after /C.
  struct Case {
    const char16_t* command;
    const char16_t* line;  // nullptr: refused
  } cases[] = {
      {u"C:\\App\\guide.pdf", u"\"C:\\W\\cmd.exe\" /D /S /C \"\"C:\\App\\guide.pdf\"\""},
      {u"C:\\R&D ^Tools\\guide.pdf", u"\"C:\\W\\cmd.exe\" /D /S /C \"\"C:\\R&D ^Tools\\guide.pdf\"\""},
      {u"\"C:\\My Docs\\a.txt\" /p", u"\"C:\\W\\cmd.exe\" /D /S /C \"\"C:\\My Docs\\a.txt\" /p\""},
      {u"C:\\100%OS%\\guide.pdf", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<ustring> line = CommandInterpreterLine(u"C:\\W", c.command);
    // value_or turns a refusal into the text "(refused)", so both outcomes compare as strings and
    // the failing command is printed.
    EXPECT_EQ(line.value_or(u"(refused)"), c.line ? ustring(c.line) : u"(refused)") << ToUtf8(c.command);
  }
}

// A .cmd and an .msi get the same quoting as an .exe when started directly; starts is cleared each
// round so starts[0] is always this program's start.
TEST_F(RunProgramTest, ProgramsWithBlanksInTheirPathStartQuoted) {
  for (const char16_t* program : {u"C:\\My Apps\\tool.exe", u"C:\\My Apps\\fix.cmd", u"C:\\My Apps\\setup.msi"}) {
    w.starts.clear();
    ASSERT_TRUE(RunProgram(bench.ctx, Request(ustring(program) + u" /q", true, kShowHidden, kStartDirect)));
    ASSERT_EQ(w.starts.size(), 1u);
    EXPECT_EQ(w.starts[0].commandLine, u"\"" + ustring(program) + u"\" /q") << ToUtf8(program);
  }
}

// Resolving moves the fake's current folder into the program's own folder; restoring with an empty
// folder is accepted and leaves C:\Dist current.
TEST_F(RunProgramTest, ResolvingEntersTheProgramFolderAndRestoringLeavesIt) {
  ustring command = u"sub\\tool.exe";
  ResolveRunCommand(bench.ctx, command, u"C:\\Dist");
  EXPECT_EQ(w.currentFolder, u"C:\\Dist\\sub");
  RestoreSetupFolder(bench.ctx, u"C:\\Dist");
  EXPECT_EQ(w.currentFolder, u"C:\\Dist");
  RestoreSetupFolder(bench.ctx, u"");
  EXPECT_EQ(w.currentFolder, u"C:\\Dist");
}

// Under kShowAutomatic, console programs are expected to start hidden and every other path
// normally, including one with no type entry.
TEST_F(RunProgramTest, ConsoleProgramsAndBatchFilesRunHiddenUnderTheAutomaticShowState) {
  struct Case {
    const char16_t* program;
    bool console;
    int show;
  } cases[] = {
      {u"C:\\Dist\\cli.exe", true, kShowHidden},
      {u"C:\\Dist\\run.bat", true, kShowHidden},
      {u"C:\\Dist\\old.com", true, kShowHidden},
      {u"C:\\Dist\\tool.exe", false, kShowNormal},
      {u"C:\\Dist\\missing.exe", false, kShowNormal},
      {u"C:\\Dist\\readme.pdf", false, kShowNormal},
  };
  // A console program whose path is not a program text is not asked about.
  w.executableTypes[u"C:\\Dist\\readme.pdf"] = kConsolePe;
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.program));
    // readme.pdf skips the direct call; for it only the show state RunProgram chooses is checked,
    // and that stays normal despite its console type.
    if (ustring(c.program) != u"C:\\Dist\\readme.pdf") {
      EXPECT_EQ(IsConsoleProgram(bench.ctx, c.program), c.console);
    }
    w.starts.clear();
    ASSERT_TRUE(RunProgram(bench.ctx, Request(c.program, false, kShowAutomatic)));
    EXPECT_EQ(w.starts.at(0).showState, c.show);
  }
}

// The four requests run in this order, so starts[0] to starts[3] belong to shell, plain, open and
// direct.
TEST_F(RunProgramTest, EachStartMethodReachesItsWindowsCall) {
  RunRequest shell = Request(u"C:\\Dist\\tool.exe /a", true, kShowMinimized);
  shell.elevate = true;
  shell.owner = 77;
  // The program path is given in quotes with its own /a, so the checks below expect the quotes
  // dropped from file and /a replaced by /b.
  RunRequest plain = Request(u"\"C:\\My Apps\\tool.exe\" /a");
  plain.arguments = u"/b";  // given arguments replace those of the program text
  plain.folder = u"C:\\Work";
  RunRequest open = Request(u"https://example.com/x.html", false, kShowNormal, kStartShellOpen);
  RunRequest direct = Request(u"C:\\Dist\\tool.exe /a", true, kShowHidden, kStartDirect);

  ASSERT_TRUE(RunProgram(bench.ctx, shell));
  ASSERT_TRUE(RunProgram(bench.ctx, plain));
  ASSERT_TRUE(RunProgram(bench.ctx, open));
  ASSERT_TRUE(RunProgram(bench.ctx, direct));
  ASSERT_EQ(w.starts.size(), 4u);

  const auto& a = w.starts[0];
  EXPECT_EQ(a.kind, StartKind::Shell);
  // With elevate set the shell verb becomes runas; the plain request below, without it, uses open.
  EXPECT_EQ(a.verb, u"runas");
  EXPECT_EQ(a.file, u"C:\\Dist\\tool.exe");
  EXPECT_EQ(a.parameters, u"/a");
  EXPECT_EQ(a.folder, u"C:\\Dist");
  EXPECT_EQ(a.showState, kShowMinimized);
  EXPECT_EQ(a.owner, 77u);

  const auto& b = w.starts[1];
  EXPECT_EQ(b.verb, u"open");
  EXPECT_EQ(b.file, u"C:\\My Apps\\tool.exe");
  EXPECT_EQ(b.parameters, u"/b");
  EXPECT_EQ(b.folder, u"C:\\Work");

  const auto& c = w.starts[2];
  EXPECT_EQ(c.kind, StartKind::ShellOpen);
  // The shell-open method uses Open with a capital letter, unlike the lower-case open of the shell
  // method.
  EXPECT_EQ(c.verb, u"Open");
  EXPECT_EQ(c.file, u"https://example.com/x.html");

  const auto& d = w.starts[3];
  EXPECT_EQ(d.kind, StartKind::Direct);
  // A direct start quotes the program even with no blank in its path, and takes its folder from
  // that path.
  EXPECT_EQ(d.commandLine, u"\"C:\\Dist\\tool.exe\" /a");
  EXPECT_EQ(d.folder, u"C:\\Dist");
  EXPECT_EQ(d.showState, kShowHidden);
  // Every process handle was closed again.
  EXPECT_TRUE(w.liveProcesses.empty());
}

TEST_F(RunProgramTest, RefusedStartsGiveFalse) {
  // A waited shell-open of a local page and method 4 both give false before any start is recorded.
  EXPECT_FALSE(RunProgram(bench.ctx, Request(u"C:\\x\\page.html", true, kShowNormal, kStartShellOpen)));
  EXPECT_FALSE(RunProgram(bench.ctx, Request(u"C:\\Dist\\tool.exe", false, kShowNormal, 4)));
  EXPECT_TRUE(w.starts.empty());
  // From here every start yields FakeProcess{false}, and each of the three methods is expected to
  // report a failed start.
  w.onStart = [](const FakeWindows::StartRecord&) { return FakeWindows::FakeProcess{false}; };
  for (int method : {kStartShell, kStartShellOpen, kStartDirect})
    EXPECT_FALSE(RunProgram(bench.ctx, Request(u"C:\\Dist\\missing.exe", false, kShowNormal, method))) << method;
}

TEST_F(RunProgramTest, WaitedRunGivesTheExitCodeAnd3010AsksForARestart) {
  struct Case {
    uint32_t exitCode;
    int32_t expected;
    bool restart;
  } cases[] = {{0, 0, false}, {7, 7, false}, {3010, 3010, true}, {0xC0000005u, int32_t(0xC0000005u), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exitCode);
    // Reset each round so the restart asked by the 3010 case cannot carry over into the next one.
    s.RestartRequired = false;
    // Two slices time out before the program ends, so each waited run makes three one-second
    // waits: four cases give 3 * 4 = 12.
    ProgramsEndWith(c.exitCode, 2);
    RunOutcome run = RunProgram(bench.ctx, Request(u"C:\\Dist\\tool.exe", true));
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, c.expected);
    EXPECT_EQ(s.RestartRequired, c.restart);
  }
  // Waits are one-second slices until the program ended.
  EXPECT_EQ(w.waits.size(), 3u * 4);
  for (uint32_t ms : w.waits) EXPECT_EQ(ms, 1000u);
  EXPECT_TRUE(w.liveProcesses.empty());
}

TEST_F(RunProgramTest, AnUnwaitedRunHasNoExitCodeAndAsksForNoRestart) {
  ProgramsEndWith(3010);
  // The program would end with 3010, but with no wait the outcome shows 0 and no restart is asked.
  RunOutcome run = RunProgram(bench.ctx, Request(u"C:\\Dist\\tool.exe", false));
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(s.RestartRequired);
  EXPECT_TRUE(w.waits.empty());
  EXPECT_TRUE(w.liveProcesses.empty()) << "an unwaited program's handle is closed at once";
}

TEST_F(RunProgramTest, ADocumentOpenedByARunningProgramHasNothingToWaitFor) {
  // The start succeeds with no process handle, so even a waited request makes no wait and reports
  // exit code 0.
  w.onStart = [](const FakeWindows::StartRecord&) {
    FakeWindows::FakeProcess p;
    p.noProcessHandle = true;
    return p;
  };
  RunOutcome run = RunProgram(bench.ctx, Request(u"C:\\Dist\\readme.pdf", true));
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(w.waits.empty());
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(RunProgramTest, TheAskedProgressStepIsGivenOnceAfterThreeSlices) {
  CountingProgress progress;
  bench.ctx.progress = &progress;
  // Worked cases: with 2 slices the third wait ends the program, one step is given and
  // WaitProgressStep goes from 1 to 2; with 1 slice the run ends in the second wait and nothing
  // changes; with no bar shown the step is counted but UpdateProgBar is not called.
  struct Case {
    int slices;  // slices that time out before the program ends
    int16_t pending;
    bool asked, showBar;
    int steps;
    int16_t after;
  } cases[] = {
      {1, 1, true, true, 0, 1},  // ended within the second slice
      {2, 1, true, true, 1, 2},  // the third slice ends it: the step is given
      {8, 1, true, true, 1, 2},  // once only
      {8, 1, false, true, 0, 1},  // the caller did not ask to give it here
      {8, 0, true, true, 0, 0},  // nothing pending
      {8, 1, true, false, 0, 2},  // no bar shown: the step counts as given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slices << " " << c.pending << c.asked << c.showBar);
    progress.steps = 0;
    s.WaitProgressStep = c.pending;
    s.ShowProgressBar = c.showBar;
    ProgramsEndWith(0, c.slices);
    RunRequest r = Request(u"C:\\Dist\\Uninstall-Old.exe", true);
    r.progressStep = c.asked;
    // Message runs are counted from before the call because the counter keeps growing across
    // cases; 8 slices mean 9 waits and at least 18 runs.
    int messagesBefore = w.pendingMessageRuns;
    ASSERT_TRUE(RunProgram(bench.ctx, r));
    EXPECT_EQ(progress.steps, c.steps);
    EXPECT_EQ(s.WaitProgressStep, c.after);
    // The windows are served before and after every slice.
    EXPECT_GE(w.pendingMessageRuns - messagesBefore, 2 * (c.slices + 1));
  }
}

// The first wait already fails although the program would run five slices, so exactly one wait is
// made and the run still counts as started.
TEST_F(RunProgramTest, AFailedWaitEndsTheWaitWithoutAnExitCode) {
  w.onStart = [](const FakeWindows::StartRecord&) {
    FakeWindows::FakeProcess p;
    p.runsForSlices = 5;
    p.waitFails = true;
    return p;
  };
  EXPECT_TRUE(RunProgram(bench.ctx, Request(u"C:\\Dist\\tool.exe", true)));
  EXPECT_EQ(w.waits.size(), 1u);
}

// ---- Silent self-extracting packages

class SilentPackageTest : public RunProgramTest {
 protected:
  // Package folders are expected under this folder; PackageFolder looks for the QELTFT1- prefix
  // inside it.
  const ustring temp = u"C:\\Users\\admin\\AppData\\Local\\Temp";
  std::string configSeen;

  // The package folder Setup made for itself (one per run here).
  ustring PackageFolder() const {
    // ownFolders maps each folder Setup made for itself to whether it is kept to its owners; the
    // first path under temp with the package prefix is taken.
    for (const auto& [path, ownersOnly] : w.ownFolders)
      if (path.starts_with(temp + u"\\QELTFT1-")) return path;
    // A placeholder path, so a FolderExists check on it is expected false when no package folder
    // was made.
    return u"(none)";
  }

  // The extractor makes the folder and, when asked, its setup.exe; the
  // extracted setup ends with `exitCode`.
  void Extracts(bool withSetup, uint32_t exitCode = 0) {
    // Direct starts stand for the extractor and shell starts for the extracted setup; config.xml
    // is read at the setup's start because the folder is gone once RunProgram returns.
    w.onStart = [=, this](const FakeWindows::StartRecord& r) {
      FakeWindows::FakeProcess p;
      if (r.kind == StartKind::Direct) {
        size_t open = r.commandLine.find(u"/extract:\"");
        // The 10 skipped characters are the length of /extract:" so target is the text up to the
        // next quote, e.g. C:\T\QELTFT1-x from /extract:"C:\T\QELTFT1-x" /quiet.
        ustring target = r.commandLine.substr(open + 10, r.commandLine.find(u'"', open + 10) - open - 10);
        w.folders.insert(target);
        if (withSetup) w.AddFile(target + u"\\setup.exe", "MZ");
      } else {
        configSeen = w.FileText(r.folder + u"\\config.xml");
        p.exitCode = exitCode;
      }
      return p;
    };
  }
};

TEST_F(SilentPackageTest, APackageIsExtractedAndItsSetupRunsWithAnAnswerFile) {
  // 3010 is given only to the second start, the extracted setup, which is why the run's exit code
  // and restart come from it.
  Extracts(true, 3010);
  // The marker in the program text makes the run extract first and then start setup with an answer
  // file; neither start passes the marker on.
  RunRequest r = Request(u"C:\\Dist\\office-sp.exe *MS-SFX-SILENT*", true, kShowNormal);
  RunOutcome run = RunProgram(bench.ctx, r);
  ASSERT_TRUE(run.started);
  const ustring folder1 = PackageFolder();
  EXPECT_TRUE(w.ownFolders[folder1]) << "elevated: kept to this account, Administrators and SYSTEM";
  ASSERT_EQ(w.starts.size(), 2u);
  EXPECT_EQ(w.starts[0].kind, StartKind::Direct);
  EXPECT_EQ(w.starts[0].commandLine, u"\"C:\\Dist\\office-sp.exe\" /extract:\"" + folder1 + u"\" /quiet");
  EXPECT_EQ(w.starts[0].showState, kShowHidden);
  EXPECT_EQ(w.starts[1].kind, StartKind::Shell);
  EXPECT_EQ(w.starts[1].file, folder1 + u"\\setup.exe");
  EXPECT_EQ(w.starts[1].parameters, u"/config config.xml");
  EXPECT_EQ(w.starts[1].folder, folder1);
  EXPECT_EQ(configSeen,
            "<Configuration Product=\"*\">\r\n"
            "<Display Level=\"none\" CompletionNotice=\"no\" SuppressModal=\"yes\" AcceptEula=\"yes\" />\r\n"
            "<Setting Id=\"SETUP_REBOOT\" Value=\"NEVER\" />\r\n"
            "</Configuration>\r\n");
  EXPECT_EQ(run.exitCode, 3010) << "the extracted setup's, not the extractor's";
  EXPECT_TRUE(s.RestartRequired);
  EXPECT_FALSE(w.FolderExists(folder1)) << "the package folder lives only for the run";
}

TEST_F(SilentPackageTest, APreparedFolderIsNeverUsedForThePackage) {
  // Folders someone made in advance under the numbered names are left alone:
  // the package goes into a new folder under a name nobody could guess.
  w.folders.insert(temp + u"\\QELTFT1-1");
  // Its text is checked below to stay "planted", and the setup that runs comes from the new folder
  // instead.
  w.AddFile(temp + u"\\QELTFT1-1\\setup.exe", "planted");
  Extracts(true);
  // The marker may stand in the arguments too.
  RunRequest r = Request(u"C:\\Dist\\pkg.exe", true);
  // A lower-case marker in the arguments rather than the program text still counts.
  r.arguments = u"*ms-sfx-silent*";
  ASSERT_TRUE(RunProgram(bench.ctx, r));
  const ustring folder = PackageFolder();
  EXPECT_NE(folder, temp + u"\\QELTFT1-1");
  EXPECT_EQ(w.starts[0].commandLine, u"\"C:\\Dist\\pkg.exe\" /extract:\"" + folder + u"\" /quiet");
  EXPECT_EQ(w.starts[1].file, folder + u"\\setup.exe");
  EXPECT_EQ(w.FileText(temp + u"\\QELTFT1-1\\setup.exe"), "planted");
  EXPECT_FALSE(w.FolderExists(folder));
}

TEST_F(SilentPackageTest, NoPackageFolderOfItsOwnMeansNoRun) {
  // Only CreateOwnFolder fails, with a nonzero code, while every other call returns 0, so the
  // package folder alone is refused and no start follows.
  w.fileFault = [](std::string_view call, const ustring&) -> uint32_t { return call == "CreateOwnFolder" ? 5 : 0; };
  Extracts(true);
  EXPECT_FALSE(RunProgram(bench.ctx, Request(u"C:\\Dist\\pkg.exe *MS-SFX-SILENT*", true)));
  EXPECT_TRUE(w.starts.empty());
}

TEST_F(SilentPackageTest, APackageWithoutSetupFailsAndLeavesNoFolder) {
  Extracts(false);
  // Without setup.exe the run fails after the extractor's start, and the extracted folder is still
  // removed.
  EXPECT_FALSE(RunProgram(bench.ctx, Request(u"C:\\Dist\\pkg.exe *MS-SFX-SILENT*", true)));
  EXPECT_EQ(w.starts.size(), 1u);
  EXPECT_FALSE(w.FolderExists(PackageFolder()));
}

TEST_F(SilentPackageTest, AnExtractorThatDoesNotStartFails) {
  // The extractor's start fails, so no package setup is tried and only that one start is recorded.
  w.onStart = [](const FakeWindows::StartRecord&) { return FakeWindows::FakeProcess{false}; };
  EXPECT_FALSE(RunProgram(bench.ctx, Request(u"C:\\Dist\\pkg.exe *MS-SFX-SILENT*", true)));
  EXPECT_EQ(w.starts.size(), 1u);
}

TEST_F(SilentPackageTest, WithoutWaitingOrATempFolderTheMarkerIsAnArgument) {
  Extracts(true);
  // Unwaited, and then waited with TEMP emptied, no extraction is tried: the package is started
  // through the shell with the marker as its only parameter.
  ASSERT_TRUE(RunProgram(bench.ctx, Request(u"C:\\Dist\\pkg.exe *MS-SFX-SILENT*", false)));
  w.environment[u"TEMP"] = u"";
  ASSERT_TRUE(RunProgram(bench.ctx, Request(u"C:\\Dist\\pkg.exe *MS-SFX-SILENT*", true)));
  ASSERT_EQ(w.starts.size(), 2u);
  for (const auto& start : w.starts) {
    EXPECT_EQ(start.kind, StartKind::Shell);
    EXPECT_EQ(start.file, u"C:\\Dist\\pkg.exe");
    EXPECT_EQ(start.parameters, u"*MS-SFX-SILENT*");
  }
}

// ---- Other identities

TEST_F(RunProgramTest, AsTheLoggedOnUserFromTheCommandsFolderWithItsExitCode) {
  ProgramsEndWith(12, 1);
  // A folder of blanks only counts as none, so the command's own folder is used; the command line
  // is kept as given because its path has no blank.
  RunOutcome run = RunAsLoggedOnUser(bench.ctx, u"C:\\Dist\\tool.exe /x", u"  ", true, true);
  EXPECT_TRUE(run.started);
  ASSERT_EQ(w.starts.size(), 1u);
  EXPECT_EQ(w.starts[0].kind, StartKind::AsUser);
  EXPECT_EQ(w.starts[0].commandLine, u"C:\\Dist\\tool.exe /x");
  EXPECT_EQ(w.starts[0].folder, u"C:\\Dist");
  EXPECT_EQ(w.starts[0].showState, 0);
  // One timed-out slice makes two waits; the unwaited second start adds none, which is why the
  // count below stays 2.
  EXPECT_EQ(run.exitCode, 12);
  EXPECT_TRUE(w.liveProcesses.empty());

  RunOutcome unwaited = RunAsLoggedOnUser(bench.ctx, u"C:\\Dist\\tool.exe", u"C:\\Work", false, false);
  EXPECT_TRUE(unwaited.started);
  EXPECT_EQ(unwaited.exitCode, 0);
  EXPECT_EQ(w.starts[1].folder, u"C:\\Work");
  EXPECT_EQ(w.waits.size(), 2u) << "the unwaited start is not waited for";

  // After the token is released, a start as the logged-on user is expected to fail.
  ReleaseUserToken(bench.ctx);
  EXPECT_FALSE(RunAsLoggedOnUser(bench.ctx, u"C:\\Dist\\tool.exe", u"", false, false).started);
}

TEST_F(RunProgramTest, CommandLinesWithAnotherTokenHaveTheirProgramQuoted) {
  struct Case {
    const char16_t *command, *started;
  } cases[] = {
      {u"C:\\Program Files\\App\\tool.exe /q", u"\"C:\\Program Files\\App\\tool.exe\" /q"},
      {u"C:\\Program Files\\App\\tool.exe", u"\"C:\\Program Files\\App\\tool.exe\""},
      {u"\"C:\\Program Files\\App\\tool.exe\" /q", u"\"C:\\Program Files\\App\\tool.exe\" /q"},
      {u"C:\\App\\tool.exe /q", u"C:\\App\\tool.exe /q"},
      // Nothing that is not plainly a program path is touched.
      {u"notepad /x", u"notepad /x"},
      {u"C:\\My.Tools\\run /x", u"C:\\My.Tools\\run /x"},
  };
  // Only an unquoted path with a blank gains quotes; unlike a direct start, C:\App\tool.exe stays
  // unquoted, and both other-identity starts must give the same line.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    w.starts.clear();
    ASSERT_TRUE(RunAsLoggedOnUser(bench.ctx, c.command, u"", false, false));
    ASSERT_TRUE(RunAtMediumIntegrity(bench.ctx, c.command, false));
    EXPECT_EQ(w.starts.at(0).commandLine, c.started);
    EXPECT_EQ(w.starts.at(1).commandLine, c.started);
  }
}

TEST_F(RunProgramTest, TheUsersTokenIsReleasedWhenSetupEnds) {
  // Ending setup is expected to release the user's token exactly once.
  CleanUpAtEnd(bench.ctx);
  EXPECT_EQ(w.userTokenReleases, 1);
}

TEST_F(RunProgramTest, AtMediumIntegrityFromTheCommandsFolder) {
  // The folder comes from the quoted program path, with its quotes dropped.
  EXPECT_TRUE(RunAtMediumIntegrity(bench.ctx, u"\"C:\\My Apps\\tool.exe\" /x", false));
  ASSERT_EQ(w.starts.size(), 1u);
  EXPECT_EQ(w.starts[0].kind, StartKind::MediumIntegrity);
  EXPECT_EQ(w.starts[0].folder, u"C:\\My Apps");
  EXPECT_EQ(w.starts[0].showState, 1);
}

}  // namespace
}  // namespace qel

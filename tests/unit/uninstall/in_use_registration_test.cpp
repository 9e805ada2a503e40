/*
 * Tests the helper that finishes in-use registration after a restart. ParseUninstallArguments
 * reads the /WTSn and /PROCREG switches. ProcessInUseRegistration reads QELregisf.dat from the
 * in-use folder, raises each listed file's shared-DLL count in the view its tag or path selects,
 * and registers the files marked YESREG. It then removes the list, both logon tasks, the RunOnce
 * value and whatever folders it may. The fixture builds a fake computer where the helper runs,
 * held open, from that folder. Further tests cover refused folders, a run that finds the folder's
 * mutex already held, and a failed count write that a later run must finish.
 */
#include "uninstall/in_use_registration.h"

#include <gtest/gtest.h>

#include "core/text_codec.h"
#include "fakes/fake_windows.h"
#include "install/files/shared_dlls.h"
#include "uninstall/path_checks.h"
#include "uninstall/uninstaller.h"

namespace qel {
namespace {

constexpr char16_t kRunOnce[] = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUNONCE";

// Switch names match without regard to case. Quotes around the folder or around the whole switch
// are dropped, and so is a trailing backslash. Without /WTS the task number is 0.
TEST(InUseRegistrationArguments, TheFolderAfterTheTaskSwitch) {
  struct Case {
    const char16_t* arguments;
    const char16_t* folder;
    int task;
  } cases[] = {
      {u"/WTS1 /PROCREG:C:\\ProgramData\\QEL Setup Installer Platform\\InUseProcessing\\1",
       u"C:\\ProgramData\\QEL Setup Installer Platform\\InUseProcessing\\1", 1},
      {u"/wts2 /procreg:\"C:\\P D\\InUseProcessing\\12\\\"", u"C:\\P D\\InUseProcessing\\12", 2},
      {u"/PROCREG:C:\\T\\3", u"C:\\T\\3", 0},
      {u"/PROCREG:", u"", 0},
      // Passed as one argument with blanks, the whole switch comes quoted.
      {u"\"/PROCREG:C:\\P D\\InUseProcessing\\4\"", u"C:\\P D\\InUseProcessing\\4", 0},
      {u"/WTS2 \"/PROCREG:C:\\P D\\InUseProcessing\\5\"", u"C:\\P D\\InUseProcessing\\5", 2},
  };
  // Every /PROCREG run must turn registration processing on and carry no uninstall data path.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.arguments));
    UninstallOptions options = ParseUninstallArguments(c.arguments);
    EXPECT_TRUE(options.processRegistration);
    EXPECT_EQ(options.inUseFolder, c.folder);
    EXPECT_EQ(options.logonTask, c.task);
    EXPECT_TRUE(options.definitionPath.empty());
  }
  // An ordinary uninstall command line, with a data file and /AUTO, must leave registration
  // processing off.
  EXPECT_FALSE(ParseUninstallArguments(u"\"C:\\App\\QELun.dat\" /AUTO").processRegistration);
}

// A computer after the restart: Windows has moved the files that were in
// use into place; the helper runs from its in-use folder, started by a
// logon task.
class InUseRegistrationTest : public ::testing::Test {
 protected:
  // Tests call SetUp again between scenarios; it only inserts and overwrites, so they clear what
  // it does not, such as deleteAtRestart.
  void SetUp() override {
    for (const ustring& f : {ustring(u"C:\\ProgramData"), platform, processing, folder, w.environment[u"TEMP"],
                             w.systemFolder, w.sysWow64Folder, ustring(u"C:\\Shared")})
      w.folders.insert(f);
    w.AddFile(helper, "helper");
    // Held elsewhere and equal to modulePath, the helper counts as running from its own folder, so
    // it can only be deleted at the restart.
    w.heldElsewhere.insert(helper);  // running
    w.modulePath = helper;
    w.AddFile(w.systemFolder + u"\\regsvr32.exe", "regsvr32");
    w.AddFile(w.sysWow64Folder + u"\\regsvr32.exe", "regsvr32");
    // These are the two logon tasks that /WTS1 and /WTS2 name; a finished run removes both.
    for (const char16_t* n : {u"-1", u"-2"}) w.tasks[u"\\QEL Setup Installer Helper for ToolBox" + ustring(n)] = {};
    w.SetValue(RootKey::CurrentUser, kRunOnce, u"QELRegModToolBox", RegistryValue::String(helper), RegistryView::Bits64);
  }
  // The list as Setup writes it, in UTF-16 or in UTF-8 without mark.
  void WriteList(const std::vector<ustring>& files, bool utf16 = true) {
    // The second line is the product name; the log file name and the checked task and value names
    // are built from it.
    std::vector<ustring> lines{u"C:\\ProgramData", u"ToolBox"};
    lines.insert(lines.end(), files.begin(), files.end());
    if (utf16) {
      // The UTF-16 branch writes the bytes straight into w.files, replacing any earlier list.
      w.files[list] = EncodeLines(w, lines, 1200);
      return;
    }
    std::string text;
    for (const ustring& line : lines) text += ToUtf8(line) + "\r\n";
    w.AddFile(list, text);
  }
  int Run(const ustring& arguments) {
    SetupState state;
    SetupContext ctx{state, bench.os};
    // Each run gets a fresh SetupState, so only what the fake computer stores carries over between
    // runs.
    return ProcessInUseRegistration(ctx, ParseUninstallArguments(arguments));
  }
  // For example, RunTask(2) gives "/WTS2 /PROCREG:C:\ProgramData\QEL Setup Installer
  // Platform\InUseProcessing\1".
  int RunTask(int task) { return Run(u"/WTS" + ToText(task) + u" /PROCREG:" + folder); }
  std::optional<uint32_t> Count(const ustring& path, RegistryView view) {
    std::optional<RegistryValue> value = w.QueryValue(RootKey::LocalMachine, kSharedDllsKey, path, view);
    // nullopt means no value exists, which the tests keep apart from any stored count.
    return value ? std::optional<uint32_t>(uint32_t(value->number)) : std::nullopt;
  }
  void SetCount(const ustring& path, RegistryView view, uint32_t count) {
    w.SetValue(RootKey::LocalMachine, kSharedDllsKey, path, RegistryValue::Dword(count), view);
  }
  // Registered in this program (64-bit) or by the 32-bit regsvr32.
  int Registrations(const ustring& path) {
    int n = 0;
    // A 64-bit registration shows as a DllRegisterServer call, and a 32-bit one as a regsvr32
    // start with /s and the quoted path; each adds 1, so a file registered both ways counts 2.
    for (const auto& e : w.libraryExports) n += EqualsNoCase(e.path, path) && e.entry == "DllRegisterServer";
    for (const auto& s : w.starts) n += ContainsNoCase(s.commandLine, u"regsvr32.exe\" /s \"" + path + u"\"");
    return n;
  }

  fake::Bench bench;
  fake::FakeWindows& w = bench.windows;
  const ustring platform = u"C:\\ProgramData\\QEL Setup Installer Platform";
  const ustring processing = platform + u"\\InUseProcessing";
  const ustring folder = processing + u"\\1";
  const ustring list = folder + u"\\QELregisf.dat";
  const ustring helper = folder + u"\\QELExtraProc.exe";
};

// Take b.dll, which has no bit tag and is listed under system32 but lies in SysWOW64: its count of
// 3 becomes 4 in the 32-bit view. a.dll had no count, so it ends at 2, not 1. e.exe gets no count,
// and gone.dll, which does not exist, gets neither a count nor a registration.
TEST_F(InUseRegistrationTest, EachListedFileIsCountedInItsViewAndRegisteredAsMarked) {
  using V = RegistryView;
  struct Case {
    const char16_t* line;
    const char16_t* file;  // where the file really is; nullptr: not there
    V view;
    std::optional<uint32_t> before, after;  // its count
    int registrations;
  } cases[] = {
      // A file in use was on the computer before: no count stood for a user that kept none.
      {u"C:\\Windows\\system32\\a.dll<64BIT><YESREG>", u"C:\\Windows\\system32\\a.dll", V::Bits64, {}, 2u, 1},
      {u"C:\\Windows\\system32\\b.dll<YESREG>", u"C:\\Windows\\SysWOW64\\b.dll", V::Bits32, 3u, 4u, 1},
      {u"C:\\Shared\\c.ocx<64BIT><NOREG>", u"C:\\Shared\\c.ocx", V::Bits64, 1u, 2u, 0},
      {u"C:\\Shared\\d.dll<32BIT><NOREG>", u"C:\\Shared\\d.dll", V::Bits32, {}, 2u, 0},
      // A system file that is no DLL/OCX has no count, as at installation.
      {u"C:\\Windows\\system32\\e.exe<64BIT><YESREG>", u"C:\\Windows\\system32\\e.exe", V::Bits64, {}, {}, 1},
      {u"C:\\Windows\\system32\\gone.dll<64BIT><YESREG>", nullptr, V::Bits64, {}, {}, 0},
  };
  // The whole scenario runs once per list encoding, and SetUp is repeated before the second pass.
  for (bool utf16 : {true, false}) {
    SCOPED_TRACE(utf16 ? "UTF-16 list" : "UTF-8 list");
    SetUp();
    std::vector<ustring> lines;
    for (const Case& c : cases) {
      lines.push_back(c.line);
      if (!c.file) continue;
      w.AddFile(c.file, "library");
      // This deletes the count the first pass left, so that each case's count before the run holds
      // again.
      w.DeleteValue(RootKey::LocalMachine, kSharedDllsKey, c.file, c.view);
      if (c.before) SetCount(c.file, c.view, *c.before);
    }
    WriteList(lines, utf16);
    // The recorded calls are cleared so that Registrations sees only this run.
    w.libraryExports.clear();
    w.starts.clear();
    EXPECT_EQ(RunTask(1), kInUseRegistrationDone);
    for (const Case& c : cases) {
      SCOPED_TRACE(ToUtf8(c.line));
      ustring path = c.file ? c.file : u"C:\\Windows\\system32\\gone.dll";
      EXPECT_EQ(Count(path, c.view), c.after);
      // A count must land in exactly one view.
      V other = c.view == V::Bits64 ? V::Bits32 : V::Bits64;
      EXPECT_FALSE(Count(path, other)) << "counted in the other view";
      EXPECT_EQ(Registrations(path), c.registrations);
    }
  }
}

TEST_F(InUseRegistrationTest, TheFolderItsStartersAndEmptyParentsGo) {
  w.AddFile(u"C:\\Shared\\a.dll", "library");
  WriteList({u"C:\\Shared\\a.dll<64BIT><YESREG>"});
  // qelprocren2.dat is a leftover the helper removes. notes.txt is unknown to it, so the folder
  // and its parents must stay.
  w.AddFile(folder + u"\\qelprocren2.dat", "a move Windows did not make");
  w.AddFile(folder + u"\\notes.txt", "not the helper's");

  EXPECT_EQ(RunTask(2), kInUseRegistrationDone);
  EXPECT_FALSE(w.FileExists(list));
  EXPECT_FALSE(w.FileExists(folder + u"\\qelprocren2.dat"));
  EXPECT_TRUE(w.FileExists(folder + u"\\notes.txt"));
  EXPECT_TRUE(w.tasks.empty());
  EXPECT_FALSE(w.ValueExists(RootKey::CurrentUser, kRunOnce, u"QELRegModToolBox", RegistryView::Bits64));
  // A folder that holds what it does not know stays, and so do its parents.
  EXPECT_EQ(w.deleteAtRestart, std::vector<ustring>{helper});
  std::string log = w.FileText(w.environment[u"TEMP"] + u"\\QELExtraProc Log-ToolBox.txt");
  // The log names the task that /WTS2 selected.
  EXPECT_NE(log.find("Started by the logon task QEL Setup Installer Helper for ToolBox-2"), std::string::npos);
  EXPECT_NE(log.find("Success in creating/modifying DLL reference counter: 2"), std::string::npos);

  // Running from the folder, it goes at the restart, the folder after it
  // and then the parents, which hold nothing else.
  SetUp();
  // With notes.txt gone, the helper still holds the folder, so the restart list runs from child to
  // parent: helper, folder, InUseProcessing, platform folder.
  w.files.erase(folder + u"\\notes.txt");
  WriteList({u"C:\\Shared\\a.dll<64BIT><YESREG>"});
  w.deleteAtRestart.clear();
  EXPECT_EQ(RunTask(1), kInUseRegistrationDone);
  EXPECT_EQ(w.deleteAtRestart, (std::vector<ustring>{helper, folder, processing, platform}));

  // Started from elsewhere, the folder goes at once; a parent that holds
  // another run's folder stays.
  SetUp();
  // A sibling run's folder keeps InUseProcessing and the platform folder. Because the helper runs
  // from elsewhere and nothing is held, the in-use folder is deleted at once.
  w.folders.insert(processing + u"\\2");
  w.modulePath = u"C:\\Other\\QELExtraProc.exe";
  w.heldElsewhere.clear();
  WriteList({});
  w.deleteAtRestart.clear();
  EXPECT_EQ(RunTask(1), kInUseRegistrationDone);
  EXPECT_FALSE(w.FolderExists(folder));
  EXPECT_TRUE(w.FolderExists(processing + u"\\2"));
  EXPECT_TRUE(w.FolderExists(platform));
  EXPECT_TRUE(w.deleteAtRestart.empty());

  // Once the sibling is gone, the parents go up to and including the platform folder, but
  // C:\ProgramData stays.
  w.folders.erase(processing + u"\\2");
  w.folders.insert(folder);
  WriteList({});
  EXPECT_EQ(RunTask(1), kInUseRegistrationDone);
  EXPECT_FALSE(w.FolderExists(platform));
  EXPECT_TRUE(w.FolderExists(u"C:\\ProgramData"));
}

TEST_F(InUseRegistrationTest, AFolderThatIsNoInUseFolderIsRefused) {
  const ustring windowsFile = w.systemFolder + u"\\kernel32.dll";
  w.AddFile(windowsFile, "Windows");
  w.AddFile(w.systemFolder + u"\\QELregisf.dat", "C:\\ProgramData\r\nToolBox\r\n");
  WriteList({u"C:\\Shared\\a.dll<64BIT><YESREG>"});
  w.AddFile(u"C:\\Shared\\a.dll", "library");
  const ustring jumpy = u"C:\\Jump\\QEL Setup Installer Platform\\InUseProcessing\\1";
  w.folders.insert(u"C:\\Jump");
  w.folders.insert(u"C:\\Jump\\QEL Setup Installer Platform");
  // The reparse-point attribute makes the platform folder under C:\Jump a junction on the way to
  // jumpy.
  w.attributes[u"C:\\Jump\\QEL Setup Installer Platform"] = kReparsePointAttribute;
  w.folders.insert(u"C:\\Jump\\QEL Setup Installer Platform\\InUseProcessing");
  w.folders.insert(jumpy);
  // jumpy gets a copy of the list, so a followed junction would show as a removed or acted-on
  // file.
  w.files[jumpy + u"\\QELregisf.dat"] = w.files[list];
  // Each of these must be refused: empty or blank, a system folder, a relative path, a ".." path,
  // a non-numeric last name, a wrong parent, InUseProcessing itself, and a path through the
  // junction.
  const char16_t* refused[] = {
      u"/PROCREG:",
      u"/WTS1 /PROCREG:  ",
      u"/PROCREG:C:\\Windows\\system32",
      u"/PROCREG:QEL Setup Installer Platform\\InUseProcessing\\1",
      u"/PROCREG:C:\\ProgramData\\QEL Setup Installer Platform\\InUseProcessing\\1\\..\\..\\..\\..\\Windows\\system32",
      u"/PROCREG:C:\\ProgramData\\QEL Setup Installer Platform\\InUseProcessing\\x1",
      u"/PROCREG:C:\\ProgramData\\Other\\InUseProcessing\\1",
      u"/PROCREG:C:\\ProgramData\\QEL Setup Installer Platform\\InUseProcessing",
      u"/PROCREG:C:\\Jump\\QEL Setup Installer Platform\\InUseProcessing\\1",
  };
  for (const char16_t* arguments : refused) {
    SCOPED_TRACE(ToUtf8(arguments));
    EXPECT_EQ(Run(arguments), kInUseFolderRefused);
    // After a refusal every decoy file and the real list remain, no count is written, both tasks
    // stay and nothing is scheduled.
    EXPECT_TRUE(w.FileExists(windowsFile));
    EXPECT_TRUE(w.FileExists(w.systemFolder + u"\\QELregisf.dat"));
    EXPECT_TRUE(w.FileExists(jumpy + u"\\QELregisf.dat"));
    EXPECT_TRUE(w.FileExists(list));
    EXPECT_FALSE(Count(u"C:\\Shared\\a.dll", RegistryView::Bits64));
    EXPECT_EQ(w.tasks.size(), 2u);
    EXPECT_TRUE(w.deleteAtRestart.empty());
  }
  // No list was read, so the refusal is logged under Unknown rather than a product name.
  std::string log = w.FileText(w.environment[u"TEMP"] + u"\\QELExtraProc Log-Unknown.txt");
  EXPECT_NE(log.find("is refused"), std::string::npos);

  // A list that is not Setup's: its name would make task and value names.
  w.files[list] = EncodeLines(w, {u"C:\\ProgramData", u"..\\Tool Box"}, 1200);
  // A product name such as "..\Tool Box" is refused before it can form task or value names.
  EXPECT_EQ(RunTask(1), kInUseFolderRefused);
  EXPECT_TRUE(w.FileExists(list));
  EXPECT_EQ(w.tasks.size(), 2u);
}

TEST_F(InUseRegistrationTest, ASecondRunCountsNothingAgain) {
  w.AddFile(u"C:\\Shared\\a.dll", "library");
  WriteList({u"C:\\Shared\\a.dll<64BIT><YESREG>"});
  // The other logon task's run while this one works: it leaves everything to it.
  {
    SetupState state;
    SetupContext ctx{state, bench.os};
    // The mutex name comes from the folder. Marked as held by another process, it makes this run
    // return Done without counting and leave the list.
    w.mutexesElsewhere.insert(InUseRegistrationMutexName(ctx, folder));
  }
  EXPECT_EQ(RunTask(2), kInUseRegistrationDone);
  EXPECT_FALSE(Count(u"C:\\Shared\\a.dll", RegistryView::Bits64));
  EXPECT_TRUE(w.FileExists(list));
  w.mutexesElsewhere.clear();

  // Once the mutex is free, task 1 does the work: the count goes from none to 2.
  EXPECT_EQ(RunTask(1), kInUseRegistrationDone);
  EXPECT_EQ(Count(u"C:\\Shared\\a.dll", RegistryView::Bits64), 2u);
  const std::string log = w.FileText(w.environment[u"TEMP"] + u"\\QELExtraProc Log-ToolBox.txt");
  // After it, with the list gone (and with the folder gone), a run does nothing.
  EXPECT_EQ(RunTask(2), kInUseRegistrationDone);
  // The restart took the helper and its folder away.
  w.files.erase(helper);
  // The restart has taken the helper and its folder, so this run must change nothing: the count,
  // the registrations and the log text all stay the same.
  w.folders.erase(folder);
  EXPECT_EQ(RunTask(2), kInUseRegistrationDone);
  EXPECT_EQ(Count(u"C:\\Shared\\a.dll", RegistryView::Bits64), 2u);
  EXPECT_EQ(Registrations(u"C:\\Shared\\a.dll"), 1);
  EXPECT_EQ(w.FileText(w.environment[u"TEMP"] + u"\\QELExtraProc Log-ToolBox.txt"), log);
}

TEST_F(InUseRegistrationTest, ACountNotWrittenIsLeftForTheNextRunAlone) {
  w.AddFile(u"C:\\Shared\\a.dll", "library");
  w.AddFile(u"C:\\Shared\\b.dll", "library");
  WriteList({u"C:\\Shared\\a.dll<64BIT><NOREG>", u"C:\\Shared\\b.dll<NOREG>"});
  // The 32-bit view's count cannot be written in this run.
  const ustring key32 = w.RegistryLocation(RootKey::LocalMachine, kSharedDllsKey, RegistryView::Bits32);
  // A nonzero code fails only SetValue on the 32-bit SharedDLLs key, so b.dll's count cannot be
  // written while a.dll's can.
  w.registryFault = [&](std::string_view call, const ustring& key) -> uint32_t {
    return call == "SetValue" && EqualsNoCase(key, key32) ? 5 : 0;
  };
  // Incomplete keeps the list and both tasks, and schedules nothing, so a later run can finish.
  EXPECT_EQ(RunTask(1), kInUseRegistrationIncomplete);
  EXPECT_EQ(Count(u"C:\\Shared\\a.dll", RegistryView::Bits64), 2u);
  EXPECT_TRUE(w.FileExists(list));
  EXPECT_EQ(w.tasks.size(), 2u);
  EXPECT_TRUE(w.deleteAtRestart.empty());

  w.registryFault = nullptr;
  EXPECT_EQ(RunTask(2), kInUseRegistrationDone);
  // The second run writes only b.dll's count; a.dll stays at 2 instead of being raised again.
  EXPECT_EQ(Count(u"C:\\Shared\\a.dll", RegistryView::Bits64), 2u);
  EXPECT_EQ(Count(u"C:\\Shared\\b.dll", RegistryView::Bits32), 2u);
  EXPECT_FALSE(w.FileExists(list));
  EXPECT_TRUE(w.tasks.empty());
}

}  // namespace
}  // namespace qel

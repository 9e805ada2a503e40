/*
 * Tests the check that finds running programs in the way of an installation and closes them, on
 * the in-memory Windows. The first two tests call the pure helpers: matching process images
 * against a target path, and whether a close mode and Windows version bring in the Restart
 * Manager. The rest build a Machine, add install targets and running processes, call
 * CheckConflictingProcesses, then read the fake UI's questions and notices, the fake Windows'
 * termination and Restart Manager records, and the log text. The last test runs the installation
 * step by its name and reads the exit code through RunToEnd.
 */
#include "checks/conflicting_processes.h"

#include <gtest/gtest.h>

#include "common/paths.h"
#include "core/end_setup.h"
#include "fakes/fake_windows.h"
#include "install/install_driver.h"

namespace qel {
namespace {

using fake::Bench;

constexpr char16_t kFolder[] = u"C:\\Program Files\\Box";
constexpr char16_t kBoxExe[] = u"C:\\Program Files\\Box\\box.exe";
constexpr char16_t kBoxDll[] = u"C:\\Program Files\\Box\\box.dll";
// Compared whole against the notices the fake UI received, so any change to the wording, spacing
// or spelling here must match the check's text exactly.
constexpr char16_t kNotEndedMessage[] =
    u"One or more of the processes that needed to be closed for install to be successful, couldn't be ended. It is "
    u"recommended that you manually close all of your non-Setup-related open programs before clicking OK.";
// Expected only when a declined upgrade targets the earlier version's own folder; compared
// exactly, including its spelling and double spaces.
constexpr char16_t kSameFolderMessage[] =
    u"Because of the nature of this upgrade, since you chose not to end the interferring processes, the upgrade "
    u"cannot continue.  You should manually close all open programs and then try again.";

// A computer running Windows 10 (64-bit) where "Box" is being installed
// into its program folder; the log gathers in the state.
struct Machine {
  // The Bench owns the fake Windows, the state and the context; it is declared first so the two
  // references below bind to members that already exist.
  Bench b;
  SetupState& s = b.state;
  fake::FakeWindows& w = b.windows;

  Machine() {
    s.OsMajor = 10;
    s.Is64BitOs = true;
    s.InstallFolder = kFolder;
    s.SystemFolder = u"C:\\Windows\\system32";
    s.SysWow64Folder = u"C:\\Windows\\SysWOW64";
    s.TempFolder = u"C:\\Temp";
    w.folders.insert(u"C:\\Temp");
    s.ShowProgressBar = false;
    s.LogOpen = true;  // lines gather in LogBuffer
  }

  // Each call appends one install item, so a test can list several targets and the check sees them
  // in the order added.
  void Target(const ustring& source, const ustring& target) {
    InstallItem item;
    item.SourcePath = source;
    item.TargetPath = target;
    s.InstallItems.push_back(item);
  }
  // The source is made up from the target's name: kBoxExe gets the source C:\Dist\box.exe.
  void Target(const ustring& target) { Target(u"C:\\Dist\\" + NameOf(target), target); }
  // A process counts as ended once its id is gone from the fake's list of running processes.
  bool Running(uint32_t id) const {
    for (const RunningProcess& p : w.runningProcesses)
      if (p.id == id) return true;
    return false;
  }
  // Flattens every register call into one list, so tests that only care what was registered are
  // not tied to how it was batched.
  std::vector<ustring> Registered() const {
    std::vector<ustring> all;
    for (const auto& call : w.rmRegistrations) all.insert(all.end(), call.begin(), call.end());
    return all;
  }
  // Requires the text to be followed by CRLF, so it matches the end of a logged line, not a prefix
  // of a longer one.
  bool Logged(const ustring& line) const { return s.LogBuffer.find(line + u"\r\n") != ustring::npos; }
  // Gives npos when absent; tests use the positions to check the order of log lines.
  size_t LogPosition(const ustring& line) const { return s.LogBuffer.find(line); }
  // A Patch run of a definition whose own type is Application, with the earlier version's folder
  // found: the form of upgrade the last test needs.
  void UpgradeFrom(const ustring& earlierFolder) {
    s.InstallType = u"Patch";
    s.DefinedInstallType = u"Application";
    s.FoundVersionFolder = earlierFolder;
  }
  bool Check() { return CheckConflictingProcesses(b.ctx); }
};

TEST(ConflictingProcessMatching, ExactImageFolderAndNameRules) {
  struct Case {
    const char16_t* image;
    const char16_t* path;
    MatchKind kind;
    bool namesOnlyListing;
    bool matches;
  };
  // Exact matches ignore case; InFolder matches the folder with or without a trailing backslash
  // but not a longer folder name sharing its prefix, and an empty folder matches nothing.
  const Case cases[] = {
      {u"c:\\prog\\TOOL.EXE", u"C:\\Prog\\tool.exe", MatchKind::Exact, false, true},
      {u"C:\\Prog\\tool2.exe", u"C:\\Prog\\tool.exe", MatchKind::Exact, false, false},
      {u"C:\\Other\\tool.exe", u"C:\\Prog\\tool.exe", MatchKind::Exact, false, false},
      // 64-bit XP and 2003 list bare names: the name decides, but never
      // for Setup's own names.
      {u"TOOL.EXE", u"C:\\Prog\\tool.exe", MatchKind::Exact, true, true},
      {u"TOOL.EXE", u"C:\\Prog\\tool.exe", MatchKind::Exact, false, false},
      {u"setup.exe", u"C:\\Prog\\Setup.exe", MatchKind::Exact, true, false},
      {u"ZSet2.exe", u"C:\\Prog\\ZSet2.exe", MatchKind::Exact, true, false},
      {u"C:\\Prog\\bin\\a.exe", u"C:\\PROG", MatchKind::InFolder, false, true},
      {u"C:\\Prog\\a.exe", u"C:\\Prog\\", MatchKind::InFolder, false, true},
      {u"C:\\Program Files\\a.exe", u"C:\\Prog", MatchKind::InFolder, false, false},
      {u"C:\\a.exe", u"", MatchKind::InFolder, false, false},
  };
  for (const Case& c : cases) {
    // Explorer sits at index 0 and the case's image at index 1, so a match must be exactly {1}.
    std::vector<RunningProcess> running{{100, u"C:\\Windows\\explorer.exe"}, {200, c.image}};
    std::vector<size_t> found = MatchingProcesses(running, c.path, c.kind, c.namesOnlyListing);
    EXPECT_EQ(found == std::vector<size_t>{1}, c.matches) << ToUtf8(c.image) << " / " << ToUtf8(c.path);
    // Explorer must never match, and the one image must not be reported twice.
    EXPECT_LE(found.size(), 1u);
  }
}

TEST(ConflictingProcessMatching, CloseModeDecidesWhatTheRestartManagerSees) {
  struct Case {
    int mode, osMajor;
    const char16_t* path;
    bool usesRm, registers;
  };
  // Mode 1 registers programs and libraries, mode 2 libraries only, modes 3 and 0 use no Restart
  // Manager; on major version 5 it is not used though mode 1 would still register; the updater
  // program is never registered.
  const Case cases[] = {
      {1, 10, u"C:\\P\\a.exe", true, true},   {1, 10, u"C:\\P\\a.dll", true, true},
      {2, 10, u"C:\\P\\a.exe", true, false},  {2, 10, u"C:\\P\\a.dll", true, true},
      {3, 10, u"C:\\P\\a.dll", false, false}, {0, 10, u"C:\\P\\a.dll", false, false},
      {1, 5, u"C:\\P\\a.dll", false, true},   {1, 10, u"C:\\P\\QELInternetUpdater.exe", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsesRestartManager(c.mode, c.osMajor), c.usesRm) << c.mode << " " << c.osMajor;
    EXPECT_EQ(RegistersWithRestartManager(c.mode, c.path), c.registers) << c.mode << " " << ToUtf8(c.path);
  }
}

// The program being replaced runs: who is asked, and what is closed, by
// run mode and close mode.
TEST(ConflictingProcessCheck, QuietModeAndCloseModeDecideAskingAndClosing) {
  struct Case {
    QuietMode quiet;
    int mode;
    bool answer;
    // answer is the fake UI's reply to the close question; the other three are what the case
    // expects.
    bool asked, closed, restartManager;
  };
  // Passive and Silent runs never ask and still close in modes 1 to 3; mode 0 neither asks nor
  // closes, only warns in the log.
  const Case cases[] = {
      {QuietMode::Interactive, 1, true, true, true, true},   {QuietMode::Interactive, 1, false, true, false, true},
      {QuietMode::Interactive, 3, true, true, true, false},  {QuietMode::Interactive, 0, true, false, false, false},
      {QuietMode::Passive, 1, false, false, true, true},     {QuietMode::Silent, 2, false, false, true, true},
      {QuietMode::Silent, 3, false, false, true, false},     {QuietMode::Silent, 0, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quiet " << int(c.quiet) << " mode " << c.mode << " answer " << c.answer);
    Machine m;
    m.s.Quiet = c.quiet;
    m.s.ProcessCloseMode = int16_t(c.mode);
    m.b.fakeUi.closeAnswer = c.answer;
    m.Target(kBoxExe);
    uint32_t box = m.w.AddRunningProcess(kBoxExe);
    uint32_t other = m.w.AddRunningProcess(u"C:\\Windows\\notepad.exe");

    EXPECT_TRUE(m.Check());
    EXPECT_EQ(m.b.fakeUi.closeQuestions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      // The question lists each conflicting path followed by CRLF.
      EXPECT_EQ(m.b.fakeUi.closeQuestions[0], ustring(kBoxExe) + u"\r\n");
    }
    EXPECT_TRUE(m.b.fakeUi.notices.empty());
    EXPECT_EQ(m.Running(box), !c.closed);
    EXPECT_TRUE(m.Running(other));
    EXPECT_EQ(m.Logged(u" - Process ended: " + ustring(kBoxExe) + u"    ProcID:" + ToText(box)), c.closed);
    EXPECT_EQ(m.w.rmSessionsStarted, c.restartManager ? 1 : 0);
    // Every Restart Manager session started must also be ended, whatever the case.
    EXPECT_EQ(m.w.rmSessionsEnded, m.w.rmSessionsStarted);
    EXPECT_TRUE(m.Logged(u" - Interferring Process: " + ustring(kBoxExe)));
    size_t warning = m.LogPosition(u" - WARNING: Due to developer choice, any conflicting processes as listed above "
                                   u"will NOT be closed.");
    EXPECT_EQ(warning != ustring::npos, c.mode == 0);
  }
}

// Front ends without a window of their own for the question ask it in the
// notice dialog, Yes or No.
TEST(ConflictingProcessCheck, WithoutItsWindowTheNoticeDialogAsks) {
  for (int answer : {kAnswerYes, kAnswerNo}) {
    Machine m;
    // Without the dedicated close window the question goes through the notice dialog instead, and
    // its answer comes from fakeUi.answer.
    m.b.ui.closeProcess = nullptr;
    m.b.fakeUi.answer = answer;
    m.Target(kBoxExe);
    uint32_t box = m.w.AddRunningProcess(kBoxExe);
    EXPECT_TRUE(m.Check());
    ASSERT_EQ(m.b.fakeUi.notices.size(), 1u);
    EXPECT_NE(m.b.fakeUi.notices[0].find(ustring(kBoxExe) + u"\r\n"), ustring::npos);
    EXPECT_EQ(m.Running(box), answer == kAnswerNo);
  }
}

TEST(ConflictingProcessCheck, NothingInTheWayAsksNothing) {
  Machine m;
  m.Target(kBoxExe);
  uint32_t other = m.w.AddRunningProcess(u"C:\\Windows\\notepad.exe");
  EXPECT_TRUE(m.Check());
  EXPECT_TRUE(m.b.fakeUi.closeQuestions.empty());
  EXPECT_TRUE(m.Running(other));
  EXPECT_TRUE(m.Logged(u" - No problematic currently running processes found."));
  EXPECT_TRUE(m.Logged(u" - C:\\Windows\\notepad.exe    ProcID:" + ToText(other)));
}

// Mode 2: libraries go to the Restart Manager, programs to the own matching.
TEST(ConflictingProcessCheck, ModeTwoRegistersLibrariesAndEndsProgramsItself) {
  Machine m;
  m.s.Quiet = QuietMode::Silent;
  m.s.ProcessCloseMode = 2;
  m.Target(kBoxExe);
  m.Target(kBoxDll);
  uint32_t box = m.w.AddRunningProcess(kBoxExe);
  EXPECT_TRUE(m.Check());
  EXPECT_EQ(m.Registered(), std::vector<ustring>{kBoxDll});
  EXPECT_FALSE(m.Running(box));
}

TEST(ConflictingProcessCheck, RegistersInBatchesOfAThousand) {
  Machine m;
  m.s.Quiet = QuietMode::Silent;
  // 1500 libraries with no program running: registration is split into calls of at most a thousand
  // paths.
  for (int i = 0; i < 1500; ++i) m.Target(ustring(kFolder) + u"\\data" + ToText(i) + u".dll");
  EXPECT_TRUE(m.Check());
  ASSERT_EQ(m.w.rmRegistrations.size(), 2u);
  EXPECT_EQ(m.w.rmRegistrations[0].size(), 1000u);
  EXPECT_EQ(m.w.rmRegistrations[1].size(), 500u);
  // The second batch ends with the last target added, so the split keeps the targets' order.
  EXPECT_EQ(m.w.rmRegistrations[1].back(), ustring(kFolder) + u"\\data1499.dll");
}

// The Restart Manager closes what uses the libraries; the program being
// replaced is then ended by Setup, with one retry.
TEST(ConflictingProcessCheck, RestartManagerFirstThenTerminationWithOneRetry) {
  Machine m;
  m.s.ProcessCloseMode = 1;
  m.Target(kBoxExe);
  m.Target(kBoxDll);
  uint32_t box = m.w.AddRunningProcess(kBoxExe);
  uint32_t helper = m.w.AddRunningProcess(u"C:\\Tools\\helper.exe");
  // The Restart Manager reports Helper as using the libraries; the box process has one failed
  // termination queued, so the first attempt fails and the retry succeeds.
  m.w.rmApps = {{helper, u"Helper", u"", 1}};
  m.w.terminationFailures[box] = 1;

  EXPECT_TRUE(m.Check());
  ASSERT_EQ(m.b.fakeUi.closeQuestions.size(), 1u);
  EXPECT_EQ(m.b.fakeUi.closeQuestions[0],
            ustring(kBoxExe) + u"\r\nHelper (Process ID: " + ToText(helper) + u")\r\n");
  EXPECT_EQ(m.w.rmShutdowns, std::vector<bool>{true});
  EXPECT_EQ(m.w.terminationAttempts, (std::vector<uint32_t>{box, box}));
  EXPECT_FALSE(m.Running(box));
  EXPECT_FALSE(m.Running(helper));
  EXPECT_TRUE(m.Logged(u" - Closed by the Restart Manager: Helper - Process ID: " + ToText(helper)));
  size_t rm = m.LogPosition(u" - RM shutdown of processes succeeded.");
  size_t own = m.LogPosition(u" - Now attempting non-RM-process stop.");
  size_t retry = m.LogPosition(u" - One or more processes couldn't be stopped - trying again");
  size_t worked = m.LogPosition(u" - Retry seemed to work. Continuing on.");
  // The chain of comparisons proves the order: Restart Manager shutdown, own termination, retry,
  // success.
  EXPECT_LT(rm, own);
  EXPECT_LT(own, retry);
  EXPECT_LT(retry, worked);
  // Needed because npos is the largest value, so the comparisons above would pass with the last
  // line missing.
  EXPECT_NE(worked, ustring::npos);
  EXPECT_EQ(m.w.rmSessionsEnded, 1);
}

// A program that cannot be ended after the retry: the user is told to close
// it by hand, except in a silent run, where only a patch stops (exit 7).
TEST(ConflictingProcessCheck, AProgramThatCannotBeEnded) {
  struct Case {
    QuietMode quiet;
    bool patch;
    bool goesOn, notice, silentError;
  };
  // Only a silent patch stops: it returns false, shows no notice and leaves qelreturnerror.dat in
  // the temp folder. Every other case shows the notice except a silent non-patch, which goes on
  // quietly.
  const Case cases[] = {
      {QuietMode::Interactive, false, true, true, false},
      {QuietMode::Passive, true, true, true, false},
      {QuietMode::Silent, true, false, false, true},
      {QuietMode::Silent, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quiet " << int(c.quiet) << " patch " << c.patch);
    Machine m;
    m.s.Quiet = c.quiet;
    if (c.patch) m.s.InstallType = m.s.DefinedInstallType = u"Patch";
    m.Target(kBoxExe);
    uint32_t box = m.w.AddRunningProcess(kBoxExe);
    // Set to -1, every termination attempt fails, so both the first try and the retry leave the
    // process running.
    m.w.terminationFailures[box] = -1;

    EXPECT_EQ(m.Check(), c.goesOn);
    EXPECT_EQ(m.w.terminationAttempts, (std::vector<uint32_t>{box, box}));
    EXPECT_TRUE(m.Running(box));
    EXPECT_EQ(m.b.fakeUi.notices, c.notice ? std::vector<ustring>{kNotEndedMessage} : std::vector<ustring>{});
    EXPECT_EQ(m.w.files.count(u"C:\\Temp\\qelreturnerror.dat") > 0, c.silentError);
    EXPECT_TRUE(m.Logged(u" - Still failed.  Will alert user to close their programs manually, then continue."));
    EXPECT_TRUE(m.Logged(u" - Process could not be ended: " + ustring(kBoxExe) + u"    ProcID:" + ToText(box)));
  }
}

// An id that Windows gave to another program meanwhile is not ended.
TEST(ConflictingProcessCheck, AReusedProcessIdIsLeftAlone) {
  Machine m;
  m.Target(kBoxExe);
  uint32_t box = m.w.AddRunningProcess(kBoxExe);
  // While the question is shown, the id is handed to a different image; the check must see that
  // before it terminates anything.
  m.b.fakeUi.onCloseQuestion = [&] { m.w.runningProcesses = {{box, u"C:\\Users\\me\\editor.exe"}}; };
  EXPECT_TRUE(m.Check());
  EXPECT_TRUE(m.w.terminationAttempts.empty());
  EXPECT_TRUE(m.Running(box));
}

TEST(ConflictingProcessCheck, RebootReasonsFallBackToTheOwnMatching) {
  Machine m;
  m.s.Quiet = QuietMode::Silent;
  m.Target(kBoxExe);
  m.Target(kBoxDll);
  uint32_t box = m.w.AddRunningProcess(kBoxExe);
  uint32_t helper = m.w.AddRunningProcess(u"C:\\Tools\\helper.exe");
  m.w.rmApps = {{helper, u"Helper", u"", 1}};
  // With reboot reasons reported, Restart Manager shutdown is skipped: Helper is only logged and
  // keeps running, while the box program is still ended by the own matching.
  m.w.rmRebootReasons = 2 | 16;

  EXPECT_TRUE(m.Check());
  EXPECT_TRUE(m.Logged(u" - Interferring Process: Helper - Process ID: " + ToText(helper)));
  EXPECT_NE(m.LogPosition(u"The reasons given for this are as follows: One or more processes are running in another "
                          u"session.The current process (self) must be shutdown."),
            ustring::npos);
  EXPECT_TRUE(m.Logged(u" - RM processing suspended. Will continue with non-RM-process code."));
  EXPECT_TRUE(m.w.rmShutdowns.empty());
  EXPECT_FALSE(m.Running(box));
  EXPECT_TRUE(m.Running(helper));
  // Counts the one application the Restart Manager listed, though it was not shut down.
  EXPECT_EQ(m.s.RmAffectedCount, 1);
}

// Only targets that exist are looked at for a pattern item, in the tree its
// source has.
TEST(ConflictingProcessCheck, PatternItemsLookAtTheExistingTargets) {
  Machine m;
  m.s.Quiet = QuietMode::Silent;
  m.s.ProcessCloseMode = 3;
  // Mode 3 leaves the Restart Manager out, so only the own matching against the pattern item's
  // targets decides.
  for (const char16_t* folder : {u"C:\\Dist\\bin", u"C:\\Dist\\bin\\sub", kFolder, u"C:\\Program Files\\Box\\bin",
                                 u"C:\\Program Files\\Box\\bin\\sub"})
    m.w.folders.insert(folder);
  m.w.AddFile(u"C:\\Dist\\bin\\a.exe", "MZ");
  m.w.AddFile(u"C:\\Dist\\bin\\sub\\b.exe", "MZ");
  m.w.AddFile(u"C:\\Program Files\\Box\\bin\\sub\\b.exe", "MZ");
  // a.exe exists only in the source tree, b.exe in both, so only the running sub\b.exe is a target
  // that exists.
  m.Target(u"C:\\Dist\\bin\\*.exe<RECURSIVE>", u"C:\\Program Files\\Box\\bin\\*.exe");
  uint32_t a = m.w.AddRunningProcess(u"C:\\Program Files\\Box\\bin\\a.exe");
  uint32_t b = m.w.AddRunningProcess(u"C:\\Program Files\\Box\\bin\\sub\\b.exe");
  EXPECT_TRUE(m.Check());
  EXPECT_TRUE(m.Running(a));
  EXPECT_FALSE(m.Running(b));
}

TEST(ConflictingProcessCheck, ClosingAllTakesWhatRunsInTheInstallFolderOnly) {
  Machine m;
  m.s.Quiet = QuietMode::Silent;
  // Closes whatever runs below the install folder; the Boxer folder shares the prefix but is not
  // inside it.
  m.s.ProcessCloseAll = true;
  uint32_t inside = m.w.AddRunningProcess(u"C:\\Program Files\\Box\\tools\\tray.exe");
  uint32_t beside = m.w.AddRunningProcess(u"C:\\Program Files\\Boxer\\boxer.exe");
  EXPECT_TRUE(m.Check());
  EXPECT_FALSE(m.Running(inside));
  EXPECT_TRUE(m.Running(beside));
}

// The user's No: an upgrade into the earlier version's own folder cannot go
// on while its program runs there; elsewhere the programs are left alone.
TEST(ConflictingProcessCheck, DecliningEndsOnlyAnUpgradeIntoTheSameFolder) {
  struct Case {
    bool upgrade;
    const char16_t* earlierFolder;
    int exitCode;
  };
  // The first earlier folder differs from kFolder only in case and a trailing backslash, so it
  // counts as the same folder; -1 is what these cases expect from RunToEnd when the step does not
  // end Setup.
  const Case cases[] = {
      {true, u"C:\\Program Files\\BOX\\", kConflictingProgramsExitCode},
      {true, u"C:\\Program Files\\Box 1", -1},
      {false, kFolder, -1},
  };
  const DriverStep* step = nullptr;
  // Finds the step by its exact name string, so renaming the step breaks this lookup.
  for (const DriverStep& candidate : InstallationSteps())
    if (std::string(candidate.name) == "close conflicting programs") step = &candidate;
  ASSERT_TRUE(step && step->run);
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.earlierFolder));
    Machine m;
    if (c.upgrade) m.UpgradeFrom(c.earlierFolder);
    else m.s.FoundVersionFolder = c.earlierFolder;
    m.b.fakeUi.closeAnswer = false;
    m.Target(kBoxExe);
    uint32_t box = m.w.AddRunningProcess(kBoxExe);

    EXPECT_EQ(m.b.RunToEnd([&] { step->run(m.b.ctx); }), c.exitCode);
    EXPECT_TRUE(m.Running(box));
    EXPECT_TRUE(m.w.terminationAttempts.empty());
    EXPECT_EQ(m.b.fakeUi.notices,
              c.exitCode == kConflictingProgramsExitCode ? std::vector<ustring>{kSameFolderMessage}
                                                         : std::vector<ustring>{});
    // The leave-alone line is logged only in the cases that go on after the No.
    EXPECT_EQ(m.Logged(u" - User doesn't want them to end, so we'll leave the processes alone"), c.exitCode == -1);
  }
}

}  // namespace
}  // namespace qel

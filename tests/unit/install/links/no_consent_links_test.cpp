/*
 * Tests PrepareNoConsentLinks, ProcessTaskItems and RetargetNoConsentLinks against a fake Windows
 * bench. The fixture is an administrator on OS major 10 with four desktop links, and three of
 * those links are marked NoConsent. PrepareNoConsentLinks turns the NoConsent links into task
 * scheduler items, and ProcessTaskItems registers those items in the fake. RetargetNoConsentLinks
 * then extracts the intermediary program and points the links of the registered tasks at it. Tests
 * call the three functions in that order, so retargeting sees which tasks really exist.
 */
#include "install/links/no_consent_links.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/tasks/task_passes.h"

namespace qel {
namespace {

// Converts to UTF-8 so that a failing EXPECT_EQ prints readable text instead of UTF-16 units.
std::string U8(const ustring& s) { return ToUtf8(s); }

class NoConsentLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    s.LogOpen = true;
    s.OsMajor = 10;
    s.IsAdmin = true;
    s.ProgramName = u"Link Box";
    s.InstallFolder = u"C:\\Program Files\\Link Box";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.UninstallerFileName = u"Uninstall-LinkBox.exe";
    s.UninstallerTargetPath = s.InstallFolder + u"\\Uninstall-LinkBox.exe";
    s.UninstallFilePath = s.InstallFolder + u"\\QELun2.dat";
    s.UninstallFileNumber = 2;
    w.folders.insert(s.InstallFolder);
    // This resource supplies the intermediary program's bytes: retargeting writes "MZ" to
    // QELIntermediary.exe, and clearing the resources makes extraction fail.
    w.resources[{-1, u"INTERMEDIARY#12"}] = {'M', 'Z'};
    Link(u"C:\\App\\tool.exe", u"Tool", u"/x", true);
    Link(u"C:\\App\\tool.exe", u"Tool", u"/x", true);  // the same link again: the same task
    // The uninstall placeholder shares the name "Tool" with the first link but has a different
    // target, so it gets its own task, named "Tool - 2".
    Link(u"<UNINSTALLPROGRAM>", u"Tool", u"", true, u"<UNINSTALLPROGRAM>");
    // NoConsent is false, so this link never gets a task and is never retargeted.
    Link(u"C:\\App\\other.exe", u"Other", u"", false);
  }
  void Link(const ustring& target, const ustring& name, const ustring& arguments, bool noConsent,
            const ustring& icon = u"") {
    LinkItem link;
    link.Target = target;
    link.Location = u"DesktopUser";
    link.Name = name;
    link.Arguments = arguments;
    // An icon is recorded only when one is passed, so the default empty string means no icon.
    link.HasIcon = !icon.empty();
    link.IconFile = icon;
    link.NoConsent = noConsent;
    s.Links.push_back(link);
  }
  std::vector<ustring> Lines(const TaskSchedulerItem& item) { return Split(item.Text.substr(2), u'\n'); }
  fake::Bench bench;
  // These are references into the bench, so tests change its state and its fake Windows directly
  // between calls.
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

TEST_F(NoConsentLinks, EachDistinctLinkGetsAHiddenElevatedTask) {
  PrepareNoConsentLinks(bench.ctx);
  // Links 0 and 1 are identical and share one task, link 2 gets the second task, and link 3 gets
  // none: that makes 2 items.
  ASSERT_EQ(s.TaskSchedulerItems.size(), 2u);
  EXPECT_EQ(s.TaskSchedulerItems[0].LinkIndexes, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(s.TaskSchedulerItems[1].LinkIndexes, (std::vector<size_t>{2}));
  // The item text uses CRLF line ends and begins with a line break; normalising to "\n" keeps the
  // expected text readable.
  EXPECT_EQ(U8(ReplaceAll(s.TaskSchedulerItems[0].Text, u"\r\n", u"\n")),
            "\nTaskName:Tool\n"
            "TaskDesc:Helper task used to start Tool.  It is only run on demand and is required for proper operation - "
            "do not delete.\n"
            "TaskFolder:\\Link Box\nTaskAuthor:Link Box Setup\n"
            "ActionEXE:C:\\Program Files\\Link Box\\QELIntermediary.exe\n"
            "ActionEXEArgs:/FTS:\"C:\\App\\tool.exe\" /x\nActionEXEWorkingDirectory:C:\\App\n"
            "ExecutionTimeLimit:PT0S\nMultipleInstances:0\nLogonType:TASK_LOGON_INTERACTIVE_TOKEN\nHidden:True\n"
            "RunElevated:True\nNoBatteryStart:False");
  // The uninstall link's task starts the uninstaller with its data, under a name of its own.
  EXPECT_NE(s.TaskSchedulerItems[1].Text.find(u"TaskName:Tool - 2\r\n"), ustring::npos);
  // An uninstall task passes both the uninstaller path and its data file path, each quoted, after
  // /FTS:.
  EXPECT_NE(s.TaskSchedulerItems[1].Text.find(u"ActionEXEArgs:/FTS:\"C:\\Program Files\\Link Box\\Uninstall-LinkBox.exe\" "
                                              u"\"C:\\Program Files\\Link Box\\QELun2.dat\""),
            ustring::npos);
}

// The fixture leaves LinkUacMethod at its default, which starts the intermediary with /FTS. Method
// 1 runs the target itself, and method 2 runs it through cmd.exe from the system folder.
TEST_F(NoConsentLinks, TheMethodChoosesWhatTheTaskStarts) {
  struct Case {
    int method;
    const char16_t* program;
    const char16_t* arguments;
  } cases[] = {
      {1, u"ActionEXE:C:\\App\\tool.exe", u"ActionEXEArgs:/x"},
      {2, u"ActionEXE:C:\\Windows\\system32\\cmd.exe", u"ActionEXEArgs:/c start \"\" /I /B \"C:\\App\\tool.exe\" /x"},
  };
  for (const Case& c : cases) {
    s.TaskSchedulerItems.clear();
    s.LinkUacMethod = int16_t(c.method);
    PrepareNoConsentLinks(bench.ctx);
    ASSERT_FALSE(s.TaskSchedulerItems.empty());
    // The text starts with an empty line, so index 1 is TaskName, 2 TaskDesc, 3 TaskFolder and 4
    // TaskAuthor. That leaves 5 as ActionEXE and 6 as ActionEXEArgs.
    std::vector<ustring> lines = Split(ReplaceAll(s.TaskSchedulerItems[0].Text, u"\r\n", u"\n"), u'\n');
    EXPECT_EQ(lines[5], c.program) << c.method;
    EXPECT_EQ(lines[6], c.arguments) << c.method;
  }
}

// The cases are: an admin on 10 gets 2 tasks; a non-admin gets none; OS major 5 gets none;
// impersonating without LinkUacAdmin gets none; with LinkUacAdmin it gets 2, marked NaDoWhere 1.
TEST_F(NoConsentLinks, OnlyForAnAdministratorAndForAStandardUserOnlyWithLinkUacAdmin) {
  struct Case {
    bool admin, forUser, linkUacAdmin;
    int osMajor;
    size_t items;
    int16_t naDoWhere;
  } cases[] = {
      {true, false, false, 10, 2, 0}, {false, false, false, 10, 0, 0}, {true, false, false, 5, 0, 0},
      {true, true, false, 10, 0, 0},  {true, true, true, 10, 2, 1},
  };
  for (const Case& c : cases) {
    s.TaskSchedulerItems.clear();
    s.IsAdmin = c.admin;
    s.ImpersonateUser = c.forUser;
    s.LinkUacAdmin = c.linkUacAdmin;
    s.OsMajor = c.osMajor;
    PrepareNoConsentLinks(bench.ctx);
    ASSERT_EQ(s.TaskSchedulerItems.size(), c.items);
    if (c.items) {
      EXPECT_EQ(s.TaskSchedulerItems[0].NaDoWhere, c.naDoWhere);
    }
  }
}

// Made through the task pass: the links of a task made start the
// intermediary program; those of a task not made stay as written.
TEST_F(NoConsentLinks, LinksOfTheTasksMadeStartTheIntermediaryProgram) {
  PrepareNoConsentLinks(bench.ctx);
  // Only registering "Tool - 2" fails, so the first task is made and the uninstall link's task is
  // not.
  w.taskFault = [](std::string_view call, const ustring& path) {
    return call == "RegisterTask" && path == u"\\Link Box\\Tool - 2";
  };
  ProcessTaskItems(bench.ctx);
  ASSERT_EQ(w.tasks.count(u"\\Link Box\\Tool"), 1u);
  // Clearing the log leaves only retargeting's own lines for the comparison below.
  s.LogBuffer.clear();
  RetargetNoConsentLinks(bench.ctx);
  EXPECT_EQ(w.FileText(s.InstallFolder + u"\\QELIntermediary.exe"), "MZ");
  for (size_t i : {0, 1}) {
    const LinkItem& link = s.Links[i];
    EXPECT_EQ(U8(link.Target), "C:\\Program Files\\Link Box\\QELIntermediary.exe");
    // /R: names the task and its folder, separated by a comma, and /A: carries the original target
    // and arguments.
    EXPECT_EQ(U8(link.Arguments), "/R:Tool,\\Link Box /A:C:\\App\\tool.exe /x");
    EXPECT_EQ(U8(link.IconFile), "C:\\App\\tool.exe");
    EXPECT_EQ(U8(link.IconIndex), "0");
  }
  // Link 2 keeps its target because its task failed; link 3 was never NoConsent.
  EXPECT_EQ(U8(s.Links[2].Target), "<UNINSTALLPROGRAM>");
  EXPECT_EQ(U8(s.Links[3].Target), "C:\\App\\other.exe");
  // The fake's timestamp is removed from every log line so the text can be compared exactly.
  EXPECT_EQ(U8(ReplaceAll(s.LogBuffer, w.now, u"")),
            " - BEGIN modifying <NOUAC> links to point to QELIntermediary.exe (to run created tasks)\r\n"
            " - Extract the QELIntermediary program to the program folder\r\n"
            " - Success extracting QELIntermediary program to program folder\r\n"
            " - Warning: Because a successful task scheduler task could not be created for Tool, the link/shortcut "
            "created will be the original one specified (i.e. the <NOUAC> tag has no effect).\r\n"
            " - END modifying <NOUAC> links to point to QELIntermediary.exe (to run created tasks)\r\n\r\n");
  // The intermediary program is the installation's: the uninstaller removes it.
  std::vector<ustring> installed = s.Journal.InstalledFiles();
  // The extracted program is journaled as an installed file.
  EXPECT_EQ(installed, std::vector<ustring>{s.InstallFolder + u"\\QELIntermediary.exe"});
}

TEST_F(NoConsentLinks, AnUninstallLinkRunsItsTaskWithTheDataFileNumber) {
  PrepareNoConsentLinks(bench.ctx);
  ProcessTaskItems(bench.ctx);
  RetargetNoConsentLinks(bench.ctx);
  // An uninstall link uses /U: instead of /R:, and /Z: carries UninstallFileNumber (2 here).
  EXPECT_EQ(U8(s.Links[2].Arguments), "/U:Tool - 2,\\Link Box /Z:2");
  EXPECT_EQ(U8(s.Links[2].IconFile), "C:\\Program Files\\Link Box\\Uninstall-LinkBox.exe");
}

TEST_F(NoConsentLinks, WithoutTheIntermediaryProgramNoLinkChanges) {
  // With no intermediary resource, extraction fails, so no link changes and nothing is journaled.
  w.resources.clear();
  PrepareNoConsentLinks(bench.ctx);
  ProcessTaskItems(bench.ctx);
  RetargetNoConsentLinks(bench.ctx);
  EXPECT_EQ(U8(s.Links[0].Target), "C:\\App\\tool.exe");
  EXPECT_NE(s.LogBuffer.find(u" - ERROR: Extracting QELIntermediary program to program folder. Any <NOUAC> "
                             u"Links/Shortcuts will NOT point to task scheduler items."),
            ustring::npos);
  EXPECT_TRUE(s.Journal.InstalledFiles().empty());
}

}  // namespace
}  // namespace qel

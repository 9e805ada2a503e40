/*
 * Tests ProcessTaskItems and ProcessRunTaskItems, the passes that walk the state's
 * TaskSchedulerItems. They apply each item that fits the user context against the fake Task
 * Scheduler and log every step. The fixture appends raw items as the block reader would store them
 * and reads the log back without its time stamps. The create pass also feeds the uninstall data,
 * and TaskLines pulls the task blocks out of UninstallFileLines to check which items and deletions
 * the uninstaller receives.
 */
#include "install/tasks/task_passes.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/uninstall/uninstall_data.h"
#include "run_to_end.h"

namespace qel {
namespace {

std::string U8(const ustring& s) { return ToUtf8(s); }

class TaskPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    s.LogOpen = true;  // lines gather in LogBuffer
    s.OsMajor = 10;
    // The fixture runs as an administrator; the run-pass test turns this off.
    s.IsAdmin = true;
    s.ProcessUserAccount = u"PC\\admin";
    s.LoggedOnUser = u"PC\\user";
  }
  // Appends an item with Text led by a CRLF, as the block reader stores it. appliesTo and
  // naDoWhere take the numeric contexts: 1 for admin and 2 for non-admin, as the block test reads
  // them.
  void Item(const char16_t* kind, const ustring& lines, int16_t appliesTo = 0, int16_t naDoWhere = 0) {
    TaskSchedulerItem& item = s.TaskSchedulerItems.emplace_back();
    item.Kind = kind;
    item.Text = u"\r\n" + lines;
    item.AppliesTo = appliesTo;
    item.NaDoWhere = naDoWhere;
  }
  // The log without its time stamps.
  std::string Log() const { return U8(ReplaceAll(s.LogBuffer, w.now, u"")); }
  // Requires the CRLF after the text, so only a whole log line matches.
  bool Logged(const std::string& line) const { return Log().find(line + "\r\n") != std::string::npos; }
  // Keeps only the lines from each TASKSCHEDULERITEM header through its closing line and drops the
  // rest of the uninstall file.
  std::vector<ustring> TaskLines() {
    std::vector<ustring> lines = UninstallFileLines(bench.ctx), tasks;
    bool in = false;
    for (const ustring& line : lines) {
      if (line.starts_with(u"TASKSCHEDULERITEM:")) in = true;
      if (in) tasks.push_back(line);
      if (line == u"/TASKSCHEDULERITEM") in = false;
    }
    return tasks;
  }

  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

TEST_F(TaskPasses, CreateAndDeleteItemsAreLoggedAndCounted) {
  w.tasks[u"\\Old"] = {};
  Item(u"CREATE", u"TaskName:Nightly\r\nTriggerType:TASK_TRIGGER_DAILY\r\nActionExe:C:\\App\\a.exe\r\nPW:secret");
  Item(u"DELETE", u"TaskName:Old");
  Item(u"RUN", u"TaskName:Nightly");
  Item(u"UNINSTALLRUN", u"TaskName:Cleanup");
  Item(u"CREATE", u"TaskName:Admins only", 2);
  Item(u"", u"TaskName:Broken\r\nHidden:yes");
  // This pass handles only CREATE, DELETE and the empty kind, which reads as a create. RUN and
  // UNINSTALLRUN are left alone, and the item for non-admins is skipped for this administrator, so
  // 3 are counted.
  ProcessTaskItems(bench.ctx);
  EXPECT_EQ(w.tasks.count(u"\\Nightly"), 1u);
  EXPECT_EQ(w.tasks.count(u"\\Old"), 0u);
  EXPECT_EQ(w.tasks.count(u"\\Admins only"), 0u);
  EXPECT_TRUE(s.TaskSchedulerItems[0].Created);
  // Created is set by a successful deletion as well as by a creation.
  EXPECT_TRUE(s.TaskSchedulerItems[1].Created);
  EXPECT_FALSE(s.TaskSchedulerItems[5].Created);
  // The item text is logged between BEGIN and END with PW masked. A failed parse names the block
  // by its 1-based position among all items, 6, not by its place among the three processed.
  EXPECT_EQ(Log(),
            " - Total number of tasks to process: 3\r\n"
            " - Reading CREATE Task info\r\n"
            " - BEGIN TASK INFO\r\n"
            "\r\nTaskName:Nightly\r\nTriggerType:TASK_TRIGGER_DAILY\r\nActionExe:C:\\App\\a.exe\r\nPW:********\r\n"
            " - END TASK INFO\r\n\r\n"
            " - Creating Task (Name: Nightly)\r\n"
            " - Success Creating Task (Name: Nightly)\r\n"
            " - Reading DELETE Task info\r\n"
            " - BEGIN TASK INFO\r\n"
            "\r\nTaskName:Old\r\n"
            " - END TASK INFO\r\n\r\n"
            " - Deleting Task (Name: Old)\r\n"
            " - Success Deleting Task (Name: Old)\r\n"
            " - Reading CREATE Task info\r\n"
            " - BEGIN TASK INFO\r\n"
            "\r\nTaskName:Broken\r\nHidden:yes\r\n"
            " - END TASK INFO\r\n\r\n"
            " - ERROR: Reading CREATE Task info (TaskSchedulerBlock:6)\r\n");
  EXPECT_EQ(Log().find("secret"), std::string::npos);
}

TEST_F(TaskPasses, FailuresAreLoggedAndThePassGoesOn) {
  w.refusedTaskProperties = {u"Settings.Priority"};
  // The fake refuses one property on every task and fails RegisterTask only for \B. So A is
  // created partly, B not at all, and Missing cannot be deleted; each failure is logged and the
  // pass goes on.
  w.taskFault = [](std::string_view call, const ustring& path) { return call == "RegisterTask" && path == u"\\B"; };
  Item(u"CREATE", u"TaskName:A");
  Item(u"CREATE", u"TaskName:B");
  Item(u"DELETE", u"TaskName:Missing");
  ProcessTaskItems(bench.ctx);
  EXPECT_TRUE(Logged(" - ERROR: (Partial) Creating Task (Name: A).  The task was seemingly created, but may not be as "
                     "expected - one or more settings used did not work correctly. If you are the developer, please "
                     "double-check the format of all of your settings as there is likely a mistake."));
  EXPECT_TRUE(Logged(" - The Task Scheduler refused these settings of the task: Settings.Priority"));
  EXPECT_TRUE(Logged(" - ERROR: Creating Task (Name: B).  Task not created."));
  EXPECT_TRUE(Logged(" - ERROR: Deleting Task (Name: Missing). The task was either not found or could not be deleted."));
  // A partly created task counts as not created, and is still recorded for deletion.
  EXPECT_FALSE(s.TaskSchedulerItems[0].Created);
  ASSERT_EQ(s.Journal.CreatedTasks().size(), 1u);
  EXPECT_EQ(U8(s.Journal.CreatedTasks()[0].path), "\\A");
}

TEST_F(TaskPasses, WithoutTheTaskSchedulerBothPassesOnlySaySo) {
  Item(u"CREATE", u"TaskName:A");
  Item(u"RUN", u"TaskName:A");
  struct Case {
    int osMajor;
    bool available;
    std::string line;
  } cases[] = {
      {5, true, " - Task Scheduler 2.0 service is not available on your OS.\r\n"},
      {10, false, " - ERROR: Task scheduler service expected on your OS, but is either not running or not available.\r\n"},
  };
  // OsMajor 5 gets a not-available notice, and a newer system without the service gets an error.
  // Each of the two passes logs its own line, and the log is cleared between rows.
  for (const Case& c : cases) {
    s.OsMajor = c.osMajor;
    w.taskSchedulerAvailable = c.available;
    s.LogBuffer.clear();
    ProcessTaskItems(bench.ctx);
    ProcessRunTaskItems(bench.ctx);
    EXPECT_EQ(Log(), c.line + c.line);
    EXPECT_TRUE(w.tasks.empty());
  }
}

TEST_F(TaskPasses, TheRunPassRunsTheRunItemsThatApply) {
  w.tasks[u"\\A"] = {};
  Item(u"RUN", u"TaskName:A\r\nSessionId:-1");
  Item(u"RUN", u"TaskName:A", 1);
  Item(u"RUN", u"TaskName:Gone");
  Item(u"CREATE", u"TaskName:C");
  s.IsAdmin = false;
  // As a standard user, only the RUN items without the admin-only context count, 2 here, and the
  // CREATE item is outside this pass. SessionId -1 makes the one successful run an extended one,
  // and Gone fails and is logged.
  ProcessRunTaskItems(bench.ctx);
  EXPECT_EQ(Log(),
            " - Total number of tasks to process: 2\r\n"
            " - Reading RUN Task info\r\n"
            " - Running Task (Name: A)\r\n"
            " - Success Running Task (Name: A)\r\n"
            " - Reading RUN Task info\r\n"
            " - Running Task (Name: Gone)\r\n"
            " - ERROR: Running Task (Name: Gone). The task was either not found or else could not be run right now.\r\n");
  ASSERT_EQ(w.taskRuns.size(), 1u);
  EXPECT_TRUE(w.taskRuns[0].extended);
  EXPECT_TRUE(w.tasks.count(u"\\C") == 0);
}

// An administrator installing for a standard user makes the task as that
// user unless the item says otherwise; the record says which.
TEST_F(TaskPasses, TheContextOfAnInstallForAStandardUser) {
  // With ImpersonateUser, the pass impersonates the logged-on user for items not marked to be done
  // as admin.
  s.ImpersonateUser = true;
  Item(u"CREATE", u"TaskName:Mine\r\nUserId:Current User");
  Item(u"CREATE", u"TaskName:Admins\r\nNADoWhere:ADMIN\r\nUserId:Current User", 0, 1);
  ProcessTaskItems(bench.ctx);
  // One impersonation covers the items that need it, and it has ended by the time the pass
  // returns.
  EXPECT_EQ(w.impersonations, 1);
  EXPECT_FALSE(s.ImpersonationActive);
  ASSERT_EQ(w.taskRegistrations.size(), 2u);
  // Current User reads as the impersonated user for the first item and as the process account for
  // the NADoWhere ADMIN one.
  EXPECT_EQ(U8(w.taskRegistrations[0].principal.userId.value_or(u"")), "PC\\user");
  EXPECT_EQ(U8(w.taskRegistrations[1].principal.userId.value_or(u"")), "PC\\admin");
  EXPECT_TRUE(Logged(" - Starting Impersonation"));
  EXPECT_TRUE(Logged(" - Ending Impersonation"));
  // Each created task gets an UNINSTALLDELETE block with its name and folder, whose NADoWhere
  // records the context the task was made in.
  std::vector<ustring> expected{u"TASKSCHEDULERITEM:UNINSTALLDELETE", u"NADoWhere:NON-ADMIN", u"TaskName:Mine",
                                u"TaskFolder:\\", u"/TASKSCHEDULERITEM", u"TASKSCHEDULERITEM:UNINSTALLDELETE",
                                u"NADoWhere:ADMIN", u"TaskName:Admins", u"TaskFolder:\\", u"/TASKSCHEDULERITEM"};
  EXPECT_EQ(TaskLines(), expected);
}

// The uninstaller gets the author's items for it (without a password) and
// a deletion for every task made; Windows before Vista gets none.
TEST_F(TaskPasses, TheUninstallDataCarriesTheUninstallItemsAndTheCreatedTasks) {
  Item(u"UninstallRun", u"TaskName:Cleanup\r\nAppliesTo:ALL");
  Item(u"CREATE", u"TaskName:Nightly\r\nTaskFolder:\\Vendor");
  Item(u"UNINSTALLCREATE", u"TaskName:Later\r\nPW:secret\r\nLogonType:1");
  // The kind is written upper-cased, UNINSTALLCREATE loses its PW line, and the created task
  // follows as an UNINSTALLDELETE done as admin.
  ProcessTaskItems(bench.ctx);
  std::vector<ustring> expected{u"TASKSCHEDULERITEM:UNINSTALLRUN",    u"TaskName:Cleanup",  u"AppliesTo:ALL",
                                u"/TASKSCHEDULERITEM",                u"TASKSCHEDULERITEM:UNINSTALLCREATE",
                                u"TaskName:Later",                    u"LogonType:1",       u"/TASKSCHEDULERITEM",
                                u"TASKSCHEDULERITEM:UNINSTALLDELETE", u"NADoWhere:ADMIN",   u"TaskName:Nightly",
                                u"TaskFolder:\\Vendor",               u"/TASKSCHEDULERITEM"};
  EXPECT_EQ(TaskLines(), expected);
  // With OsMajor 5 the same state yields no task lines at all.
  s.OsMajor = 5;
  EXPECT_TRUE(TaskLines().empty());
}

TEST_F(TaskPasses, AProgramInAFolderStandardUsersCanWriteIsAWarning) {
  // Only C:\Tools is writable by standard users in the fake, so A warns and B, under Program
  // Files, does not.
  w.userWritableFolders = {u"C:\\Tools"};
  Item(u"CREATE", u"TaskName:A\r\nActionExe:C:\\Tools\\a.exe");
  Item(u"CREATE", u"TaskName:B\r\nActionExe:C:\\Program Files\\App\\b.exe");
  ProcessTaskItems(bench.ctx);
  EXPECT_TRUE(Logged(" - WARNING: The task A runs C:\\Tools\\a.exe from a folder standard users can write: any of "
                     "them could replace the program it runs"));
  EXPECT_EQ(Log().find("WARNING: The task B"), std::string::npos);
}

}  // namespace
}  // namespace qel

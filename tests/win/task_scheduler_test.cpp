// The Task Scheduler through its object model. Under Wine registration keeps
// the task's XML under the system folder's Tasks folder; of the triggers
// only the daily one is implemented there, listing a folder's tasks and
// running are not.
#include "win_test_support.h"

#include <fstream>

namespace qel::win32::test {
namespace {

// Windows runs the Task Scheduler service from the start. Wine starts it only
// on demand, and in the test session's prefix it does not come up (a start
// waits minutes and times out): the tests run where it runs.
bool TaskSchedulerServiceRuns() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, L"Schedule", SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS status{};
  bool running = service && QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return running;
}

class TaskSchedulerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { serviceRuns_ = TaskSchedulerServiceRuns(); }
  void SetUp() override {
    if (!serviceRuns_) GTEST_SKIP() << "the Task Scheduler service does not run in this Wine session";
  }
  static inline bool serviceRuns_ = false;
  void TearDown() override {
    if (!serviceRuns_) return;
    for (const ustring& name : {u"Nightly", u"Again"}) tasks_.DeleteTask(folder_, name);
    tasks_.DeleteTaskFolder(folder_);
  }
  TaskDefinitionRequest Daily(const ustring& name) {
    TaskDefinitionRequest t;
    t.folder = folder_;
    t.name = name;
    t.description = u"A test task";
    t.author = u"qel tests";
    t.principal.id = u"P1";
    t.principal.displayName = name;
    t.principal.logonType = 3;  // the interactive token
    TaskTrigger trigger;
    trigger.type = 2;
    trigger.id = u"T1";
    trigger.startBoundary = u"2030-01-02T08:30:00";
    trigger.daysInterval = 3;
    t.trigger = trigger;
    t.action.kind = TaskActionKind::Program;
    t.action.path = u"C:\\windows\\system32\\notepad.exe";
    t.action.arguments = u"/x";
    t.action.workingDirectory = u"C:\\windows";
    return t;
  }
  // The file the Task Scheduler keeps for a task of `folder_`.
  ustring TaskFile(const ustring& name) { return SystemFolderU() + u"\\Tasks" + folder_ + u"\\" + name; }

  std::unique_ptr<Win32Platform> owner_ = CreateWin32Platform();
  TaskScheduler& tasks_ = owner_->platform().tasks;
  ustring folder_ = u"\\" + UniqueName(u"QelTest");
};

TEST_F(TaskSchedulerTest, ADailyTaskIsRegisteredReadBackAndDeleted) {
  ASSERT_TRUE(tasks_.Available());
  EXPECT_TRUE(tasks_.CreateTaskFolder(folder_));
  TaskRegistration registration = tasks_.RegisterTask(Daily(u"Nightly"));
  ASSERT_TRUE(registration.registered) << std::hex << registration.error;
  // Wine refuses some properties (the principal's display name and logon
  // type, the trigger's id): the task is registered all the same.
  for (const ustring& refused : registration.refusedProperties) RecordProperty("refused", ToUtf8(refused));

  std::optional<ustring> xml = tasks_.ExportTask(folder_, u"Nightly");
  ASSERT_TRUE(xml);
  // Wine 8 writes neither triggers nor the program of an action into the
  // XML it keeps: the registration's own parts are read back.
  for (const char16_t* part : {u"<Description>A test task</Description>", u"<Author>qel tests</Author>",
                               u"<AllowStartOnDemand>true</AllowStartOnDemand>", u"<Priority>7</Priority>"})
    EXPECT_NE(xml->find(part), ustring::npos) << ToUtf8(part) << "\n" << ToUtf8(*xml);
  EXPECT_NE(GetFileAttributesW(W(TaskFile(u"Nightly"))), INVALID_FILE_ATTRIBUTES);
  std::optional<std::vector<ustring>> folders = tasks_.ListTaskFolders(u"\\");
  ASSERT_TRUE(folders);
  EXPECT_NE(std::find(folders->begin(), folders->end(), folder_.substr(1)), folders->end());

  EXPECT_TRUE(tasks_.DeleteTask(folder_, u"Nightly"));
  EXPECT_FALSE(tasks_.ExportTask(folder_, u"Nightly"));
  EXPECT_EQ(GetFileAttributesW(W(TaskFile(u"Nightly"))), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(tasks_.DeleteTaskFolder(folder_));
  EXPECT_FALSE(tasks_.ListTasks(folder_, true));
}

// What a reversal does with a task the run deleted: its exported
// definition registers it again, in a folder made anew.
TEST_F(TaskSchedulerTest, AnExportedDefinitionRegistersTheTaskAgain) {
  ASSERT_TRUE(tasks_.CreateTaskFolder(folder_));
  ASSERT_TRUE(tasks_.RegisterTask(Daily(u"Nightly")).registered);
  std::optional<ustring> xml = tasks_.ExportTask(folder_, u"Nightly");
  ASSERT_TRUE(xml);
  ASSERT_TRUE(tasks_.DeleteTask(folder_, u"Nightly"));
  ASSERT_TRUE(tasks_.DeleteTaskFolder(folder_));
  ASSERT_TRUE(tasks_.RegisterTaskXml(folder_, u"Again", *xml));
  std::optional<ustring> again = tasks_.ExportTask(folder_, u"Again");
  ASSERT_TRUE(again);
  EXPECT_NE(again->find(u"<Description>A test task</Description>"), ustring::npos);
  EXPECT_NE(GetFileAttributesW(W(TaskFile(u"Again"))), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TaskSchedulerTest, MissingTasksAndFoldersAreReportedAsSuch) {
  ASSERT_TRUE(tasks_.Available());
  EXPECT_FALSE(tasks_.ExportTask(folder_, u"Nightly"));
  EXPECT_FALSE(tasks_.StopTask(folder_, u"Nightly"));
  EXPECT_FALSE(tasks_.DeleteTask(folder_, u"Nightly"));
  EXPECT_FALSE(tasks_.ListTasks(folder_, false));
  EXPECT_FALSE(tasks_.ListTaskFolders(folder_));
  EXPECT_FALSE(tasks_.DeleteTaskFolder(folder_));
  TaskRunCall run;
  run.folder = folder_;
  run.name = u"Nightly";
  EXPECT_FALSE(tasks_.RunTask(run));
  // A registration into a folder that is not there fails.
  EXPECT_FALSE(tasks_.RegisterTask(Daily(u"Nightly")).registered);
}

}  // namespace
}  // namespace qel::win32::test

/*
 * Checks how a TaskCreateRequest becomes the TaskDefinitionRequest handed to the Task Scheduler,
 * and how creating, deleting and running scheduled tasks behave against the fake Windows of a test
 * bench. The first group calls TaskDefinitionFor directly and compares trigger, principal,
 * settings and action fields. The second group goes through CreateScheduledTask,
 * DeleteScheduledTask and RunScheduledTask, then inspects what the fake recorded in its tasks,
 * folders, registrations and runs. The journal entries those calls write are replayed with
 * UndoChanges to show that a creation or a deletion can be reversed.
 */
#include "install/tasks/scheduled_tasks.h"

#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_windows.h"
#include "install/tasks/task_passes.h"
#include "journal/undo.h"

namespace qel {
namespace {

std::string U8(const ustring& s) { return ToUtf8(s); }
// These overloads print an unset optional as "-", so the expected strings also state which fields
// must stay unset.
std::string Opt(const std::optional<ustring>& s) { return s ? ToUtf8(*s) : "-"; }
std::string Opt(const std::optional<int>& n) { return n ? std::to_string(*n) : "-"; }
std::string Opt(const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "-"; }

// Every property of a trigger, "-" for those not set.
std::string Describe(const std::optional<TaskTrigger>& t) {
  // A trigger that TaskDefinitionFor leaves out prints as none, which the table below expects for
  // types 0, 7 and -1.
  if (!t) return "none";
  return std::to_string(t->type) + " id=" + U8(t->id) + " start=" + Opt(t->startBoundary) +
         " end=" + Opt(t->endBoundary) + " limit=" + Opt(t->executionTimeLimit) + " repeat=" +
         Opt(t->repetitionInterval) + "/" + U8(t->repetitionDuration) + (t->repetitionStopAtDurationEnd ? "/stop" : "") +
         " randomDelay=" + Opt(t->randomDelay) + " delay=" + Opt(t->delay) + " days=" + Opt(t->daysInterval) +
         " weeks=" + Opt(t->weeksInterval) + " dow=" + Opt(t->daysOfWeek) + " dom=" + Opt(t->daysOfMonth) +
         " moy=" + Opt(t->monthsOfYear) + " wom=" + Opt(t->weeksOfMonth) + " lastDay=" + Opt(t->runOnLastDayOfMonth) +
         " lastWeek=" + Opt(t->runOnLastWeekOfMonth) + " user=" + Opt(t->userId) + " state=" + Opt(t->stateChange);
}

// Every case starts from the same request with all these trigger fields set, so each expected line
// shows which of them the given type keeps and which it drops.
TEST(TaskDefinition, EachTriggerTypeCarriesItsOwnProperties) {
  TaskCreateRequest base;
  base.TriggerDelay = u"PT5M";
  base.TriggerUserId = u"PC\\user";
  base.TriggerDaysOfWeek = 34;
  base.TriggerDaysOfMonth = 3;
  base.TriggerWeeksOfMonth = 2;
  base.TriggerStateChange = 7;
  base.TriggerRunOnLastDayOfMonth = base.TriggerRunOnLastWeekOfMonth = true;
  // Parts all the cases share: no end, limit or repetition is given, and the repetition duration
  // prints empty rather than "-" because it is a plain string, not an optional.
  const std::string tail = " end=- limit=- repeat=-/";
  struct Case {
    int type;
    std::string expected;
  } cases[] = {
      // The time trigger always gets its start; the others only when given.
      {1, "1 id=T20261212-2130 start=" + tail +
              " randomDelay=PT5M delay=- days=- weeks=- dow=- dom=- moy=- wom=- lastDay=- lastWeek=- user=- state=-"},
      {2, "2 id=T20261212-2130 start=-" + tail +
              " randomDelay=PT5M delay=- days=1 weeks=- dow=- dom=- moy=- wom=- lastDay=- lastWeek=- user=- state=-"},
      {3, "3 id=T20261212-2130 start=-" + tail +
              " randomDelay=PT5M delay=- days=- weeks=1 dow=34 dom=- moy=- wom=- lastDay=- lastWeek=- user=- state=-"},
      {4, "4 id=T20261212-2130 start=-" + tail +
              " randomDelay=PT5M delay=- days=- weeks=- dow=- dom=3 moy=4095 wom=- lastDay=true lastWeek=- user=- "
              "state=-"},
      {5, "5 id=T20261212-2130 start=-" + tail +
              " randomDelay=PT5M delay=- days=- weeks=- dow=34 dom=- moy=0 wom=2 lastDay=- lastWeek=true user=- "
              "state=-"},
      {6, "6 id=T20261212-2130 start=-" + tail +
              " randomDelay=- delay=- days=- weeks=- dow=- dom=- moy=- wom=- lastDay=- lastWeek=- user=- state=-"},
      {8, "8 id=T20261212-2130 start=-" + tail +
              " randomDelay=- delay=PT5M days=- weeks=- dow=- dom=- moy=- wom=- lastDay=- lastWeek=- user=- state=-"},
      {9, "9 id=T20261212-2130 start=-" + tail +
              " randomDelay=- delay=PT5M days=- weeks=- dow=- dom=- moy=- wom=- lastDay=- lastWeek=- user=PC\\user "
              "state=-"},
      {11, "11 id=T20261212-2130 start=-" + tail +
               " randomDelay=- delay=PT5M days=- weeks=- dow=- dom=- moy=- wom=- lastDay=- lastWeek=- user=PC\\user "
               "state=7"},
      {0, "none"},
      {7, "none"},
      {-1, "none"},
  };
  // Worked values: type 4 gets moy=4095, the twelve lowest bits set (2^12−1), since no months were
  // given, while type 5 keeps moy=0. Types 6 and above lose the random delay, and types 8, 9 and
  // 11 take TriggerDelay as their delay instead. Only 9 and 11 keep the user, and only 11 keeps
  // the state.
  for (const Case& c : cases) {
    TaskCreateRequest r = base;
    r.TriggerType = c.type;
    // The stamp argument becomes the trigger id after a T prefix, so every line reads
    // id=T20261212-2130.
    EXPECT_EQ(Describe(TaskDefinitionFor(r, u"20261212-2130", u"Setup").trigger), c.expected) << c.type;
  }
}

TEST(TaskDefinition, TimesRepetitionAndIntervalsAreSetWhenGiven) {
  TaskCreateRequest r;
  r.TriggerType = 3;
  r.TriggerStartTime = u"2027-01-01T08:00:00";
  r.TriggerStopTime = u"2027-06-01T08:00:00";
  r.ExecutionTimeLimit = u"PT1H";
  r.TriggerRepeatInterval = u"PT10M";
  r.TriggerRepeatDuration = u"PT2H";
  r.TriggerRepeatStopAtDurationEnd = true;
  r.TriggerWeeksInterval = 2;
  // Type 3 is the type that carries weeks, so TriggerWeeksInterval 2 replaces the interval of 1
  // seen in the first test.
  std::optional<TaskTrigger> t = TaskDefinitionFor(r, u"s", u"Setup").trigger;
  ASSERT_TRUE(t);
  EXPECT_EQ(Opt(t->startBoundary), "2027-01-01T08:00:00");
  EXPECT_EQ(Opt(t->endBoundary), "2027-06-01T08:00:00");
  EXPECT_EQ(Opt(t->executionTimeLimit), "PT1H");
  EXPECT_EQ(Opt(t->repetitionInterval), "PT10M");
  EXPECT_EQ(U8(t->repetitionDuration), "PT2H");
  EXPECT_TRUE(t->repetitionStopAtDurationEnd);
  EXPECT_EQ(Opt(t->weeksInterval), "2");
}

TEST(TaskDefinition, PrincipalSettingsAndActionsFollowTheItem) {
  TaskCreateRequest r;
  r.TaskName = u"Nightly";
  r.GroupId = u"BUILTIN\\Users";
  r.UserId = u"PC\\admin";
  r.LogonType = 4;
  r.RunElevated = true;
  r.BlockHardTerminate = true;
  r.NetworkId = u"{id}";
  r.ActionExe = u"C:\\App\\tool.exe";
  // One request with a group and a user, elevation, BlockHardTerminate and a network id, checked
  // field by field against what TaskDefinitionFor fills in or leaves out.
  TaskDefinitionRequest t = TaskDefinitionFor(r, u"20261212-2130", u"Setup");
  EXPECT_EQ(U8(t.folder), "\\");
  EXPECT_EQ(U8(t.author), "Setup");
  // The principal id is P plus the stamp, just as the trigger id is T plus it.
  EXPECT_EQ(U8(t.principal.id), "P20261212-2130");
  EXPECT_EQ(U8(t.principal.displayName), "Nightly");
  EXPECT_EQ(Opt(t.principal.groupId), "BUILTIN\\Users");
  EXPECT_EQ(Opt(t.principal.userId), "-");  // the group wins
  EXPECT_EQ(t.principal.logonType, 4);
  // RunElevated gives runLevel 1; the elevation test below shows the retry at 0.
  EXPECT_EQ(t.principal.runLevel, 1);
  EXPECT_EQ(t.settings.priority, 7);  // 0 means 7
  // BlockHardTerminate set turns into allowHardTerminate false.
  EXPECT_FALSE(t.settings.allowHardTerminate);
  // MultipleInstances was never set; 2 is the value a blank MultipleInstances line also leaves in
  // the key tests.
  EXPECT_EQ(t.settings.multipleInstances, 2);
  EXPECT_EQ(Opt(t.settings.networkId), "-");  // only with RUNONLYIFNETWORKAVAIL
  EXPECT_EQ(Opt(t.settings.executionTimeLimit), "-");
  EXPECT_EQ(t.action.kind, TaskActionKind::Program);
  // With no working directory given, the action runs in the folder of ActionExe, here C:\App.
  EXPECT_EQ(Opt(t.action.workingDirectory), "C:\\App");
  EXPECT_EQ(Opt(t.action.arguments), "-");

  // Each row changes one field of the request above, then reads one field of the resulting action
  // back as a string.
  struct Action {
    std::function<void(TaskCreateRequest&)> set;
    std::function<std::string(const TaskAction&)> field;
    std::string expected;
  } actions[] = {
      {[](auto& r) { r.ActionExeWorkingDirectory = u"nodefine"; }, [](auto& a) { return Opt(a.workingDirectory); },
       "-"},
      {[](auto& r) { r.ActionExeWorkingDirectory = u"D:\\Work"; }, [](auto& a) { return Opt(a.workingDirectory); },
       "D:\\Work"},
      {[](auto& r) { r.ActionType = 7; }, [](auto& a) { return U8(a.messageTitle); }, "Nightly"},
      {[](auto& r) { r.ActionType = 7, r.ActionShowMsgTitle = u"Hi"; }, [](auto& a) { return U8(a.messageTitle); },
       "Hi"},
      {[](auto& r) { r.ActionType = 6, r.ActionEmailAttachment = u"C:\\a.txt"; },
       [](auto& a) { return a.attachments.size() == 1 ? U8(a.attachments[0]) : "?"; }, "C:\\a.txt"},
      {[](auto& r) { r.ActionType = 5; }, [](auto& a) { return std::to_string(int(a.kind)); }, "0"},
  };
  // Worked rows: the literal nodefine clears the working directory, and a show-message action
  // (type 7) takes the task name as its title unless a title is given. An attachment becomes a
  // one-element list, and type 5 yields kind 0.
  for (const Action& a : actions) {
    // Copies r, so each row starts from the same request and no change carries over to the next
    // row.
    TaskCreateRequest changed = r;
    a.set(changed);
    EXPECT_EQ(a.field(TaskDefinitionFor(changed, u"s", u"Setup").action), a.expected) << a.expected;
  }
}

// ---- Against the Task Scheduler of the fake computer ------------------------------

struct Computer {
  fake::Bench bench;
  // These references point into bench; they depend on bench being declared first so that it is
  // built before they bind.
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
  SetupContext& ctx = bench.ctx;
  // The registration tests expect the author Setup, which matches the module file name set here.
  Computer() { w.modulePath = u"C:\\Dist\\Setup.exe"; }
  // Builds a request that registers as it is: a name, a folder (empty meaning the root), trigger
  // type 9 (TASK_TRIGGER_LOGON, as the key tests read it), logon type 3 and a program to run.
  TaskCreateRequest Request(const char16_t* name, const char16_t* folder = u"") {
    TaskCreateRequest r;
    r.TaskName = name;
    r.TaskFolder = folder;
    r.TriggerType = 9;
    r.LogonType = 3;
    r.ActionExe = u"C:\\App\\tool.exe";
    return r;
  }
  std::vector<Change> Records(ChangeKind kind) {
    // Copies out the journal's effective changes of one kind, in journal order.
    std::vector<Change> found;
    for (const Change& c : s.Journal.Effective())
      if (c.kind == kind) found.push_back(c);
    return found;
  }
};

// UserId and Password are set for every logon type; the table shows which of them each
// registration actually passes on.
TEST(CreateTask, RegistrationNamesTheUserTheLogonTypeAsks) {
  struct Case {
    int logonType;
    std::string user, password;
    bool emptySd;
    int result;
  } cases[] = {
      {3, "-", "-", false, kTaskCreated},      {2, "-", "-", false, kTaskCreated},
      {5, "PC\\svc", "-", true, kTaskCreated}, {1, "PC\\svc", "pw", false, kTaskCreated},
      {6, "PC\\svc", "pw", false, kTaskCreated}, {9, "", "", false, kTaskNotCreated},
  };
  // Logon types 3 and 2 register with no user or password. Type 5 names the user, sends no
  // password and uses an empty security descriptor. Types 1 and 6 pass both, and type 9 is refused
  // before anything is registered.
  for (const Case& c : cases) {
    Computer pc;
    TaskCreateRequest r = pc.Request(u"Nightly");
    r.LogonType = c.logonType;
    r.UserId = u"PC\\svc";
    r.Password = u"pw";
    EXPECT_EQ(CreateScheduledTask(pc.ctx, r), c.result) << c.logonType;
    // A refused logon type must leave no registration behind.
    if (c.result == kTaskNotCreated) {
      EXPECT_TRUE(pc.w.taskRegistrations.empty());
      continue;
    }
    ASSERT_EQ(pc.w.taskRegistrations.size(), 1u);
    const TaskDefinitionRequest& t = pc.w.taskRegistrations[0];
    EXPECT_EQ(Opt(t.user), c.user) << c.logonType;
    EXPECT_EQ(Opt(t.password), c.password) << c.logonType;
    EXPECT_EQ(t.emptySecurityDescriptor, c.emptySd) << c.logonType;
    EXPECT_EQ(U8(t.author), "Setup");
  }
}

// The fake refuses elevated tasks, so the first registration, at runLevel 1, fails. Only with
// RunElevatedCreateAnyway is a second one made at runLevel 0, which gives two registrations
// against one.
TEST(CreateTask, AnElevatedTaskRefusedIsMadeAtTheNormalLevelOnlyWhenAllowed) {
  for (bool anyway : {true, false}) {
    Computer pc;
    pc.w.elevatedTasksRefused = true;
    TaskCreateRequest r = pc.Request(u"Nightly", u"\\Vendor\\Tools");
    r.RunElevated = true;
    r.RunElevatedCreateAnyway = anyway;
    EXPECT_EQ(CreateScheduledTask(pc.ctx, r), anyway ? kTaskCreated : kTaskNotCreated);
    EXPECT_EQ(pc.w.tasks.count(u"\\Vendor\\Tools\\Nightly"), anyway ? 1u : 0u);
    EXPECT_EQ(pc.w.taskRegistrations.size(), anyway ? 2u : 1u);
    EXPECT_EQ(pc.w.taskRegistrations.back().principal.runLevel, anyway ? 0 : 1);
    // A failed task takes the folders made for it along.
    EXPECT_EQ(pc.w.taskFolders.count(u"\\Vendor"), anyway ? 1u : 0u);
    // Only a task that exists gets journaled, so the refused case records nothing.
    EXPECT_EQ(pc.Records(ChangeKind::TaskCreated).size(), anyway ? 1u : 0u);
  }
}

TEST(CreateTask, ARefusedSettingGivesAPartlyCreatedTaskThatIsStillRecorded) {
  Computer pc;
  pc.w.refusedTaskProperties = {u"Settings.Priority"};
  // A refused property still leaves a registered task, so the call reports kTaskCreatedPartly and
  // journals the task like a full creation, under its folder-and-name path.
  EXPECT_EQ(CreateScheduledTask(pc.ctx, pc.Request(u"Nightly")), kTaskCreatedPartly);
  ASSERT_EQ(pc.Records(ChangeKind::TaskCreated).size(), 1u);
  EXPECT_EQ(U8(pc.Records(ChangeKind::TaskCreated)[0].path), "\\Nightly");
}

// The record goes first; undone, the task goes and the one it replaced comes back.
TEST(CreateTask, ItsUndoDeletesItAndPutsBackTheTaskItReplaced) {
  Computer pc;
  pc.w.taskFolders.insert(u"\\Vendor");
  // A task that exists before setup runs; its XML is what the undo must bring back once the task
  // of the same name is replaced.
  pc.w.tasks[u"\\Vendor\\Old"] = {{}, u"<Task>the user's</Task>", false};
  ASSERT_EQ(CreateScheduledTask(pc.ctx, pc.Request(u"Old", u"\\Vendor")), kTaskCreated);
  ASSERT_EQ(CreateScheduledTask(pc.ctx, pc.Request(u"New", u"\\Vendor\\Sub")), kTaskCreated);
  // made[0] replaced \Vendor\Old, so it keeps wasThere and the old XML. made[1] went into a new
  // subfolder and has nothing to restore.
  std::vector<Change> made = pc.Records(ChangeKind::TaskCreated);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_TRUE(made[0].wasThere);
  EXPECT_EQ(U8(made[0].text), "<Task>the user's</Task>");
  EXPECT_FALSE(made[1].wasThere);
  // The undo runs twice over the same journal. The second pass must also succeed and end in the
  // same state, so undoing can be repeated.
  for (int pass = 0; pass < 2; ++pass) {
    UndoOutcome outcome = UndoChanges(pc.ctx, pc.s.Journal.Effective(), UndoPurpose::Reversal);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(pc.w.tasks.count(u"\\Vendor\\Sub\\New"), 0u);
    EXPECT_EQ(pc.w.taskFolders.count(u"\\Vendor\\Sub"), 0u);
    ASSERT_EQ(pc.w.tasks.count(u"\\Vendor\\Old"), 1u);
    EXPECT_EQ(U8(pc.w.tasks[u"\\Vendor\\Old"].xml), "<Task>the user's</Task>");
  }
}

TEST(DeleteTask, ADeletedTaskKeepsItsDefinitionAndComesBackOnUndo) {
  Computer pc;
  pc.w.taskFolders.insert(u"\\Vendor");
  pc.w.taskFolders.insert(u"\\Vendor\\App");
  // An empty entry; the deletion record below holds the XML the fake exports for it.
  pc.w.tasks[u"\\Vendor\\App\\Check"] = {};
  TaskDeleteRequest r{u"Check", u"\\Vendor\\App", false};
  EXPECT_TRUE(DeleteScheduledTask(pc.ctx, r));
  EXPECT_TRUE(pc.w.tasks.empty());
  EXPECT_EQ(pc.w.taskFolders.size(), 1u);  // its empty folders went, the root stays
  std::vector<Change> deleted = pc.Records(ChangeKind::TaskDeleted);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(U8(deleted[0].text), "<Task>\\Vendor\\App\\Check</Task>");
  EXPECT_FALSE(DeleteScheduledTask(pc.ctx, r));  // not there any more
  // Undo registers the task again from the XML kept in the deletion record.
  EXPECT_TRUE(UndoChanges(pc.ctx, pc.s.Journal.Effective(), UndoPurpose::Reversal).ok());
  ASSERT_EQ(pc.w.tasks.count(u"\\Vendor\\App\\Check"), 1u);
  EXPECT_EQ(U8(pc.w.tasks[u"\\Vendor\\App\\Check"].xml), "<Task>\\Vendor\\App\\Check</Task>");
}

TEST(DeleteTask, WhatADeletionTouches) {
  struct Case {
    const char16_t* name;
    const char16_t* folder;
    bool result;
    std::vector<ustring> left;
  } cases[] = {
      {u"Check", u"\\Microsoft\\Windows", false, {u"\\Microsoft\\Windows\\Check", u"\\V\\A", u"\\V\\B", u"\\V\\S\\C", u"\\V\\S\\T\\D"}},
      {u"*.*", u"\\V", true, {u"\\Microsoft\\Windows\\Check", u"\\V\\S\\C", u"\\V\\S\\T\\D"}},
      {u"*.*", u"\\", false, {u"\\Microsoft\\Windows\\Check", u"\\V\\A", u"\\V\\B", u"\\V\\S\\C", u"\\V\\S\\T\\D"}},
      {u" *.*<recursive> ", u"\\V", true, {u"\\Microsoft\\Windows\\Check"}},
      {u"A", u"\\V", true, {u"\\Microsoft\\Windows\\Check", u"\\V\\B", u"\\V\\S\\C", u"\\V\\S\\T\\D"}},
  };
  // Worked cases: the task under \Microsoft\Windows is left and the call fails, and *.* in \V
  // takes A and the hidden B but nothing in subfolders. *.* at the root returns false and deletes
  // nothing. The <recursive> form, with the blanks around it trimmed, clears \V and everything
  // below it, and a plain name takes only that task.
  for (const Case& c : cases) {
    Computer pc;
    // Every case starts from the same tree: one task under \Microsoft\Windows, two in \V (B
    // hidden) and one each in \V\S and \V\S\T.
    for (const char16_t* f : {u"\\Microsoft", u"\\Microsoft\\Windows", u"\\V", u"\\V\\S", u"\\V\\S\\T"})
      pc.w.taskFolders.insert(f);
    for (const char16_t* t : {u"\\Microsoft\\Windows\\Check", u"\\V\\A", u"\\V\\S\\C", u"\\V\\S\\T\\D"})
      pc.w.tasks[t] = {};
    pc.w.tasks[u"\\V\\B"] = {{}, u"", true};  // hidden
    EXPECT_EQ(DeleteScheduledTask(pc.ctx, {c.name, c.folder, false}), c.result) << U8(c.name);
    std::vector<ustring> left;
    for (const auto& [path, task] : pc.w.tasks) left.push_back(path);
    EXPECT_EQ(left, c.left) << U8(c.name);
  }
}

TEST(RunTask, TheSessionDecidesBetweenRunAndRunEx) {
  struct Case {
    int32_t session, flags;
    bool extended;
    int32_t calledFlags, calledSession;
  } cases[] = {
      {-99, 0, false, 0, 0},
      {-1, 0, true, 4, 3},  // the active console session
      {2, 1, true, 5, 2},
      {-99, 2, true, 2, -99},
  };
  // A session of -99 with no flags uses the plain run call; anything else uses the extended call.
  // -1 stands for the console session, here 3. A named session adds 4 to the flags, so 0 becomes 4
  // and 1 becomes 5. With session -99 and flags 2, the extended call keeps both as given.
  for (const Case& c : cases) {
    Computer pc;
    pc.w.consoleSession = 3;
    pc.w.tasks[u"\\V\\Check"] = {};
    pc.w.taskFolders.insert(u"\\V");
    TaskRunRequest r{u"Check", u"\\V", u"-q", c.session, c.flags, u"PC\\u"};
    ASSERT_TRUE(RunScheduledTask(pc.ctx, r));
    ASSERT_EQ(pc.w.taskRuns.size(), 1u);
    const TaskRunCall& call = pc.w.taskRuns[0];
    EXPECT_EQ(U8(call.parameters), "-q");
    EXPECT_EQ(call.extended, c.extended) << c.session;
    if (c.extended) {
      EXPECT_EQ(call.flags, c.calledFlags) << c.session;
      EXPECT_EQ(call.sessionId, c.calledSession) << c.session;
      EXPECT_EQ(U8(call.user), "PC\\u");
    }
    // Running a task that does not exist must return false.
    r.TaskName = u"Missing";
    EXPECT_FALSE(RunScheduledTask(pc.ctx, r));
  }
}

}  // namespace
}  // namespace qel

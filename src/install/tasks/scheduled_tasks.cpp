/*
 * Creates, runs and deletes Task Scheduler tasks, and keeps journal records so that a run taken
 * back can undo them. CreateScheduledTask builds a TaskDefinitionRequest from the item: the
 * principal, the settings, TriggerFor and ActionFor. It journals the creation together with any
 * definition it replaces, then registers through Attempt. When allowed it retries at the normal
 * run level; on failure it abandons the record and removes the folders left empty. Deletion goes
 * through Deleter, which exports each definition into the journal before it deletes the task.
 * DeleteScheduledTask refuses a folder whose path contains "MICROSOFT", and RemoveEmptyTaskFolders
 * stops climbing at such a folder.
 */
#include "install/tasks/scheduled_tasks.h"

#include "common/paths.h"
#include "core/log_writer.h"
#include "install/tasks/task_time.h"

namespace qel {

namespace {

// TriggerFor makes a trigger only for these numbers; any other TriggerType leaves the task without
// one.
constexpr int kTriggerTime = 1, kTriggerDaily = 2, kTriggerWeekly = 3, kTriggerMonthly = 4, kTriggerMonthlyDow = 5,
              kTriggerIdle = 6, kTriggerBoot = 8, kTriggerLogon = 9, kTriggerSession = 11;
constexpr int kActionProgram = 0, kActionEmail = 6, kActionMessage = 7;
// Used for a Monthly trigger whose TriggerMonthsOfYear is 0.
constexpr int kEveryMonth = 4095;
// Added to the run flags whenever a session id is passed to the Task Scheduler.
constexpr int kRunUseSessionId = 4;

const ustring kRoot = u"\\";

ustring FolderOr(const ustring& folder) { return folder.empty() ? kRoot : folder; }

std::optional<ustring> IfSet(const ustring& value) {
  return value.empty() ? std::nullopt : std::optional<ustring>(value);
}

// A plain substring test ignoring case, so "\MyMicrosoftTools" counts as well.
bool IsWindowsOwnFolder(const ustring& folder) { return ContainsNoCase(folder, u"MICROSOFT"); }

// The trigger of the item's type, or none for a type that makes none.
std::optional<TaskTrigger> TriggerFor(const TaskCreateRequest& r, const ustring& stamp) {
  const int type = r.TriggerType;
  const bool timeBased = type >= kTriggerTime && type <= kTriggerMonthlyDow;
  const bool eventBased = type == kTriggerBoot || type == kTriggerLogon || type == kTriggerSession;
  if (!timeBased && !eventBased && type != kTriggerIdle) return std::nullopt;
  TaskTrigger t;
  t.type = type;
  t.id = u"T" + stamp;
  // A Time trigger always gets a start boundary, even an empty one; other types get one only when
  // it is given.
  if (type == kTriggerTime || !r.TriggerStartTime.empty()) t.startBoundary = r.TriggerStartTime;
  t.endBoundary = IfSet(r.TriggerStopTime);
  t.executionTimeLimit = IfSet(r.ExecutionTimeLimit);
  if (!r.TriggerRepeatInterval.empty()) {
    t.repetitionInterval = r.TriggerRepeatInterval;
    t.repetitionDuration = r.TriggerRepeatDuration;
    t.repetitionStopAtDurationEnd = r.TriggerRepeatStopAtDurationEnd;
  }
  // A time-based trigger takes the delay as a random delay, an event-based one as a fixed delay;
  // an Idle trigger has both cleared just after.
  if (!r.TriggerDelay.empty()) (timeBased ? t.randomDelay : t.delay) = r.TriggerDelay;
  if (type == kTriggerIdle) t.randomDelay = t.delay = std::nullopt;
  switch (type) {
    // An interval of 0 becomes 1, for the days here and for the weeks below.
    case kTriggerDaily: t.daysInterval = r.TriggerDaysInterval == 0 ? 1 : r.TriggerDaysInterval; break;
    case kTriggerWeekly:
      t.weeksInterval = r.TriggerWeeksInterval == 0 ? 1 : r.TriggerWeeksInterval;
      t.daysOfWeek = r.TriggerDaysOfWeek;
      break;
    case kTriggerMonthly:
      t.daysOfMonth = r.TriggerDaysOfMonth;
      // Only Monthly turns 0 months into every month; MonthlyDow passes its months on as they are.
      t.monthsOfYear = r.TriggerMonthsOfYear == 0 ? kEveryMonth : r.TriggerMonthsOfYear;
      t.runOnLastDayOfMonth = r.TriggerRunOnLastDayOfMonth;
      break;
    case kTriggerMonthlyDow:
      t.daysOfWeek = r.TriggerDaysOfWeek;
      t.monthsOfYear = r.TriggerMonthsOfYear;
      t.weeksOfMonth = r.TriggerWeeksOfMonth;
      t.runOnLastWeekOfMonth = r.TriggerRunOnLastWeekOfMonth;
      break;
    case kTriggerLogon: t.userId = IfSet(r.TriggerUserId); break;
    case kTriggerSession:
      t.userId = IfSet(r.TriggerUserId);
      t.stateChange = r.TriggerStateChange;
      break;
    default: break;
  }
  return t;
}

TaskAction ActionFor(const TaskCreateRequest& r) {
  TaskAction a;
  switch (r.ActionType) {
    case kActionProgram:
      a.kind = TaskActionKind::Program;
      a.path = r.ActionExe;
      a.arguments = IfSet(r.ActionExeArgs);
      // Not set at all for "NODEFINE"; the program's own folder when empty.
      if (r.ActionExeWorkingDirectory.empty()) {
        // Example: "C:\App\run.exe" gives "C:\App". "run.exe" gives an empty working directory,
        // which is still set rather than left out.
        size_t slash = r.ActionExe.rfind(u'\\');
        a.workingDirectory = slash == ustring::npos ? ustring() : r.ActionExe.substr(0, slash);
      } else if (!EqualsNoCase(r.ActionExeWorkingDirectory, u"NODEFINE")) {
        a.workingDirectory = r.ActionExeWorkingDirectory;
      }
      break;
    case kActionMessage:
      a.kind = TaskActionKind::Message;
      a.messageBody = r.ActionShowMsgText;
      // Falls back to the task's name when no title is given.
      a.messageTitle = r.ActionShowMsgTitle.empty() ? r.TaskName : r.ActionShowMsgTitle;
      break;
    case kActionEmail:
      a.kind = TaskActionKind::Email;
      a.server = r.ActionEmailServer;
      a.from = r.ActionEmailFrom;
      a.replyTo = r.ActionEmailReplyTo;
      a.to = r.ActionEmailTo;
      a.subject = r.ActionEmailSubject;
      a.body = r.ActionEmailBody;
      // Always exactly one attachment, even when its text is empty.
      a.attachments = {r.ActionEmailAttachment};
      break;
    default: break;
  }
  return a;
}

// Whom the registration names, by logon type: false for a logon type that
// makes no registration at all.
bool SetRegistrationUser(const TaskCreateRequest& r, TaskDefinitionRequest& t) {
  // A group, when given, takes the place of the user.
  ustring user = r.GroupId.empty() ? r.UserId : r.GroupId;
  switch (r.LogonType) {
    // Type 5 names the user even when it is empty and asks for an empty security descriptor. Types
    // 0, 1, 4 and 6 name the user and password only when they are given. Any other type returns
    // false, so Attempt registers nothing.
    case 2:
    case 3: return true;  // S4U and the interactive token: the principal says who
    case 5:
      t.user = user;
      t.emptySecurityDescriptor = true;
      return true;
    case 0:
    case 1:
    case 4:
    case 6:
      t.user = IfSet(user);
      t.password = IfSet(r.Password);
      return true;
    default: return false;
  }
}

// One attempt: the definition registered and found again.
TaskRegistration Attempt(SetupContext& ctx, const TaskCreateRequest& r, const TaskDefinitionRequest& t) {
  // A copy, so the registration user goes only into this attempt and a retry starts from the
  // caller's definition.
  TaskDefinitionRequest task = t;
  if (!SetRegistrationUser(r, task)) return {};
  return ctx.os.tasks.RegisterTask(task);
}

void LogRefusedProperties(SetupContext& ctx, const TaskRegistration& registration) {
  if (registration.refusedProperties.empty()) return;
  ustring names;
  // Joins the refused names with ", ".
  for (const ustring& p : registration.refusedProperties) names += (names.empty() ? u"" : u", ") + p;
  WriteLogLine(ctx, u" - The Task Scheduler refused these settings of the task: " + names);
}

// ---- Deleting ------------------------------------------------------------------

struct Deleter {
  SetupContext& ctx;
  bool noStop;

  // One task: its definition goes to the journal before it goes.
  bool DeleteOne(const ustring& folder, const ustring& name) {
    TaskScheduler& tasks = ctx.os.tasks;
    // Unless NoStop is set, a task that cannot be stopped is neither exported nor deleted.
    if (!noStop && !tasks.StopTask(folder, name)) return false;
    std::optional<ustring> definition = tasks.ExportTask(folder, name);
    if (!definition) {
      WriteLogLine(ctx, u" - The definition of the task " + TaskPath(folder, name) +
                            u" could not be read: it is not deleted, since it could not be put back");
      return false;
    }
    Change record{ChangeKind::TaskDeleted, TaskPath(folder, name)};
    record.text = *definition;
    // ImpersonationActive is kept with the record as 1 or 0, as CreateScheduledTask does.
    record.number = ctx.state.ImpersonationActive ? 1 : 0;
    // The record is made durable before the deletion; if the deletion then fails it is abandoned,
    // so an undo does not put back a task that is still there.
    size_t index = ctx.state.Journal.Record(std::move(record), Durability::Durable);
    if (tasks.DeleteTask(folder, name)) return true;
    ctx.state.Journal.RecordAbandoned(index);
    return false;
  }

  // A folder that cannot be listed is left to the Task Scheduler, which
  // refuses to delete a folder that holds anything.
  bool HoldsVisibleTasks(const ustring& folder) {
    std::optional<std::vector<ustring>> visible = ctx.os.tasks.ListTasks(folder, false);
    return visible && !visible->empty();
  }

  // Every task of the folder, hidden ones too; then the folder when it is
  // left empty (with its parents when asked).
  bool DeleteAll(const ustring& folder, bool withParents) {
    if (folder.empty() || folder == kRoot) return false;
    std::optional<std::vector<ustring>> names = ctx.os.tasks.ListTasks(folder, true);
    if (!names) return false;
    bool ok = true;
    // The deletion comes before "&& ok", so every task is tried even after one has failed.
    for (const ustring& name : *names) ok = DeleteOne(folder, name) && ok;
    if (!HoldsVisibleTasks(folder)) {
      if (withParents) RemoveEmptyTaskFolders(ctx, folder);
      else ctx.os.tasks.DeleteTaskFolder(folder);
    }
    return ok;
  }

  // Two levels of subfolders, each deepest first, then the folder itself.
  bool DeleteRecursive(const ustring& folder) {
    bool any = false;
    // A folder that cannot be listed adds no subfolders.
    for (const ustring& sub : ctx.os.tasks.ListTaskFolders(folder).value_or(std::vector<ustring>{})) {
      ustring subFolder = TaskPath(folder, sub);
      for (const ustring& inner : ctx.os.tasks.ListTaskFolders(subFolder).value_or(std::vector<ustring>{}))
        any = DeleteAll(TaskPath(subFolder, inner), false) || any;
      any = DeleteAll(subFolder, false) || any;
    }
    // The folder itself is handled last, after its subfolders, and with its parents.
    return DeleteAll(folder, true) || any;
  }
};

}  // namespace

// Examples: ("", "T") and root give "\T"; ("Apps\", "T") gives "\Apps\T".
ustring TaskPath(const ustring& folder, const ustring& name) {
  ustring f = RemoveTrailingBackslash(FolderOr(folder));
  if (!f.starts_with(u'\\')) f = u"\\" + f;
  return (f.empty() || f == kRoot ? kRoot : f + u"\\") + name;
}

// Examples: "\Apps\T" gives ("\Apps", "T"); "\T" and "T" give the root and "T".
std::pair<ustring, ustring> SplitTaskPath(const ustring& path) {
  size_t slash = path.rfind(u'\\');
  if (slash == ustring::npos) return {kRoot, path};
  return {slash == 0 ? kRoot : path.substr(0, slash), path.substr(slash + 1)};
}

// Example: "\Vendor\App" deletes "\Vendor\App", then "\Vendor". It goes on after a refusal, which
// a parent that still holds tasks gives, and returns whether every deletion succeeded.
bool RemoveEmptyTaskFolders(SetupContext& ctx, const ustring& folder) {
  bool all = true;
  ustring f = RemoveTrailingBackslash(folder);
  while (!f.empty() && f != kRoot && !IsWindowsOwnFolder(f)) {
    all = ctx.os.tasks.DeleteTaskFolder(f) && all;
    f = SplitTaskPath(f).first;
  }
  return all;
}

bool IsTaskSchedulerAvailable(SetupContext& ctx) { return ctx.os.tasks.Available(); }

TaskDefinitionRequest TaskDefinitionFor(const TaskCreateRequest& r, const ustring& stamp, const ustring& setupName) {
  TaskDefinitionRequest t;
  t.folder = FolderOr(r.TaskFolder);
  t.name = r.TaskName;
  t.description = r.TaskDesc;
  t.author = r.TaskAuthor.empty() ? setupName : r.TaskAuthor;

  TaskPrincipal& p = t.principal;
  p.id = u"P" + stamp;
  p.displayName = r.TaskName;
  p.groupId = IfSet(r.GroupId);
  if (r.GroupId.empty()) p.userId = IfSet(r.UserId);
  p.logonType = r.LogonType;
  p.runLevel = r.RunElevated ? 1 : 0;

  TaskSettings& s = t.settings;
  s.startWhenAvailable = r.StartWhenAvailable;
  s.deleteExpiredTaskAfter = r.DeleteExpiredTaskAfter;
  s.executionTimeLimit = IfSet(r.ExecutionTimeLimit);
  s.wakeToRun = r.WakeToRun;
  // A priority of 0 becomes 7.
  s.priority = r.Priority == 0 ? 7 : r.Priority;
  s.disallowStartIfOnBatteries = r.NoBatteryStart;
  s.stopIfGoingOnBatteries = r.StopIfGoingOnBattery;
  s.allowHardTerminate = !r.BlockHardTerminate;
  s.hidden = r.Hidden;
  s.runOnlyIfIdle = r.RunOnlyIfIdle;
  s.idleDuration = r.IdleDuration;
  s.idleWaitTimeout = r.IdleWaitTimeout;
  s.stopOnIdleEnd = r.StopOnIdleEnd;
  s.restartOnIdle = r.RestartOnIdle;
  s.multipleInstances = r.MultipleInstances;
  s.restartCount = r.RestartCount;
  s.restartInterval = r.RestartInterval;
  s.runOnlyIfNetworkAvailable = r.RunOnlyIfNetworkAvail;
  // A network id and name are passed on only when the task must wait for a network.
  if (r.RunOnlyIfNetworkAvail) {
    s.networkId = IfSet(r.NetworkId);
    s.networkName = IfSet(r.NetworkName);
  }
  t.trigger = TriggerFor(r, stamp);
  t.action = ActionFor(r);
  return t;
}

int CreateScheduledTask(SetupContext& ctx, const TaskCreateRequest& r) {
  SetupState& s = ctx.state;
  TaskScheduler& tasks = ctx.os.tasks;
  const ustring folder = FolderOr(r.TaskFolder);
  ustring setupName = s.OwnExeName.empty() ? NameOf(ctx.os.system.GetOwnModulePath()) : s.OwnExeName;
  // The extension is cut off for the author's name: "Setup.exe" gives "Setup".
  if (size_t dot = setupName.rfind(u'.'); dot != ustring::npos) setupName.resize(dot);
  TaskDefinitionRequest task = TaskDefinitionFor(r, TaskStamp(ctx.os.system.LocalNow()), setupName);

  // An existing folder is fine; a new one goes again when the task fails.
  if (folder != kRoot) tasks.CreateTaskFolder(folder);
  // A task of the same name is replaced: its definition is kept to put it back.
  std::optional<ustring> replaced = tasks.ExportTask(folder, r.TaskName);
  // The old definition, when there is one, is what an undo puts back in place of the new task.
  Change record{ChangeKind::TaskCreated, TaskPath(folder, r.TaskName)};
  record.wasThere = replaced.has_value();
  record.text = replaced.value_or(u"");
  record.number = s.ImpersonationActive ? 1 : 0;
  // A record with a definition to restore is written durably; a plain creation can wait in the
  // batch.
  size_t index = s.Journal.Record(std::move(record), replaced ? Durability::Durable : Durability::Batched);

  // The retry at the normal run level happens only when the first attempt failed with no refused
  // settings and the item allows creating the task anyway.
  TaskRegistration registration = Attempt(ctx, r, task);
  if (!registration.registered && registration.refusedProperties.empty() && r.RunElevated &&
      r.RunElevatedCreateAnyway) {
    WriteLogLine(ctx, u" - The task could not be registered to run elevated: registering it at the normal run level");
    task.principal.runLevel = 0;
    registration = Attempt(ctx, r, task);
  }
  LogRefusedProperties(ctx, registration);
  // On failure the record is dropped and the empty folders are removed up toward the root; an
  // existing folder that is now empty goes as well.
  if (!registration.registered) {
    s.Journal.RecordAbandoned(index);
    if (folder != kRoot) RemoveEmptyTaskFolders(ctx, folder);
    return kTaskNotCreated;
  }
  // A task registered with some settings refused counts as created only in part.
  return registration.refusedProperties.empty() ? kTaskCreated : kTaskCreatedPartly;
}

bool RunScheduledTask(SetupContext& ctx, const TaskRunRequest& r) {
  TaskRunCall call;
  call.folder = FolderOr(r.TaskFolder);
  call.name = r.TaskName;
  call.parameters = r.Parameters;
  // SessionId -1 stands for the active console session. A session or extra flags switch to the
  // extended run call, which also passes the user account.
  int32_t session = r.SessionId == -1 ? int32_t(ctx.os.tasks.ActiveConsoleSession()) : r.SessionId;
  if (session >= 0 || r.ExtraFlags > 0) {
    call.extended = true;
    call.flags = r.ExtraFlags | (session >= 0 ? kRunUseSessionId : 0);
    call.sessionId = session;
    call.user = r.UserAccount;
  }
  return ctx.os.tasks.RunTask(call);
}

bool DeleteScheduledTask(SetupContext& ctx, const TaskDeleteRequest& r) {
  const ustring folder = FolderOr(r.TaskFolder);
  // Checked on the folder before any task is touched.
  if (IsWindowsOwnFolder(folder)) return false;
  Deleter deleter{ctx, r.NoStop};
  ustring name = Trim(r.TaskName);
  // "*.*<RECURSIVE>" is matched ignoring case, "*.*" only exactly; both use the trimmed name.
  if (EqualsNoCase(name, u"*.*<RECURSIVE>")) return deleter.DeleteRecursive(folder);
  if (name == u"*.*") return deleter.DeleteAll(folder, true);
  if (!deleter.DeleteOne(folder, r.TaskName)) return false;
  // The folders it leaves empty go too; a folder still used by other
  // tasks stays, which is no failure of the deletion.
  if (folder != kRoot && !deleter.HoldsVisibleTasks(folder)) RemoveEmptyTaskFolders(ctx, folder);
  return true;
}

}  // namespace qel

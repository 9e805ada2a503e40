/*
 * Carries out the stored TASKSCHEDULERITEM items in two passes. ProcessTaskItems handles CREATE
 * and DELETE items, and ProcessRunTaskItems handles RUN items. Each pass first checks that the
 * Task Scheduler is usable and skips items whose AppliesTo code excludes the current user. Each
 * item is then worked under the identity its NaDoWhere code picks. Each worked item's Created flag
 * records whether its action succeeded. The UNINSTALL kinds are only counted out here.
 */
#include "install/tasks/task_passes.h"

#include <algorithm>

#include "common/paths.h"
#include "core/impersonation.h"
#include "core/log_writer.h"
#include "install/tasks/scheduled_tasks.h"
#include "install/tasks/task_items.h"

namespace qel {

namespace {

// Compared with the OS major version; an older OS gets only a log line.
constexpr int kFirstTaskSchedulerOs = 6;

// The Task Scheduler is there to use; logged when it is not.
bool SchedulerReady(SetupContext& ctx) {
  if (ctx.state.OsMajor < kFirstTaskSchedulerOs) {
    WriteLogLine(ctx, u" - Task Scheduler 2.0 service is not available on your OS.");
    return false;
  }
  if (!IsTaskSchedulerAvailable(ctx)) {
    WriteLogLine(ctx, u" - ERROR: Task scheduler service expected on your OS, but is either not running or not "
                      u"available.");
    return false;
  }
  return true;
}

// Each call runs KindOf again on the item's stored kind text.
bool IsKind(const TaskSchedulerItem& item, std::initializer_list<TaskItemKind> kinds) {
  return std::find(kinds.begin(), kinds.end(), KindOf(item)) != kinds.end();
}

// An administrator installing for a standard user works on the item under
// that user's identity unless NADOWHERE: says the administrator's.
void InItemsContext(SetupContext& ctx, const TaskSchedulerItem& item, const std::function<void()>& work) {
  // NaDoWhere code 1 is the only one that keeps Setup's own identity; codes 0 and 2 both run
  // through AsLoggedOnUser.
  if (item.NaDoWhere == 1) return work();
  AsLoggedOnUser(ctx, work);
}

// A program that standard users could replace would run with the task's rights.
void WarnOfWritableProgramFolder(SetupContext& ctx, const TaskCreateRequest& r) {
  // Only program actions (type 0) with a program path are checked; message and e-mail actions run
  // no file.
  if (r.ActionType != 0 || r.ActionExe.empty()) return;
  ustring folder = FolderOf(r.ActionExe);
  if (folder.empty() || !ctx.os.files.StandardUsersCanWrite(folder)) return;
  WriteLogLine(ctx, u" - WARNING: The task " + r.TaskName + u" runs " + r.ActionExe +
                        u" from a folder standard users can write: any of them could replace the program it runs");
}

// Reads a CREATE or DELETE item and logs its key lines (a password masked).
bool ReadLoggedItem(SetupContext& ctx, TaskSchedulerItem& item, int number, const ustring& kind,
                    TaskRequests& requests) {
  // The item text is logged whether or not it was read, so a failed item can be seen in the log.
  // Created is reset before any action, so a failed read leaves it false.
  WriteLogLine(ctx, u" - Reading " + kind + u" Task info");
  bool read = ParseTaskItem(ctx, item, requests);
  WriteLogLine(ctx, u" - BEGIN TASK INFO");
  WriteLogPlain(ctx, TaskTextForLog(item.Text));
  WriteLogLine(ctx, u" - END TASK INFO");
  WriteLogEmptyLine(ctx);
  item.Created = false;
  if (!read) WriteLogLine(ctx, u" - ERROR: Reading " + kind + u" Task info (TaskSchedulerBlock:" + ToText(number) + u")");
  return read;
}

void CreateItem(SetupContext& ctx, TaskSchedulerItem& item, int number) {
  TaskRequests requests;
  if (!ReadLoggedItem(ctx, item, number, u"CREATE", requests)) return;
  const ustring& name = requests.create.TaskName;
  WarnOfWritableProgramFolder(ctx, requests.create);
  WriteLogLine(ctx, u" - Creating Task (Name: " + name + u")");
  // Created becomes true only on full success; a partly created task leaves it false.
  switch (CreateScheduledTask(ctx, requests.create)) {
    case kTaskCreated:
      item.Created = true;
      WriteLogLine(ctx, u" - Success Creating Task (Name: " + name + u")");
      break;
    case kTaskCreatedPartly:
      WriteLogLine(ctx, u" - ERROR: (Partial) Creating Task (Name: " + name +
                            u").  The task was seemingly created, but may not be as expected - one or more settings "
                            u"used did not work correctly. If you are the developer, please double-check the format "
                            u"of all of your settings as there is likely a mistake.");
      break;
    default: WriteLogLine(ctx, u" - ERROR: Creating Task (Name: " + name + u").  Task not created."); break;
  }
}

void DeleteItem(SetupContext& ctx, TaskSchedulerItem& item, int number) {
  TaskRequests requests;
  if (!ReadLoggedItem(ctx, item, number, u"DELETE", requests)) return;
  const ustring& name = requests.remove.TaskName;
  WriteLogLine(ctx, u" - Deleting Task (Name: " + name + u")");
  // For a DELETE item, Created holds whether the deletion succeeded.
  item.Created = DeleteScheduledTask(ctx, requests.remove);
  WriteLogLine(ctx, item.Created ? u" - Success Deleting Task (Name: " + name + u")"
                                 : u" - ERROR: Deleting Task (Name: " + name +
                                       u"). The task was either not found or could not be deleted.");
}

void RunItem(SetupContext& ctx, TaskSchedulerItem& item, int number) {
  TaskRequests requests;
  // Unlike CREATE and DELETE, a RUN item's key lines are not written to the log.
  WriteLogLine(ctx, u" - Reading RUN Task info");
  item.Created = false;
  if (!ParseTaskItem(ctx, item, requests)) {
    WriteLogLine(ctx, u" - ERROR: Reading RUN Task (TaskSchedulerBlock:" + ToText(number) + u")");
    return;
  }
  const ustring& name = requests.run.TaskName;
  WriteLogLine(ctx, u" - Running Task (Name: " + name + u")");
  item.Created = RunScheduledTask(ctx, requests.run);
  WriteLogLine(ctx, item.Created ? u" - Success Running Task (Name: " + name + u")"
                                 : u" - ERROR: Running Task (Name: " + name +
                                       u"). The task was either not found or else could not be run right now.");
}

}  // namespace

bool TaskItemApplies(const SetupState& s, const TaskSchedulerItem& item) {
  // AppliesTo 1 excludes non-administrators, and 2 excludes administrators. Code 0, or any other
  // value, applies to everyone.
  return !(item.AppliesTo == 1 && !s.IsAdmin) && !(item.AppliesTo == 2 && s.IsAdmin);
}

void ProcessTaskItems(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.TaskSchedulerItems.empty() || !SchedulerReady(ctx)) return;
  // The logged total counts only CREATE and DELETE items that apply. Example: with 5 items, 1
  // excluded and 2 of RUN or UNINSTALL kinds, the total is 2.
  int skipped = 0, later = 0;
  for (const TaskSchedulerItem& item : s.TaskSchedulerItems) {
    if (!TaskItemApplies(s, item)) ++skipped;
    else if (IsKind(item, {TaskItemKind::Run, TaskItemKind::UninstallCreate, TaskItemKind::UninstallDelete,
                           TaskItemKind::UninstallRun}))
      ++later;
  }
  WriteLogLine(ctx, u" - Total number of tasks to process: " +
                        ToText(int(s.TaskSchedulerItems.size()) - skipped - later));
  for (size_t i = 0; i < s.TaskSchedulerItems.size(); ++i) {
    TaskSchedulerItem& item = s.TaskSchedulerItems[i];
    if (!TaskItemApplies(s, item)) continue;
    // The 1-based position in TaskSchedulerItems names the block in error lines.
    int number = int(i + 1);
    // At most one of these two tests can hold for an item. Any other kind is passed over in this
    // pass.
    if (KindOf(item) == TaskItemKind::Create) InItemsContext(ctx, item, [&] { CreateItem(ctx, item, number); });
    if (KindOf(item) == TaskItemKind::Delete) InItemsContext(ctx, item, [&] { DeleteItem(ctx, item, number); });
  }
}

void ProcessRunTaskItems(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.TaskSchedulerItems.empty() || !SchedulerReady(ctx)) return;
  // Counting and processing use the same test, so the logged total matches the items worked.
  auto isRun = [&](const TaskSchedulerItem& item) {
    return TaskItemApplies(s, item) && KindOf(item) == TaskItemKind::Run;
  };
  WriteLogLine(ctx, u" - Total number of tasks to process: " +
                        ToText(std::count_if(s.TaskSchedulerItems.begin(), s.TaskSchedulerItems.end(), isRun)));
  for (size_t i = 0; i < s.TaskSchedulerItems.size(); ++i) {
    TaskSchedulerItem& item = s.TaskSchedulerItems[i];
    if (isRun(item)) InItemsContext(ctx, item, [&] { RunItem(ctx, item, int(i + 1)); });
  }
}

}  // namespace qel

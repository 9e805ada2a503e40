#pragma once
// The TASKSCHEDULERITEM blocks of the definition and the key lines of one
// item, read into the request of its kind:
//   TASKSCHEDULERITEM:CREATE
//   TaskName:Nightly check
//   TriggerType:TASK_TRIGGER_DAILY
//   ...
//   /TASKSCHEDULERITEM
#include <cstdint>

#include "core/setup_context.h"

namespace qel {

enum class TaskItemKind { Create, Delete, Run, UninstallCreate, UninstallDelete, UninstallRun, Unknown };

TaskItemKind KindOf(const TaskSchedulerItem& item);

// What a CREATE item asks for, one field per key (the Task Scheduler
// property each one sets is named where the task is built).
struct TaskCreateRequest {
  ustring TaskName, TaskDesc, TaskFolder, TaskAuthor;
  int32_t ActionType = 0;  // 0 program, 6 e-mail, 7 message
  ustring ActionExe, ActionExeArgs, ActionExeWorkingDirectory;
  ustring ActionShowMsgText, ActionShowMsgTitle;
  ustring ActionEmailServer, ActionEmailFrom, ActionEmailReplyTo, ActionEmailTo, ActionEmailSubject,
      ActionEmailBody, ActionEmailAttachment;
  int32_t LogonType = 0;
  ustring GroupId, UserId, Password;
  bool Hidden = false, RunElevated = false, RunElevatedCreateAnyway = false, WakeToRun = false;
  ustring DeleteExpiredTaskAfter;
  int32_t Priority = 0;
  ustring ExecutionTimeLimit;
  bool BlockHardTerminate = false, NoBatteryStart = false, StopIfGoingOnBattery = false;
  bool StartWhenAvailable = false, RunOnlyIfIdle = false;
  ustring IdleDuration, IdleWaitTimeout;
  bool StopOnIdleEnd = false, RestartOnIdle = false;
  int32_t MultipleInstances = 2, RestartCount = 0;
  ustring RestartInterval;
  bool RunOnlyIfNetworkAvail = false;
  ustring NetworkName, NetworkId;
  int32_t TriggerType = -1;  // none
  ustring TriggerStartTime, TriggerStopTime;  // converted (task_time.h)
  ustring TriggerRepeatInterval, TriggerRepeatDuration;
  bool TriggerRepeatStopAtDurationEnd = false;
  int32_t TriggerDaysInterval = 0, TriggerWeeksInterval = 0;
  int32_t TriggerDaysOfWeek = 0, TriggerDaysOfMonth = 0, TriggerMonthsOfYear = 0, TriggerWeeksOfMonth = 0;
  bool TriggerRunOnLastDayOfMonth = false, TriggerRunOnLastWeekOfMonth = false;
  ustring TriggerDelay, TriggerUserId;
  int32_t TriggerStateChange = 0;
};

struct TaskRunRequest {
  ustring TaskName, TaskFolder = u"\\", Parameters;
  int32_t SessionId = -99;  // -1: the active console session
  int32_t ExtraFlags = 0;
  ustring UserAccount;
};

struct TaskDeleteRequest {
  ustring TaskName, TaskFolder = u"\\";
  bool NoStop = false;
};

struct TaskRequests {
  TaskCreateRequest create;
  TaskRunRequest run;
  TaskDeleteRequest remove;
};

// Reads the block that opens at line `start` (1-based) of DefinitionLines
// into a new item of TaskSchedulerItems and returns its closing line. A
// block whose closing line is not among the 80 lines after its opening
// line (within the section) ends Setup with exit code 2.
int ReadTaskSchedulerBlock(SetupContext& ctx, int start, int sectionEnd);

// Fills the request of the item's kind from its key lines (the UNINSTALL
// kinds read as the kind they carry out). False when a value does not fit
// its key (a flag that is neither True, False nor a number, a number out of
// range) or the kind is unknown.
bool ParseTaskItem(SetupContext& ctx, const TaskSchedulerItem& item, TaskRequests& requests);

// The item's key lines for the log: a password shows as asterisks.
ustring TaskTextForLog(const ustring& text);

// The item's key lines (without the empty first one) for a file the
// uninstaller reads: a password line is left out.
std::vector<ustring> TaskLinesForFile(const ustring& text);

}  // namespace qel

/*
 * Turns each TASKSCHEDULERITEM block of the definition into a TaskSchedulerItem, then turns an
 * item's "KEY:value" lines into the create, run or delete request its kind calls for.
 * ReadTaskSchedulerBlock runs first, while the definition is read: it stores the raw text and the
 * APPLIESTO/NADOWHERE codes. ParseTaskItem runs later, on that stored text. Its values go through
 * name tables, flag and number readers and member-pointer key tables. TaskTextForLog and
 * TaskLinesForFile give the same stored text back for the log and for the uninstaller's file, with
 * the password hidden or dropped.
 */
#include "install/tasks/task_items.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "definition/definition_errors.h"
#include "install/tasks/task_time.h"

namespace qel {

namespace {

// The closing line must be one of the 80 lines after the opening one.
constexpr int kMaxBlockLines = 80;

// ---- Names that stand for numbers --------------------------------------------

struct Name {
  const char16_t* name;
  int32_t number;
};

// The Task Scheduler's enumerations and the day, month and week masks.
constexpr Name kCreateNames[] = {
    {u"TASK_LOGON_NONE", 0}, {u"TASK_LOGON_PASSWORD", 1}, {u"TASK_LOGON_S4U", 2},
    {u"TASK_LOGON_INTERACTIVE_TOKEN", 3}, {u"TASK_LOGON_GROUP", 4}, {u"TASK_LOGON_SERVICE_ACCOUNT", 5},
    {u"TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD", 6}, {u"TASK_RUNLEVEL_HIGHEST", 1},
    {u"TASK_ACTION_EXEC", 0}, {u"TASK_ACTION_COM_HANDLER", 5}, {u"TASK_ACTION_SEND_EMAIL", 6},
    {u"TASK_ACTION_SHOW_MESSAGE", 7}, {u"TASK_TRIGGER_EVENT", 0}, {u"TASK_TRIGGER_TIME", 1},
    {u"TASK_TRIGGER_DAILY", 2}, {u"TASK_TRIGGER_WEEKLY", 3}, {u"TASK_TRIGGER_MONTHLY", 4},
    {u"TASK_TRIGGER_MONTHLYDOW", 5}, {u"TASK_TRIGGER_IDLE", 6}, {u"TASK_TRIGGER_REGISTRATION", 7},
    {u"TASK_TRIGGER_BOOT", 8}, {u"TASK_TRIGGER_LOGON", 9}, {u"TASK_TRIGGER_SESSION_STATE_CHANGE", 11},
    {u"TASK_CONSOLE_CONNECT", 1}, {u"TASK_CONSOLE_DISCONNECT", 2}, {u"TASK_REMOTE_CONNECT", 3},
    {u"TASK_REMOTE_DISCONNECT", 4}, {u"TASK_SESSION_LOCK", 7}, {u"TASK_SESSION_UNLOCK", 8},
    {u"TASK_COMPATIBILITY_V1", 1}, {u"TASK_COMPATIBILITY_V2", 2}, {u"TASK_CREATE_OR_UPDATE", 6},
    {u"THREAD_PRIORITY_UPPERNORMAL", 4}, {u"THREAD_PRIORITY_NORMAL", 5}, {u"THREAD_PRIORITY_BELOW_NORMAL", 7},
    {u"SUNDAY", 1}, {u"MONDAY", 2}, {u"TUESDAY", 4}, {u"WEDNESDAY", 8}, {u"THURSDAY", 16}, {u"FRIDAY", 32},
    {u"SATURDAY", 64}, {u"JANUARY", 1}, {u"FEBRUARY", 2}, {u"MARCH", 4}, {u"APRIL", 8}, {u"MAY", 16},
    {u"JUNE", 32}, {u"JULY", 64}, {u"AUGUST", 128}, {u"SEPTEMBER", 256}, {u"OCTOBER", 512},
    {u"NOVEMBER", 1024}, {u"DECEMBER", 2048}, {u"WEEK_1", 1}, {u"WEEK_2", 2}, {u"WEEK_3", 4}, {u"WEEK_4", 8},
};

// The run flags of a RUN item. Only SESSIONID and EXTRAFLAGS read these; EXTRAFLAGS may combine
// several.
constexpr Name kRunFlagNames[] = {
    {u"TASK_RUN_NO_FLAGS", 0}, {u"TASK_RUN_AS_SELF", 1}, {u"TASK_RUN_IGNORE_CONSTRAINTS", 2},
    {u"TASK_RUN_USE_SESSION_ID", 4}, {u"TASK_RUN_USER_SID", 8},
};

// DAY_1 ... DAY_31: 2 to the power (n - 1).
std::optional<int32_t> DayOfMonthName(const ustring& upper) {
  // The size limit of 6 allows at most two digits, so "DAY_123" is rejected before it is read.
  // Example: "DAY_5" gives 1 << 4 = 16, and "DAY_31" gives bit 30.
  if (!upper.starts_with(u"DAY_") || upper.size() > 6) return std::nullopt;
  ustring digits = upper.substr(4);
  if (digits.empty() || digits.find_first_not_of(u"0123456789") != ustring::npos) return std::nullopt;
  int n = int(ReadLeadingNumber(digits));
  if (n < 1 || n > 31) return std::nullopt;
  return int32_t(1u << (n - 1));
}

template <size_t N>
std::optional<int32_t> NumberOfName(const Name (&names)[N], const ustring& element, bool days) {
  // The element is trimmed and uppercased first, so " monday" matches MONDAY. DAY_n is tried only
  // for the days-of-month key, after the table.
  ustring upper = ToUpper(Trim(element));
  for (const Name& n : names)
    if (upper == n.name) return n.number;
  return days ? DayOfMonthName(upper) : std::nullopt;
}

// ---- Reading values ------------------------------------------------------------

// The leading number of the text (0 without one); nullopt outside 32 bits.
std::optional<int32_t> ReadNumber(const ustring& text) {
  // The negated range test also rejects a NaN. Fractions are cut toward zero, so "3.9" gives 3 and
  // "-2.5" gives -2.
  double n = std::trunc(ReadLeadingNumber(text));
  if (!(n >= double(INT32_MIN) && n <= double(INT32_MAX))) return std::nullopt;
  return int32_t(n);
}

// True or False in any case, or a number (0 is false).
std::optional<bool> ReadFlag(const ustring& text) {
  ustring value = Trim(text);
  if (EqualsNoCase(value, u"TRUE")) return true;
  if (EqualsNoCase(value, u"FALSE")) return false;
  // A sign must be followed by a digit. Without this check, text such as "yes" would read as the
  // number 0 and pass as false instead of being rejected. Example: "+5" gives true, "0" gives
  // false.
  size_t digit = value.starts_with(u'-') || value.starts_with(u'+') ? 1 : 0;
  if (value.size() <= digit || value[digit] < u'0' || value[digit] > u'9') return std::nullopt;
  std::optional<int32_t> n = ReadNumber(value);
  if (!n) return std::nullopt;
  return *n != 0;
}

// A number key's value: a name of `names` or a number; for the list keys
// several comma-separated elements, combined bit by bit.
template <size_t N>
std::optional<int32_t> ReadNumberValue(const Name (&names)[N], const ustring& value, bool list, bool days) {
  // Each element may be a name or a number, mixed freely. Example: "MONDAY, FRIDAY" gives 2 | 32 =
  // 34, and "MONDAY,64" gives 66. A single unreadable element fails the whole value.
  std::vector<ustring> elements = list ? Split(value, u',') : std::vector<ustring>{value};
  int32_t combined = 0;
  for (const ustring& element : elements) {
    std::optional<int32_t> n = NumberOfName(names, element, days);
    if (!n) n = ReadNumber(Trim(element));
    if (!n) return std::nullopt;
    combined |= *n;
  }
  return combined;
}

// ---- The create keys -------------------------------------------------------------

using R = TaskCreateRequest;

// The key tables map an uppercased key to a member of TaskCreateRequest. ApplyCreateKey writes
// through these member pointers, so a new key needs only a table row.
struct TextKey {
  const char16_t* key;
  ustring R::*field;
};
struct FlagKey {
  const char16_t* key;
  bool R::*field;
};
struct NumberKey {
  const char16_t* key;
  int32_t R::*field;
  bool list = false;
};

// Some keys appear twice under different spellings; both rows write the same field.
constexpr TextKey kTextKeys[] = {
    {u"TASKNAME", &R::TaskName}, {u"TASKDESC", &R::TaskDesc}, {u"TASKFOLDER", &R::TaskFolder},
    {u"TASKAUTHOR", &R::TaskAuthor}, {u"ACTIONEXE", &R::ActionExe}, {u"ACTIONEXEARGS", &R::ActionExeArgs},
    {u"ACTIONEXEWORKINGDIRECTORY", &R::ActionExeWorkingDirectory}, {u"ACTIONSHOWMSGTEXT", &R::ActionShowMsgText},
    {u"ACTIONSHOWMSGTITLE", &R::ActionShowMsgTitle}, {u"ACTIONEMAILSERVER", &R::ActionEmailServer},
    {u"ACTIONEMAILFROM", &R::ActionEmailFrom}, {u"ACTIONEMAILREPLYTO", &R::ActionEmailReplyTo},
    {u"ACTIONEMAILTO", &R::ActionEmailTo}, {u"ACTIONEMAILSUBJECT", &R::ActionEmailSubject},
    {u"ACTIONEMAILBODY", &R::ActionEmailBody}, {u"ACTIONEMAILATTACHMENT", &R::ActionEmailAttachment},
    {u"ACTIONEMAILATTACHMENT(0)", &R::ActionEmailAttachment}, {u"GROUPID", &R::GroupId}, {u"USERID", &R::UserId},
    {u"PW", &R::Password}, {u"DELETEEXPIREDTASKAFTER", &R::DeleteExpiredTaskAfter},
    {u"DELETXPIREDTASKAFTER", &R::DeleteExpiredTaskAfter}, {u"EXECUTIONTIMELIMIT", &R::ExecutionTimeLimit},
    {u"IDLEDURATION", &R::IdleDuration}, {u"IDLEWAITTIMEOUT", &R::IdleWaitTimeout},
    {u"RESTARTINTERVAL", &R::RestartInterval}, {u"NETWORKNAME", &R::NetworkName}, {u"NETWORKID", &R::NetworkId},
    {u"TRIGGERREPEATINTERVAL", &R::TriggerRepeatInterval}, {u"TRIGGERREPEATDURATION", &R::TriggerRepeatDuration},
    {u"TRIGGERDELAY", &R::TriggerDelay}, {u"TRIGGERUSERID", &R::TriggerUserId},
};

constexpr FlagKey kFlagKeys[] = {
    {u"HIDDEN", &R::Hidden}, {u"RUNELEVATED", &R::RunElevated},
    {u"RUNELEVATEDCREATEANYWAY", &R::RunElevatedCreateAnyway}, {u"WAKETORUN", &R::WakeToRun},
    {u"BLOCKHARDTERMINATE", &R::BlockHardTerminate}, {u"NOBATTERYSTART", &R::NoBatteryStart},
    {u"STOPIFGOINGONBATTERY", &R::StopIfGoingOnBattery}, {u"STARTWHENAVAILABLE", &R::StartWhenAvailable},
    {u"RUNONLYIFIDLE", &R::RunOnlyIfIdle}, {u"STOPONIDLEEND", &R::StopOnIdleEnd},
    {u"RESTARTONIDLE", &R::RestartOnIdle}, {u"RUNONLYIFNETWORKAVAIL", &R::RunOnlyIfNetworkAvail},
    {u"TRIGGERREPEATSTOPATDURATIONEND", &R::TriggerRepeatStopAtDurationEnd},
    {u"TRIGGERRUNONLASTDAYOFMONTH", &R::TriggerRunOnLastDayOfMonth},
    {u"TRIGGERRUNONLASTWEEKOFMONTH", &R::TriggerRunOnLastWeekOfMonth},
};

// The entries with true as the third value are list keys, whose comma-separated elements are OR-ed
// together.
constexpr NumberKey kNumberKeys[] = {
    {u"ACTIONTYPE", &R::ActionType}, {u"LOGONTYPE", &R::LogonType}, {u"PRIORITY", &R::Priority},
    {u"MULTIPLEINSTANCES", &R::MultipleInstances}, {u"RESTARTCOUNT", &R::RestartCount},
    {u"TRIGGERTYPE", &R::TriggerType}, {u"TRIGGERDAYSINTERVAL", &R::TriggerDaysInterval},
    {u"TRIGGERWEEKSINTERVAL", &R::TriggerWeeksInterval}, {u"TRIGGERDAYSOFWEEK", &R::TriggerDaysOfWeek, true},
    {u"TRIGGERDAYSOFMONTH", &R::TriggerDaysOfMonth, true}, {u"TRIGGERMONTHSOFYEAR", &R::TriggerMonthsOfYear, true},
    {u"TRIGGERWEEKSOFMONTH", &R::TriggerWeeksOfMonth, true}, {u"TRIGGERSTATECHANGE", &R::TriggerStateChange},
};

// Values whose double quotes are dropped: names and paths written quoted.
bool DropsQuotes(const ustring& key) {
  // Only these keys lose their double quotes, so a quoted name or path such as "C:\My Tools\x.exe"
  // arrives unquoted. Quotes in any other value, such as ACTIONEXEARGS, are kept.
  for (const char16_t* k : {u"TASKNAME", u"TASKFOLDER", u"ACTIONEXE", u"ACTIONEXEWORKINGDIRECTORY",
                            u"ACTIONEMAILATTACHMENT", u"ACTIONEMAILATTACHMENT(0)", u"GROUPID", u"USERID"})
    if (key == k) return true;
  return false;
}

// "CURRENT USER" is the account the task is made for: the logged-on user
// while Setup works under that user's identity, else Setup's own.
ustring ResolveAccount(const SetupState& s, const ustring& value) {
  if (!EqualsNoCase(value, u"CURRENT USER")) return value;
  return s.ImpersonationActive ? s.LoggedOnUser : s.ProcessUserAccount;
}

// Returns false only when a flag or number value can't be read. The field then keeps its default.
// Text keys always succeed.
bool ApplyCreateKey(const SetupState& s, const LocalTime& now, TaskCreateRequest& r, const ustring& key,
                    const ustring& value) {
  // Start and stop times are converted against the current local time that ParseTaskItem takes
  // once for the whole item.
  if (key == u"TRIGGERSTARTTIME" || key == u"TRIGGERSTOPTIME") {
    (key == u"TRIGGERSTARTTIME" ? r.TriggerStartTime : r.TriggerStopTime) = ConvertTaskTime(value, now);
    return true;
  }
  for (const TextKey& k : kTextKeys)
    if (key == k.key) {
      // Only the two account keys resolve "CURRENT USER"; any other value is stored as written.
      bool account = key == u"USERID" || key == u"TRIGGERUSERID";
      r.*k.field = account ? ResolveAccount(s, value) : value;
      return true;
    }
  for (const FlagKey& k : kFlagKeys)
    if (key == k.key) {
      std::optional<bool> flag = ReadFlag(value);
      if (flag) r.*k.field = *flag;
      return flag.has_value();
    }
  for (const NumberKey& k : kNumberKeys)
    if (key == k.key) {
      // Only TRIGGERDAYSOFMONTH may use DAY_n names.
      std::optional<int32_t> n = ReadNumberValue(kCreateNames, value, k.list, key == u"TRIGGERDAYSOFMONTH");
      if (n) r.*k.field = *n;
      return n.has_value();
    }
  // An unknown key is ignored and does not fail the item.
  return true;  // a key this kind does not know
}

// SESSIONID takes a single value, while EXTRAFLAGS takes a comma list of run-flag names or
// numbers. Unknown keys are ignored.
bool ApplyRunKey(TaskRunRequest& r, const ustring& key, const ustring& value) {
  if (key == u"TASKNAME") r.TaskName = value;
  else if (key == u"TASKFOLDER") r.TaskFolder = value;
  else if (key == u"EXEPARAMS") r.Parameters = value;
  else if (key == u"USERACCT") r.UserAccount = value;
  else if (key == u"SESSIONID" || key == u"EXTRAFLAGS") {
    std::optional<int32_t> n = ReadNumberValue(kRunFlagNames, value, key == u"EXTRAFLAGS", false);
    if (!n) return false;
    (key == u"SESSIONID" ? r.SessionId : r.ExtraFlags) = *n;
  }
  return true;
}

// Only NOSTOP can fail, when its value is not a readable flag.
bool ApplyDeleteKey(TaskDeleteRequest& r, const ustring& key, const ustring& value) {
  if (key == u"TASKNAME") r.TaskName = value;
  else if (key == u"TASKFOLDER") r.TaskFolder = value;
  else if (key == u"NOSTOP") {
    std::optional<bool> flag = ReadFlag(value);
    if (!flag) return false;
    r.NoStop = *flag;
  }
  return true;
}

// "KEY:value" of a key line; nullopt for a line without a colon.
std::optional<std::pair<ustring, ustring>> SplitKeyLine(const ustring& line) {
  // The split is at the first colon only, so values such as "12:00" or "C:\Tools" keep their own
  // colons.
  size_t colon = line.find(u':');
  if (colon == ustring::npos) return std::nullopt;
  return std::pair{ToUpper(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1))};
}

std::vector<ustring> ItemLines(const ustring& text) {
  std::vector<ustring> lines;
  // CRLF is normalised to LF first. Lines are trimmed and blank lines dropped, so the leading
  // empty line of Text disappears.
  for (const ustring& line : Split(ReplaceAll(text, u"\r\n", u"\n"), u'\n'))
    if (!Trim(line).empty()) lines.push_back(Trim(line));
  return lines;
}

bool IsPasswordLine(const ustring& line) {
  std::optional<std::pair<ustring, ustring>> kv = SplitKeyLine(line);
  return kv && kv->first == u"PW";
}

// APPLIESTO: and NADOWHERE: values, tested in order, a later match
// overriding an earlier one (and the value a line before gave).
int16_t ReadAppliesTo(const ustring& upper, int16_t code) {
  // Codes: 0 for all users, 1 for administrators only, 2 for non-administrators only. "NONADMIN"
  // contains "ADMIN", hence the code != 2 test. Examples: "NONADMIN" gives 2, "ADMIN" gives 1,
  // "10" gives 0 and then 1.
  auto has = [&](const char16_t* part) { return upper.find(part) != ustring::npos; };
  if (has(u"ALL") || has(u"0")) code = 0;
  if (has(u"NONADMIN") || has(u"NON-ADMIN") || has(u"2")) code = 2;
  if (has(u"ADMIN") && code != 2) code = 1;
  if (has(u"1")) code = 1;
  return code;
}

int16_t ReadNaDoWhere(const ustring& upper, int16_t code) {
  auto has = [&](const char16_t* part) { return upper.find(part) != ustring::npos; };
  if (has(u"NONADMIN") || has(u"NON-ADMIN") || has(u"2")) code = 2;
  // Code 1 needs the value to begin with ADMIN, so "NONADMIN" stays 2.
  if (upper.starts_with(u"ADMIN") || has(u"1")) code = 1;
  return code;
}

}  // namespace

TaskItemKind KindOf(const TaskSchedulerItem& item) {
  ustring kind = ToUpper(item.Kind);
  // An opening line that names no kind counts as CREATE.
  if (kind.empty() || kind == u"CREATE") return TaskItemKind::Create;
  if (kind == u"DELETE") return TaskItemKind::Delete;
  if (kind == u"RUN") return TaskItemKind::Run;
  if (kind == u"UNINSTALLCREATE") return TaskItemKind::UninstallCreate;
  if (kind == u"UNINSTALLDELETE") return TaskItemKind::UninstallDelete;
  if (kind == u"UNINSTALLRUN") return TaskItemKind::UninstallRun;
  return TaskItemKind::Unknown;
}

int ReadTaskSchedulerBlock(SetupContext& ctx, int start, int sectionEnd) {
  SetupState& s = ctx.state;
  const auto& lines = s.DefinitionLines;
  TaskSchedulerItem item;
  item.DefinitionLine = start;
  // Lines are 1-based, hence the - 1. The kind is whatever follows the 18 characters of
  // "TASKSCHEDULERITEM:", in the case it was written.
  ustring opening = Trim(lines[size_t(start - 1)]);
  item.Kind = opening.substr(FindNoCase(opening, u"TASKSCHEDULERITEM:") + 18);
  // The search stops at the earliest of three limits: the line before the section's end, 80 lines
  // past the opening, or the last definition line.
  int last = std::min({sectionEnd - 1, start + kMaxBlockLines, int(lines.size())});
  for (int i = start + 1; i <= last; ++i) {
    ustring line = Trim(lines[size_t(i - 1)]);
    ustring upper = ToUpper(line);
    // The closing marker is found anywhere in the line and in any case. The item is stored only
    // when its closing line is found.
    if (upper.find(u"/TASKSCHEDULERITEM") != ustring::npos) {
      s.TaskSchedulerItems.push_back(std::move(item));
      return i;
    }
    // Each line is prefixed with CRLF, so Text starts with a line break and has none at its end.
    item.Text += u"\r\n" + line;
    // These codes are taken from any line containing the marker. A later line can override an
    // earlier one because the current code is passed in.
    if (size_t at = upper.find(u"APPLIESTO:"); at != ustring::npos) 
      item.AppliesTo = ReadAppliesTo(upper.substr(at + 10), item.AppliesTo);
    if (size_t at = upper.find(u"NADOWHERE:"); at != ustring::npos) 
      item.NaDoWhere = ReadNaDoWhere(upper.substr(at + 10), item.NaDoWhere);
  }
  DefinitionErrorBox(u"QELSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the <MISCELLANEOUS> "
                     u"section.");
}

bool ParseTaskItem(SetupContext& ctx, const TaskSchedulerItem& item, TaskRequests& requests) {
  const SetupState& s = ctx.state;
  // The requests are reset so that nothing is left from an item parsed before.
  requests = TaskRequests{};
  TaskItemKind kind = KindOf(item);
  if (kind == TaskItemKind::Unknown) return false;
  const LocalTime now = ctx.os.system.LocalNow();
  bool ok = true;
  for (const ustring& line : ItemLines(item.Text)) {
    std::optional<std::pair<ustring, ustring>> kv = SplitKeyLine(line);
    if (!kv) continue;
    auto& [key, value] = *kv;
    // The empty check comes after quote removal, so `TaskName:""` also leaves the default.
    if (DropsQuotes(key)) std::erase(value, u'"');
    if (value.empty()) continue;
    switch (kind) {
      case TaskItemKind::Run:
      // The call comes before && ok so that every line is still applied after an earlier failure.
      // The UNINSTALL kinds share their base kind's keys, and default covers CREATE and
      // UNINSTALLCREATE.
      case TaskItemKind::UninstallRun: ok = ApplyRunKey(requests.run, key, value) && ok; break;
      case TaskItemKind::Delete:
      case TaskItemKind::UninstallDelete: ok = ApplyDeleteKey(requests.remove, key, value) && ok; break;
      default: ok = ApplyCreateKey(s, now, requests.create, key, value) && ok; break;
    }
  }
  return ok;
}

ustring TaskTextForLog(const ustring& text) {
  ustring out;
  for (const ustring& line : Split(ReplaceAll(text, u"\r\n", u"\n"), u'\n')) {
    ustring shown = line;
    // The key is kept as written, up to and including the colon; only the value is replaced.
    if (IsPasswordLine(line)) shown = line.substr(0, line.find(u':') + 1) + u"********";
    out += shown + u"\r\n";
  }
  // The text begins with a line break and ends without one.
  out.resize(out.size() - 2);
  return out;
}

std::vector<ustring> TaskLinesForFile(const ustring& text) {
  std::vector<ustring> lines = ItemLines(text);
  // IsPasswordLine checks the key, so a "PW:" line is dropped whatever its value.
  std::erase_if(lines, IsPasswordLine);
  return lines;
}

}  // namespace qel

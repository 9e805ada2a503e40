// The Task Scheduler 2.0 object model ("Schedule.Service"). The service,
// folders and definitions are reached through their interfaces; the trigger
// and action kinds this SDK's header does not declare (weekly, monthly,
// boot, logon, session, e-mail and message) are set by name through their
// automation interface, which every object of the model has.
#include "platform/win32/windows_api.h"

#include <oleauto.h>
#include <taskschd.h>

#include <string>

#include "platform/win32/com.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {

namespace {

// A BSTR owned for one call.
class Bstr {
 public:
  // SysAllocStringLen takes the length from the string, so embedded nulls survive. A temporary
  // Bstr passed to a put_ call lives until the end of that full expression, so the BSTR is freed
  // right after the call returns.
  explicit Bstr(const ustring& s) : b_(SysAllocStringLen(W(s), UINT(s.size()))) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }

 private:
  BSTR b_;
};

// A VARIANT owned for one call: empty, a text or a number.
class Variant {
 public:
  // An empty VARIANT (VT_EMPTY) is what the calls below pass when an optional argument is left
  // out.
  Variant() { VariantInit(&v_); }
  // Delegates to the default constructor first, so v_ is initialized before its type and text are
  // filled in.
  explicit Variant(const ustring& s) : Variant() {
    v_.vt = VT_BSTR;
    v_.bstrVal = SysAllocStringLen(W(s), UINT(s.size()));
  }
  // A missing text becomes an empty VARIANT rather than an empty string, so the callee sees the
  // argument as omitted.
  static Variant Optional(const std::optional<ustring>& s) { return s ? Variant(*s) : Variant(); }
  static Variant Number(LONG n) {
    Variant v;
    v.v_.vt = VT_I4;
    v.v_.lVal = n;
    return v;
  }
  static Variant Flag(bool b) {
    Variant v;
    v.v_.vt = VT_BOOL;
    v.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }
  // VariantClear frees whatever the VARIANT owns: the BSTR of a text, or the SAFEARRAY that
  // Attachments hands over.
  ~Variant() { VariantClear(&v_); }
  // The move takes the contents and re-initializes the source, so exactly one object clears them.
  // The static factories return through it, and Setter::Put takes its value by move.
  Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  // Returns a bitwise copy that shares this object's BSTR or array. This object must therefore
  // outlive the call that receives the copy, and the copy must not be cleared separately.
  operator VARIANT() const { return v_; }
  VARIANT* get() { return &v_; }

 private:
  VARIANT v_;
};

// Maps bool onto VARIANT_BOOL, where true is VARIANT_TRUE (-1), not 1.
VARIANT_BOOL Vb(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// Takes ownership of `b` and always frees it. A null BSTR yields an empty string. The length comes
// from SysStringLen, not from a terminator scan.
ustring TakeBstr(BSTR b) {
  ustring s = b ? U(b, SysStringLen(b)) : ustring();
  SysFreeString(b);
  return s;
}

// Sets properties one by one, noting by name the ones refused.
class Setter {
 public:
  // Keeps a reference to the caller's vector, so it must not outlive it. In RegisterTask the
  // vector is the result's refusedProperties.
  explicit Setter(std::vector<ustring>& refused) : refused_(refused) {}
  // Only failures leave a trace; a success records nothing. The helpers call it with E_FAIL to
  // record a sub-object they could not fetch, and then skip its properties.
  void operator()(HRESULT hr, const char16_t* name) {
    if (FAILED(hr)) refused_.push_back(name);
  }
  // A property put by name through IDispatch.
  void Put(IDispatch* object, const wchar_t* property, Variant value, const char16_t* name) {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(property)};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
      DISPID put = DISPID_PROPERTYPUT;
      // A property put needs its one argument named DISPID_PROPERTYPUT. The fields are the
      // argument array, the named-ID array, the argument count and the named count.
      DISPPARAMS params{value.get(), &put, 1, 1};
      hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
    }
    (*this)(hr, name);
  }

 private:
  std::vector<ustring>& refused_;
};

// Each public scheduler call builds its own Connection. com_ is declared before service_, so COM
// is set up before the service object exists and torn down only after it is released.
class Connection {
 public:
  Connection() {
    CLSID clsid;
    // RPC_E_CHANGED_MODE means the thread already has COM in another apartment model, which still
    // works. Any other failure leaves connected_ false.
    if (FAILED(com_.hr) && com_.hr != RPC_E_CHANGED_MODE) return;
    if (FAILED(CLSIDFromProgID(L"Schedule.Service", &clsid))) return;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskService), service_.void_out()))) return;
    // Four empty arguments connect to the local machine as the current user.
    Variant none;
    connected_ = SUCCEEDED(service_->Connect(none, none, none, none));
  }
  explicit operator bool() const { return connected_; }
  ITaskService* service() const { return service_.get(); }

  // An empty path means the root folder "\".
  bool Folder(const ustring& path, ComPtr<ITaskFolder>& folder) const {
    return connected_ && SUCCEEDED(service_->GetFolder(Bstr(path.empty() ? u"\\" : path), folder.out()));
  }
  bool Task(const ustring& folderPath, const ustring& name, ComPtr<IRegisteredTask>& task) const {
    ComPtr<ITaskFolder> folder;
    // Returns false both when the folder is missing and when the task is not in it.
    return Folder(folderPath, folder) && SUCCEEDED(folder->GetTask(Bstr(name), task.out()));
  }

 private:
  ComScope com_;
  ComPtr<ITaskService> service_;
  bool connected_ = false;
};

// ---- The definition ------------------------------------------------------------

void SetRegistrationInfo(ITaskDefinition* definition, const TaskDefinitionRequest& t, Setter& set) {
  ComPtr<IRegistrationInfo> info;
  // Returning the void result of set records the failure and leaves the function without touching
  // any of the properties below.
  if (FAILED(definition->get_RegistrationInfo(info.out()))) return set(E_FAIL, u"RegistrationInfo");
  set(info->put_Description(Bstr(t.description)), u"RegistrationInfo.Description");
  set(info->put_Author(Bstr(t.author)), u"RegistrationInfo.Author");
}

void SetPrincipal(ITaskDefinition* definition, const TaskPrincipal& p, Setter& set) {
  ComPtr<IPrincipal> principal;
  if (FAILED(definition->get_Principal(principal.out()))) return set(E_FAIL, u"Principal");
  set(principal->put_Id(Bstr(p.id)), u"Principal.Id");
  set(principal->put_DisplayName(Bstr(p.displayName)), u"Principal.DisplayName");
  if (p.groupId) set(principal->put_GroupId(Bstr(*p.groupId)), u"Principal.GroupId");
  if (p.userId) set(principal->put_UserId(Bstr(*p.userId)), u"Principal.UserId");
  set(principal->put_LogonType(TASK_LOGON_TYPE(p.logonType)), u"Principal.LogonType");
  // Only 1 raises the run level. Any other value leaves the definition's default run level
  // untouched.
  if (p.runLevel == 1) set(principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST), u"Principal.RunLevel");
}

// Enabled, AllowDemandStart and Compatibility V2 are always set and ignore the request. Every
// other setting follows `s`, and a refused value does not stop the ones after it.
void SetSettings(ITaskDefinition* definition, const TaskSettings& s, Setter& set) {
  ComPtr<ITaskSettings> settings;
  if (FAILED(definition->get_Settings(settings.out()))) return set(E_FAIL, u"Settings");
  set(settings->put_Enabled(VARIANT_TRUE), u"Settings.Enabled");
  set(settings->put_StartWhenAvailable(Vb(s.startWhenAvailable)), u"Settings.StartWhenAvailable");
  set(settings->put_AllowDemandStart(VARIANT_TRUE), u"Settings.AllowDemandStart");
  set(settings->put_DeleteExpiredTaskAfter(Bstr(s.deleteExpiredTaskAfter)), u"Settings.DeleteExpiredTaskAfter");
  if (s.executionTimeLimit)
    set(settings->put_ExecutionTimeLimit(Bstr(*s.executionTimeLimit)), u"Settings.ExecutionTimeLimit");
  set(settings->put_WakeToRun(Vb(s.wakeToRun)), u"Settings.WakeToRun");
  set(settings->put_Priority(s.priority), u"Settings.Priority");
  set(settings->put_DisallowStartIfOnBatteries(Vb(s.disallowStartIfOnBatteries)),
      u"Settings.DisallowStartIfOnBatteries");
  set(settings->put_StopIfGoingOnBatteries(Vb(s.stopIfGoingOnBatteries)), u"Settings.StopIfGoingOnBatteries");
  set(settings->put_AllowHardTerminate(Vb(s.allowHardTerminate)), u"Settings.AllowHardTerminate");
  set(settings->put_Hidden(Vb(s.hidden)), u"Settings.Hidden");
  set(settings->put_Compatibility(TASK_COMPATIBILITY_V2), u"Settings.Compatibility");
  set(settings->put_RunOnlyIfIdle(Vb(s.runOnlyIfIdle)), u"Settings.RunOnlyIfIdle");
  ComPtr<IIdleSettings> idle;
  // If the idle sub-object cannot be fetched, one name stands for all four idle properties.
  if (SUCCEEDED(settings->get_IdleSettings(idle.out()))) {
    set(idle->put_IdleDuration(Bstr(s.idleDuration)), u"Settings.IdleSettings.IdleDuration");
    set(idle->put_WaitTimeout(Bstr(s.idleWaitTimeout)), u"Settings.IdleSettings.WaitTimeout");
    set(idle->put_StopOnIdleEnd(Vb(s.stopOnIdleEnd)), u"Settings.IdleSettings.StopOnIdleEnd");
    set(idle->put_RestartOnIdle(Vb(s.restartOnIdle)), u"Settings.IdleSettings.RestartOnIdle");
  } else {
    set(E_FAIL, u"Settings.IdleSettings");
  }
  set(settings->put_MultipleInstances(TASK_INSTANCES_POLICY(s.multipleInstances)), u"Settings.MultipleInstances");
  set(settings->put_RestartCount(s.restartCount), u"Settings.RestartCount");
  set(settings->put_RestartInterval(Bstr(s.restartInterval)), u"Settings.RestartInterval");
  set(settings->put_RunOnlyIfNetworkAvailable(Vb(s.runOnlyIfNetworkAvailable)),
      u"Settings.RunOnlyIfNetworkAvailable");
  // The network sub-object is only fetched when an id or a name is given.
  if (!s.networkId && !s.networkName) return;
  ComPtr<INetworkSettings> network;
  if (FAILED(settings->get_NetworkSettings(network.out()))) return set(E_FAIL, u"Settings.NetworkSettings");
  if (s.networkId) set(network->put_Id(Bstr(*s.networkId)), u"Settings.NetworkSettings.Id");
  if (s.networkName) set(network->put_Name(Bstr(*s.networkName)), u"Settings.NetworkSettings.Name");
}

// t.type is cast to the trigger type. If the collection or the creation fails, a single
// "Triggers.Create" entry is recorded and nothing else is set.
void SetTrigger(ITaskDefinition* definition, const TaskTrigger& t, Setter& set) {
  ComPtr<ITriggerCollection> triggers;
  ComPtr<ITrigger> trigger;
  if (FAILED(definition->get_Triggers(triggers.out())) ||
      FAILED(triggers->Create(TASK_TRIGGER_TYPE2(t.type), trigger.out())))
    return set(E_FAIL, u"Triggers.Create");
  if (t.startBoundary) set(trigger->put_StartBoundary(Bstr(*t.startBoundary)), u"Trigger.StartBoundary");
  if (t.endBoundary) set(trigger->put_EndBoundary(Bstr(*t.endBoundary)), u"Trigger.EndBoundary");
  if (t.executionTimeLimit)
    set(trigger->put_ExecutionTimeLimit(Bstr(*t.executionTimeLimit)), u"Trigger.ExecutionTimeLimit");
  // Repetition is only configured when an interval is given. Its duration and its stop flag are
  // then taken from t even if they were never filled in.
  if (t.repetitionInterval) {
    ComPtr<IRepetitionPattern> repetition;
    if (SUCCEEDED(trigger->get_Repetition(repetition.out()))) {
      set(repetition->put_Duration(Bstr(t.repetitionDuration)), u"Trigger.Repetition.Duration");
      set(repetition->put_Interval(Bstr(*t.repetitionInterval)), u"Trigger.Repetition.Interval");
      set(repetition->put_StopAtDurationEnd(Vb(t.repetitionStopAtDurationEnd)),
          u"Trigger.Repetition.StopAtDurationEnd");
    } else {
      set(E_FAIL, u"Trigger.Repetition");
    }
  }
  // The daily trigger through its own interface; the other kinds' properties by name.
  ComPtr<IDailyTrigger> daily;
  // If the query fails, `daily` stays null. The by-name pass below then sets DaysInterval and
  // RandomDelay through IDispatch instead.
  if (t.type == TASK_TRIGGER_DAILY && SUCCEEDED(trigger->QueryInterface(__uuidof(IDailyTrigger), daily.void_out()))) {
    if (t.daysInterval) set(daily->put_DaysInterval(short(*t.daysInterval)), u"Trigger.DaysInterval");
    if (t.randomDelay) set(daily->put_RandomDelay(Bstr(*t.randomDelay)), u"Trigger.RandomDelay");
  }
  // The copy clears the two fields already put through IDailyTrigger, so they are not set a second
  // time by name.
  TaskTrigger byName = t;
  if (daily) {
    byName.daysInterval = std::nullopt;
    byName.randomDelay = std::nullopt;
  }
  // The trigger interface derives from IDispatch, so the same object also takes puts by name.
  IDispatch* kind = trigger.get();
  // Each helper skips an unset optional. A value set on a kind that lacks the property ends up in
  // the refused list.
  auto number = [&](const std::optional<int>& value, const wchar_t* property, const char16_t* name) {
    if (value) set.Put(kind, property, Variant::Number(*value), name);
  };
  auto flag = [&](const std::optional<bool>& value, const wchar_t* property, const char16_t* name) {
    if (value) set.Put(kind, property, Variant::Flag(*value), name);
  };
  auto text = [&](const std::optional<ustring>& value, const wchar_t* property, const char16_t* name) {
    if (value) set.Put(kind, property, Variant(*value), name);
  };
  text(byName.randomDelay, L"RandomDelay", u"Trigger.RandomDelay");
  text(byName.delay, L"Delay", u"Trigger.Delay");
  number(byName.daysInterval, L"DaysInterval", u"Trigger.DaysInterval");
  number(byName.weeksInterval, L"WeeksInterval", u"Trigger.WeeksInterval");
  number(byName.daysOfWeek, L"DaysOfWeek", u"Trigger.DaysOfWeek");
  number(byName.daysOfMonth, L"DaysOfMonth", u"Trigger.DaysOfMonth");
  number(byName.monthsOfYear, L"MonthsOfYear", u"Trigger.MonthsOfYear");
  number(byName.weeksOfMonth, L"WeeksOfMonth", u"Trigger.WeeksOfMonth");
  flag(byName.runOnLastDayOfMonth, L"RunOnLastDayOfMonth", u"Trigger.RunOnLastDayOfMonth");
  flag(byName.runOnLastWeekOfMonth, L"RunOnLastWeekOfMonth", u"Trigger.RunOnLastWeekOfMonth");
  text(byName.userId, L"UserId", u"Trigger.UserId");
  number(byName.stateChange, L"StateChange", u"Trigger.StateChange");
  set(trigger->put_Id(Bstr(t.id)), u"Trigger.Id");
  set(trigger->put_Enabled(VARIANT_TRUE), u"Trigger.Enabled");
}

// A SAFEARRAY of one text per attachment, as the e-mail action takes it.
Variant Attachments(const std::vector<ustring>& files) {
  // On an allocation failure the VARIANT stays empty. An empty list still yields a zero-length
  // array.
  Variant list;
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(files.size()));
  if (!array) return list;
  for (LONG i = 0; i < LONG(files.size()); ++i) {
    Variant file(files[size_t(i)]);
    // Each element is copied into the array, so `file` can clear its own text at the end of the
    // iteration.
    SafeArrayPutElement(array, &i, file.get());
  }
  // The array is handed to `list`, whose destructor frees it with VariantClear.
  list.get()->vt = VT_ARRAY | VT_VARIANT;
  list.get()->parray = array;
  return list;
}

void SetAction(ITaskDefinition* definition, const TaskAction& a, Setter& set) {
  // None leaves the definition without any action.
  if (a.kind == TaskActionKind::None) return;
  ComPtr<IActionCollection> actions;
  ComPtr<IAction> action;
  // Any kind other than Program or Email is created as a message box.
  TASK_ACTION_TYPE type = a.kind == TaskActionKind::Program ? TASK_ACTION_EXEC
                          : a.kind == TaskActionKind::Email ? TASK_ACTION_SEND_EMAIL
                                                            : TASK_ACTION_SHOW_MESSAGE;
  if (FAILED(definition->get_Actions(actions.out())) || FAILED(actions->Create(type, action.out())))
    return set(E_FAIL, u"Actions.Create");
  IDispatch* object = action.get();
  switch (a.kind) {
    case TaskActionKind::Program: {
      ComPtr<IExecAction> exec;
      // A failed query records "Action" and leaves the path, directory and arguments unset.
      if (FAILED(action->QueryInterface(__uuidof(IExecAction), exec.void_out()))) return set(E_FAIL, u"Action");
      set(exec->put_Path(Bstr(a.path)), u"Action.Path");
      if (a.workingDirectory) set(exec->put_WorkingDirectory(Bstr(*a.workingDirectory)), u"Action.WorkingDirectory");
      if (a.arguments) set(exec->put_Arguments(Bstr(*a.arguments)), u"Action.Arguments");
      break;
    }
    case TaskActionKind::Message:
      // Message and e-mail properties go by name. Each Variant is moved into Put and cleared
      // there.
      set.Put(object, L"MessageBody", Variant(a.messageBody), u"Action.MessageBody");
      set.Put(object, L"Title", Variant(a.messageTitle), u"Action.Title");
      break;
    default:
      set.Put(object, L"Server", Variant(a.server), u"Action.Server");
      set.Put(object, L"From", Variant(a.from), u"Action.From");
      set.Put(object, L"ReplyTo", Variant(a.replyTo), u"Action.ReplyTo");
      set.Put(object, L"To", Variant(a.to), u"Action.To");
      set.Put(object, L"Subject", Variant(a.subject), u"Action.Subject");
      set.Put(object, L"Body", Variant(a.body), u"Action.Body");
      // The attachments go as a VARIANT array of texts, one per file.
      set.Put(object, L"Attachments", Attachments(a.attachments), u"Action.Attachments");
      break;
  }
}

// The logon type an exported definition names (its <LogonType> element);
// without one, a service account's task runs as that account, any other
// with the interactive token.
TASK_LOGON_TYPE LogonTypeOf(const ustring& xml) {
  // The search is a plain substring match on the exact element text, so added whitespace inside an
  // element does not match. Each entry ends with the closing tag, so "InteractiveToken" never
  // matches inside "InteractiveTokenOrPassword".
  static const std::pair<const char16_t*, TASK_LOGON_TYPE> kTypes[] = {
      {u"<LogonType>Password</LogonType>", TASK_LOGON_PASSWORD},
      {u"<LogonType>S4U</LogonType>", TASK_LOGON_S4U},
      {u"<LogonType>InteractiveToken</LogonType>", TASK_LOGON_INTERACTIVE_TOKEN},
      {u"<LogonType>Group</LogonType>", TASK_LOGON_GROUP},
      {u"<LogonType>ServiceAccount</LogonType>", TASK_LOGON_SERVICE_ACCOUNT},
      {u"<LogonType>InteractiveTokenOrPassword</LogonType>", TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD},
  };
  for (const auto& [element, type] : kTypes)
    if (xml.find(element) != ustring::npos) return type;
  // This runs only when no LogonType element matched. For example, XML containing
  // "<UserId>S-1-5-18</UserId>" and no LogonType yields TASK_LOGON_SERVICE_ACCOUNT.
  for (const char16_t* service : {u"<UserId>S-1-5-18</UserId>", u"<UserId>S-1-5-19</UserId>", u"<UserId>S-1-5-20</UserId>"})
    if (xml.find(service) != ustring::npos) return TASK_LOGON_SERVICE_ACCOUNT;
  return TASK_LOGON_INTERACTIVE_TOKEN;
}

// The names of a collection's tasks or folders (counted from 1).
template <class Item, class Collection>
std::optional<std::vector<ustring>> NamesIn(const ComPtr<Collection>& collection) {
  LONG count = 0;
  // A null collection or a failed count gives nullopt, while a count of zero gives an empty list.
  if (!collection || FAILED(collection->get_Count(&count))) return std::nullopt;
  std::vector<ustring> names;
  for (LONG i = 1; i <= count; ++i) {
    ComPtr<Item> item;
    BSTR name = nullptr;
    // An item whose fetch or name fails is skipped, so the list can be shorter than count. The
    // temporary index Variant lives through the get_Item call.
    if (SUCCEEDED(collection->get_Item(Variant::Number(i), item.out())) && SUCCEEDED(item->get_Name(&name)))
      names.push_back(TakeBstr(name));
  }
  return names;
}

// Holds no state: every method opens, uses and drops its own Connection.
class Win32TaskScheduler final : public TaskScheduler {
 public:
  bool Available() override { return bool(Connection()); }

  // Property failures do not stop registration; they only fill refusedProperties. The task counts
  // as registered only if the folder can find it again afterwards.
  TaskRegistration RegisterTask(const TaskDefinitionRequest& t) override {
    TaskRegistration result;
    Connection connection;
    ComPtr<ITaskDefinition> definition;
    // With no connection or no new definition, E_FAIL is reported, refusedProperties stays empty
    // and registered keeps its default value.
    if (!connection || FAILED(connection.service()->NewTask(0, definition.out()))) {
      result.error = uint32_t(E_FAIL);
      return result;
    }
    Setter set(result.refusedProperties);
    SetRegistrationInfo(definition.get(), t, set);
    SetPrincipal(definition.get(), t.principal, set);
    SetSettings(definition.get(), t.settings, set);
    if (t.trigger) SetTrigger(definition.get(), *t.trigger, set);
    SetAction(definition.get(), t.action, set);

    ComPtr<ITaskFolder> folder;
    ComPtr<IRegisteredTask> registered, found;
    // The flag picks between passing an empty SDDL text and leaving the argument out entirely.
    Variant sddl = t.emptySecurityDescriptor ? Variant(u"") : Variant();
    HRESULT hr = E_FAIL;
    // Unlike RegisterTaskXml, this path never creates the folder. A missing folder leaves hr at
    // E_FAIL.
    if (connection.Folder(t.folder, folder))
      hr = folder->RegisterTaskDefinition(Bstr(t.name), definition.get(), TASK_CREATE_OR_UPDATE,
                                          Variant::Optional(t.user), Variant::Optional(t.password),
                                          TASK_LOGON_TYPE(t.principal.logonType), sddl, registered.out());
    // A lookup failure overwrites hr, so its HRESULT becomes the reported error.
    if (SUCCEEDED(hr)) hr = folder->GetTask(Bstr(t.name), found.out());
    result.registered = SUCCEEDED(hr);
    // error is 0 on success and otherwise the HRESULT's bits.
    result.error = SUCCEEDED(hr) ? 0 : uint32_t(hr);
    return result;
  }

  bool RegisterTaskXml(const ustring& folderPath, const ustring& name, const ustring& xml) override {
    Connection connection;
    ComPtr<ITaskFolder> folder;
    // A missing folder is created as `folderPath` under the root. An empty path resolves to the
    // root and needs no creation.
    if (!connection.Folder(folderPath, folder)) {
      ComPtr<ITaskFolder> root;
      if (!connection.Folder(u"\\", root) || FAILED(root->CreateFolder(Bstr(folderPath), Variant(), folder.out())))
        return false;
    }
    ComPtr<IRegisteredTask> task;
    // No user, password or security descriptor is passed. The logon type is read from the XML
    // itself.
    return SUCCEEDED(folder->RegisterTask(Bstr(name), Bstr(xml), TASK_CREATE_OR_UPDATE, Variant(), Variant(),
                                          LogonTypeOf(xml), Variant(), task.out()));
  }

  std::optional<ustring> ExportTask(const ustring& folder, const ustring& name) override {
    Connection connection;
    ComPtr<IRegisteredTask> task;
    BSTR xml = nullptr;
    // A missing folder, a missing task and a failed export all give nullopt.
    if (!connection.Task(folder, name, task) || FAILED(task->get_Xml(&xml))) return std::nullopt;
    return TakeBstr(xml);
  }

  bool StopTask(const ustring& folder, const ustring& name) override {
    Connection connection;
    ComPtr<IRegisteredTask> task;
    // Returns false when the task cannot be found, as well as when Stop fails.
    return connection.Task(folder, name, task) && SUCCEEDED(task->Stop(0));
  }

  bool DeleteTask(const ustring& folderPath, const ustring& name) override {
    Connection connection;
    ComPtr<ITaskFolder> folder;
    // Returns false when the folder cannot be opened, as well as when deletion fails.
    return connection.Folder(folderPath, folder) && SUCCEEDED(folder->DeleteTask(Bstr(name), 0));
  }

  std::optional<std::vector<ustring>> ListTasks(const ustring& folderPath, bool includeHidden) override {
    Connection connection;
    ComPtr<ITaskFolder> folder;
    ComPtr<IRegisteredTaskCollection> tasks;
    // includeHidden adds TASK_ENUM_HIDDEN; otherwise the flags are 0.
    if (!connection.Folder(folderPath, folder) || FAILED(folder->GetTasks(includeHidden ? TASK_ENUM_HIDDEN : 0, tasks.out())))
      return std::nullopt;
    return NamesIn<IRegisteredTask>(tasks);
  }

  std::optional<std::vector<ustring>> ListTaskFolders(const ustring& folderPath) override {
    Connection connection;
    ComPtr<ITaskFolder> folder;
    ComPtr<ITaskFolderCollection> folders;
    // Only the folder's direct subfolders are listed, by name.
    if (!connection.Folder(folderPath, folder) || FAILED(folder->GetFolders(0, folders.out()))) return std::nullopt;
    return NamesIn<ITaskFolder>(folders);
  }

  bool CreateTaskFolder(const ustring& folderPath) override {
    Connection connection;
    ComPtr<ITaskFolder> root, made;
    // The path is passed as given and interpreted relative to the root folder.
    return connection.Folder(u"\\", root) && SUCCEEDED(root->CreateFolder(Bstr(folderPath), Variant(), made.out()));
  }

  bool DeleteTaskFolder(const ustring& folderPath) override {
    Connection connection;
    ComPtr<ITaskFolder> root;
    // The path is passed as given and interpreted relative to the root folder.
    return connection.Folder(u"\\", root) && SUCCEEDED(root->DeleteFolder(Bstr(folderPath), 0));
  }

  bool RunTask(const TaskRunCall& call) override {
    Connection connection;
    ComPtr<IRegisteredTask> task;
    ComPtr<IRunningTask> running;
    if (!connection.Task(call.folder, call.name, task)) return false;
    // Empty parameters are passed as an omitted argument; otherwise they go as a single text.
    Variant parameters = call.parameters.empty() ? Variant() : Variant(call.parameters);
    if (!call.extended) return SUCCEEDED(task->Run(parameters, running.out()));
    // The extended form also passes call.flags, call.sessionId and call.user, which the plain Run
    // call ignores.
    return SUCCEEDED(task->RunEx(parameters, call.flags, call.sessionId, Bstr(call.user), running.out()));
  }

  // Returns the API's value unchanged.
  uint32_t ActiveConsoleSession() override { return WTSGetActiveConsoleSessionId(); }
};

}  // namespace

// Each instance is independent, since the scheduler keeps no state between calls.
std::unique_ptr<TaskScheduler> CreateTaskScheduler() { return std::make_unique<Win32TaskScheduler>(); }

}  // namespace qel::win32

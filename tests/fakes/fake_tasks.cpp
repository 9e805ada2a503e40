// The in-memory Windows' Task Scheduler: a tree of folders holding tasks.
#include "fakes/fake_windows.h"

namespace qel::fake {

namespace {

ustring Normal(const ustring& folder) {
  // "" becomes "\", and "App\Sub\" becomes "\App\Sub". The root stays "\".
  ustring f = folder.empty() ? ustring(u"\\") : folder;
  if (!f.starts_with(u'\\')) f = u"\\" + f;
  while (f.size() > 1 && f.ends_with(u'\\')) f.pop_back();
  return f;
}

ustring PathOf(const ustring& folder, const ustring& name) {
  ustring f = Normal(folder);
  // This avoids a double backslash at the root: ("", "T") gives "\T" and ("App", "T") gives
  // "\App\T".
  return (f == u"\\" ? f : f + u"\\") + name;
}

// The direct children of `folder` among `paths`.
std::vector<ustring> ChildrenOf(const std::vector<ustring>& paths, const ustring& folder) {
  // For folder "\A" and paths "\A\B", "\A\B\C", "\AB", only "B" is returned. The match ignores
  // case, and names come back as stored.
  ustring prefix = Normal(folder) == u"\\" ? ustring(u"\\") : Normal(folder) + u"\\";
  std::vector<ustring> names;
  for (const ustring& path : paths) {
    if (path.size() <= prefix.size() || !StartsWithNoCase(path, prefix)) continue;
    ustring rest = path.substr(prefix.size());
    if (rest.find(u'\\') == ustring::npos) names.push_back(rest);
  }
  return names;
}

template <class Map>
std::vector<ustring> KeysOf(const Map& map) {
  std::vector<ustring> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

// The properties a definition sets, by their object-model names.
std::vector<ustring> PropertiesSet(const TaskDefinitionRequest& t) {
  // These six count as set for every definition. Trigger fields count only when present, and
  // Action.Path only for a program action.
  std::vector<ustring> set{u"Settings.Priority", u"Settings.MultipleInstances", u"Settings.DeleteExpiredTaskAfter",
                           u"Settings.Hidden", u"Principal.LogonType", u"Principal.RunLevel"};
  if (t.trigger) {
    const TaskTrigger& g = *t.trigger;
    if (g.startBoundary) set.push_back(u"Trigger.StartBoundary");
    if (g.daysOfWeek) set.push_back(u"Trigger.DaysOfWeek");
    if (g.daysInterval) set.push_back(u"Trigger.DaysInterval");
    if (g.userId) set.push_back(u"Trigger.UserId");
    if (g.delay) set.push_back(u"Trigger.Delay");
    if (g.randomDelay) set.push_back(u"Trigger.RandomDelay");
  }
  if (t.action.kind == TaskActionKind::Program) set.push_back(u"Action.Path");
  return set;
}

}  // namespace

TaskRegistration FakeWindows::RegisterTask(const TaskDefinitionRequest& task) {
  // It is recorded before any check, so a refused request appears in taskRegistrations too.
  taskRegistrations.push_back(task);
  TaskRegistration result;
  for (const ustring& property : PropertiesSet(task))
    if (refusedTaskProperties.count(property)) result.refusedProperties.push_back(property);
  ustring path = PathOf(task.folder, task.name);
  // taskFault is consulted first. The folder must already exist, since RegisterTask creates none,
  // and an empty name is refused.
  bool refused = (taskFault && taskFault("RegisterTask", path)) || !taskFolders.count(Normal(task.folder)) ||
                 (elevatedTasksRefused && task.principal.runLevel == 1) || task.name.empty();
  if (refused) {
    // Every reason for refusal reports this same code.
    result.error = 0x80070005;
    return result;
  }
  // A task at the same path is replaced.
  tasks[path] = {task, u"", task.settings.hidden};
  result.registered = true;
  return result;
}

bool FakeWindows::RegisterTaskXml(const ustring& folder, const ustring& name, const ustring& xml) {
  ustring path = PathOf(folder, name);
  if (taskFault && taskFault("RegisterTaskXml", path)) return false;
  // Unlike RegisterTask, this creates the folder; the false this returns for an existing folder is
  // ignored.
  CreateTaskFolder(folder);
  FakeTask task;
  task.definition.folder = Normal(folder);
  task.definition.name = name;
  task.xml = xml;
  tasks[path] = task;
  return true;
}

std::optional<ustring> FakeWindows::ExportTask(const ustring& folder, const ustring& name) {
  ustring path = PathOf(folder, name);
  auto it = tasks.find(path);
  if (it == tasks.end() || (taskFault && taskFault("ExportTask", path))) return std::nullopt;
  // A task registered through RegisterTask has no XML and exports as "<Task>" + path + "</Task>".
  return it->second.xml.empty() ? u"<Task>" + path + u"</Task>" : it->second.xml;
}

bool FakeWindows::StopTask(const ustring& folder, const ustring& name) {
  ustring path = PathOf(folder, name);
  if (!tasks.count(path) || (taskFault && taskFault("StopTask", path))) return false;
  // Stopping only records the path, and the task stays registered.
  tasksStopped.push_back(path);
  return true;
}

bool FakeWindows::DeleteTask(const ustring& folder, const ustring& name) {
  ustring path = PathOf(folder, name);
  // The fault hook is consulted even for a task that does not exist.
  if (taskFault && taskFault("DeleteTask", path)) return false;
  return tasks.erase(path) > 0;
}

std::optional<std::vector<ustring>> FakeWindows::ListTasks(const ustring& folder, bool includeHidden) {
  if (!taskFolders.count(Normal(folder)) || (taskFault && taskFault("ListTasks", Normal(folder)))) return std::nullopt;
  std::vector<ustring> names;
  for (const ustring& name : ChildrenOf(KeysOf(tasks), folder))
    if (includeHidden || !tasks[PathOf(folder, name)].hidden) names.push_back(name);
  return names;
}

std::optional<std::vector<ustring>> FakeWindows::ListTaskFolders(const ustring& folder) {
  if (!taskFolders.count(Normal(folder)) || (taskFault && taskFault("ListTaskFolders", Normal(folder))))
    return std::nullopt;
  return ChildrenOf({taskFolders.begin(), taskFolders.end()}, folder);
}

bool FakeWindows::CreateTaskFolder(const ustring& folder) {
  ustring f = Normal(folder);
  if (taskFolders.count(f) || (taskFault && taskFault("CreateTaskFolder", f))) return false;
  // Like the Task Scheduler, the folders on the way are made too.
  for (size_t at = f.find(u'\\', 1); at != ustring::npos; at = f.find(u'\\', at + 1)) taskFolders.insert(f.substr(0, at));
  taskFolders.insert(f);
  return true;
}

bool FakeWindows::DeleteTaskFolder(const ustring& folder) {
  ustring f = Normal(folder);
  // The root can never be deleted.
  if (f == u"\\" || !taskFolders.count(f) || (taskFault && taskFault("DeleteTaskFolder", f))) return false;
  // A folder that holds tasks or folders stays.
  if (!ChildrenOf(KeysOf(tasks), f).empty() || !ChildrenOf({taskFolders.begin(), taskFolders.end()}, f).empty()) return false;
  taskFolders.erase(f);
  return true;
}

bool FakeWindows::RunTask(const TaskRunCall& call) {
  ustring path = PathOf(call.folder, call.name);
  if (!tasks.count(path) || (taskFault && taskFault("RunTask", path))) return false;
  // The call is only recorded, and nothing runs.
  taskRuns.push_back(call);
  return true;
}

}  // namespace qel::fake

/*
 * Lets <NOUAC> links start their targets through hidden scheduled tasks. PrepareNoConsentLinks
 * builds one CREATE task item per distinct link, and up to 51 identical links share one item,
 * which stores their indexes into Links. RetargetNoConsentLinks later rewrites the links served by
 * each item whose Created flag is set, so that they run the intermediary with the task's name.
 * Links must keep their order between the two calls, since items refer to links by index.
 */
#include "install/links/no_consent_links.h"

#include "common/paths.h"
#include "companions/companions.h"
#include "core/log_writer.h"
#include "install/links/link_lines.h"
#include "install/tasks/scheduled_tasks.h"
#include "install/tasks/task_items.h"

namespace qel {

namespace {

// Most links one task item serves; a further identical link starts a new task with its own unique
// name.
constexpr size_t kLinksPerTask = 51;
constexpr char16_t kUninstallProgram[] = u"<UNINSTALLPROGRAM>";
constexpr char16_t kRetargetSection[] = u"modifying <NOUAC> links to point to QELIntermediary.exe (to run created tasks)";

ustring IntermediaryPath(const SetupState& s) { return s.InstallFolder + u"\\QELIntermediary.exe"; }

// Compares every field but NoConsent, case-sensitively.
bool SameLink(const LinkItem& a, const LinkItem& b) {
  return a.Target == b.Target && a.Location == b.Location && a.Arguments == b.Arguments && a.HasIcon == b.HasIcon &&
         a.IconFile == b.IconFile && a.IconIndex == b.IconIndex && a.WindowState == b.WindowState && a.Name == b.Name;
}

// The program the task starts and its arguments, by LINKUACMETHOD: 0 the
// intermediary program, 2 the command interpreter, 1 the target itself.
struct TaskAction {
  ustring program, arguments, folder;
};

TaskAction ActionFor(const SetupState& s, const ustring& target, const ustring& arguments) {
  // The quoted target, followed by a blank and the arguments only when there are any.
  ustring withArguments = Quoted(target) + (arguments.empty() ? u"" : u" " + arguments);
  switch (s.LinkUacMethod) {
    // Method 1 runs the target itself with no working folder; any value other than 1 or 2 falls
    // back to the intermediary.
    case 1: return {target, arguments, u""};
    case 2: return {s.SystemFolder + u"\\cmd.exe", u"/c start \"\" /I /B " + withArguments, FolderOf(target)};
    default: return {IntermediaryPath(s), u"/FTS:" + withArguments, FolderOf(target)};
  }
}

// The task's name: the link's name, made unique among these tasks.
ustring UniqueTaskName(const std::vector<ustring>& taken, const ustring& name) {
  auto isTaken = [&](const ustring& candidate) {
    for (const ustring& t : taken)
      if (EqualsNoCase(t, candidate)) return true;
    return false;
  };
  ustring unique = name;
  // e.g. with "App" and "App - 2" taken, the result is "App - 3"; the comparison ignores case.
  for (int n = 2; isTaken(unique); ++n) unique = name + u" - " + ToText(n);
  return unique;
}

TaskSchedulerItem TaskItemFor(const SetupState& s, const LinkItem& link, const ustring& taskName) {
  // The uninstall keyword is resolved here to the uninstaller, with the quoted definition path as
  // its argument.
  bool uninstall = link.Target == kUninstallProgram;
  ustring target = uninstall ? s.UninstallerTargetPath : link.Target;
  ustring arguments = uninstall ? Quoted(s.UninstallFilePath) : link.Arguments;
  TaskAction action = ActionFor(s, target, arguments);
  std::vector<ustring> lines{
      u"TaskName:" + taskName,
      u"TaskDesc:Helper task used to start " + link.Name +
          u".  It is only run on demand and is required for proper operation - do not delete.",
      u"TaskFolder:\\" + s.ProgramName,
      u"TaskAuthor:" + s.ProgramName + u" Setup",
      u"ActionEXE:" + action.program,
      u"ActionEXEArgs:" + action.arguments,
  };
  if (!action.folder.empty()) lines.push_back(u"ActionEXEWorkingDirectory:" + action.folder);
  for (const char16_t* fixed : {u"ExecutionTimeLimit:PT0S", u"MultipleInstances:0",
                                u"LogonType:TASK_LOGON_INTERACTIVE_TOKEN", u"Hidden:True", u"RunElevated:True",
                                u"NoBatteryStart:False"})
    lines.push_back(fixed);
  TaskSchedulerItem item;
  item.Kind = u"CREATE";
  // Every line is preceded by CRLF, so Text begins with a line break.
  for (const ustring& line : lines) item.Text += u"\r\n" + line;
  // 1 only when impersonating the user with LinkUacAdmin set.
  item.NaDoWhere = s.ImpersonateUser && s.LinkUacAdmin ? 1 : 0;
  return item;
}

ustring TaskNameOf(SetupContext& ctx, const TaskSchedulerItem& item) {
  TaskRequests requests;
  // The name is read back through the task parser, so it matches whatever ParseTaskItem takes from
  // Text.
  ParseTaskItem(ctx, item, requests);
  return requests.create.TaskName;
}

void Retarget(SetupContext& ctx, LinkItem& link, const ustring& taskName) {
  const SetupState& s = ctx.state;
  // The icon is fixed before retargeting, since afterwards Target names the intermediary and a
  // default icon would come from it.
  if (!link.HasIcon || link.IconFile.empty() || link.IconFile == kUninstallProgram) {
    bool uninstallerIcon = link.HasIcon && link.IconFile == kUninstallProgram;
    link.IconFile = uninstallerIcon || link.Target == kUninstallProgram ? s.UninstallerTargetPath : link.Target;
    link.IconIndex = u"0";
    link.HasIcon = true;
  }
  const ustring task = taskName + u",\\" + s.ProgramName;
  if (link.Target == kUninstallProgram) {
    link.Arguments = u"/U:" + task + u" /Z:" + ToText(s.UninstallFileNumber);
  } else {
    // Arguments of exactly "$(ARG0)", in any case, are dropped.
    bool ownArguments = !link.Arguments.empty() && !EqualsNoCase(link.Arguments, u"$(ARG0)");
    // e.g. task "App" of program "Tool" gives "/R:App,\Tool /A:" followed by the original target
    // and its own arguments.
    link.Arguments = u"/R:" + task + u" /A:" + link.Target + (ownArguments ? u" " + link.Arguments : u"");
  }
  link.Target = IntermediaryPath(s);
}

}  // namespace

bool ExtractIntermediary(SetupContext& ctx) {
  SetupState& s = ctx.state;
  const ustring path = IntermediaryPath(s);
  WriteLogLine(ctx, u" - Extract the QELIntermediary program to the program folder");
  // Recorded before extraction and marked abandoned when the file is not there afterwards.
  size_t record = s.Journal.Record({ChangeKind::InstalledFile, path});
  if (PlaceIntermediary(ctx, s.InstallFolder) && ctx.os.files.FileExists(path)) {
    WriteLogLine(ctx, u" - Success extracting QELIntermediary program to program folder");
    return true;
  }
  s.Journal.RecordAbandoned(record);
  WriteLogLine(ctx, u" - ERROR: Extracting QELIntermediary program to program folder. Any <NOUAC> Links/Shortcuts will "
                    u"NOT point to task scheduler items.");
  return false;
}

void PrepareNoConsentLinks(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Runs only on OS major version 6 or later, as administrator, and not when impersonating without
  // LinkUacAdmin.
  if (s.OsMajor < 6 || !s.IsAdmin || (s.ImpersonateUser && !s.LinkUacAdmin)) return;
  bool any = false;
  for (const LinkItem& link : s.Links) any = any || link.NoConsent;
  if (!any || !IsTaskSchedulerAvailable(ctx)) return;
  std::vector<ustring> names;
  std::vector<size_t> items;  // the task item of each of these tasks
  for (size_t i = 0; i < s.Links.size(); ++i) {
    const LinkItem& link = s.Links[i];
    // An uninstall link is skipped when there is no uninstaller file name.
    if (!link.NoConsent || (link.Target == kUninstallProgram && s.UninstallerFileName.empty())) continue;
    bool served = false;
    for (size_t item : items) {
      std::vector<size_t>& served_links = s.TaskSchedulerItems[item].LinkIndexes;
      // A new link is compared with the first link the item serves.
      if (served_links.size() < kLinksPerTask && SameLink(s.Links[served_links.front()], link)) {
        served_links.push_back(i);
        served = true;
        break;
      }
    }
    if (served) continue;
    names.push_back(UniqueTaskName(names, link.Name));
    TaskSchedulerItem item = TaskItemFor(s, link, names.back());
    item.LinkIndexes = {i};
    s.TaskSchedulerItems.push_back(std::move(item));
    // items holds positions in TaskSchedulerItems, which may already contain items of other
    // origin.
    items.push_back(s.TaskSchedulerItems.size() - 1);
  }
}

void RetargetNoConsentLinks(SetupContext& ctx) {
  SetupState& s = ctx.state;
  bool any = false;
  for (const TaskSchedulerItem& item : s.TaskSchedulerItems) any = any || !item.LinkIndexes.empty();
  if (!any) return;
  WriteLogLine(ctx, u" - BEGIN " + ustring(kRetargetSection));
  // An intermediary already in the folder is reused; when it is missing and cannot be extracted,
  // every link keeps its original target.
  if (ctx.os.files.FileExists(IntermediaryPath(s)) || ExtractIntermediary(ctx)) {
    for (const TaskSchedulerItem& item : s.TaskSchedulerItems) {
      if (item.LinkIndexes.empty()) continue;
      // A task that was not created leaves all its links unchanged.
      if (!item.Created) {
        WriteLogLine(ctx, u" - Warning: Because a successful task scheduler task could not be created for " +
                              s.Links[item.LinkIndexes.front()].Name +
                              u", the link/shortcut created will be the original one specified (i.e. the <NOUAC> tag "
                              u"has no effect).");
        continue;
      }
      ustring taskName = TaskNameOf(ctx, item);
      for (size_t index : item.LinkIndexes) Retarget(ctx, s.Links[index], taskName);
    }
  }
  WriteLogLine(ctx, u" - END " + ustring(kRetargetSection));
  WriteLogEmptyLine(ctx);
}

}  // namespace qel

/*
 * Applies each ACLITEM through the ACL tool, which the uninstaller places in Setup's own temp
 * folder. ApplyAclItems obtains the tool, then one PermissionsStep handles the items in order. For
 * each item, unless AclNoAutoRestore is set, SavePermissions first runs a save command, checks the
 * backup and journals it; then the change runs through RunTool, either hidden or as the logged-on
 * user from a copy in the user's temp folder. A change that stands turns its item into a RESTORE
 * item naming the backup, and one that does not has its journal record abandoned.
 * AclUninstallLines later builds the uninstaller's ACLCUSTOMLINE entries from the journal and the
 * uninstall items.
 */
#include "security/permissions_step.h"

#include <algorithm>

#include "companions/companions.h"
#include "core/log_writer.h"
#include "core/own_folders.h"
#include "core/registry_view.h"
#include "core/text_codec.h"
#include "i18n/language.h"
#include "install/files/folders.h"
#include "install/patch/patched_uninstall_data.h"
#include "install/run_program.h"
#include "security/acl_commands.h"
#include "security/acl_tool.h"
#include "security/saved_security.h"

namespace qel {

namespace {

// Replaces an exit code of 0 when the output file says access is denied, so that run counts as
// failed and SavePermissions journals nothing for it.
constexpr int kAccessDeniedCode = 99;
// Text id passed to LangText for the notice added when AclShowError is set and any item failed.
constexpr int kAclErrorNotice = 89;
// A saved form larger than this stays in its backup file only (a journal
// record holds at most a megabyte).
constexpr size_t kLargestJournaledForm = 200000;

// Logged whenever launching the tool failed, for a save and for a change alike.
constexpr char16_t kToolNotRun[] = u" - ERROR: Could not find/run QEL-SetACL. No permissions have been changed.";

// How one run of the tool went.
struct ToolRun {
  // Ran means the process started and `code` holds its exit code. NotStarted means launching
  // failed. Skipped means the user's copy of the tool could not be placed, so nothing ran and
  // kToolNotRun is not logged.
  enum class Outcome { Ran, NotStarted, Skipped } outcome = Outcome::NotStarted;
  int code = 0;
  bool asUser = false;
};

// One instance for each ApplyAclItems call. It holds the tool's folder, the running backup count
// that keeps names such as qelaclrest1.dat and qelaclrest2.dat distinct across items, and whether
// any change failed.
class PermissionsStep {
 public:
  PermissionsStep(SetupContext& ctx, ustring folder) : ctx_(ctx), s_(ctx.state), folder_(std::move(folder)) {}

  void ApplyItem(AclItem& item, int number);
  bool ErrorOccurred() const { return errorOccurred_; }

 private:
  void Log(const ustring& line) { WriteLogLine(ctx_, line); }
  ustring ToolPath() const { return folder_ + u"\\" + kAclToolName; }
  ToolRun RunTool(const ustring& command, const ustring& outputName, const ustring& userBackup = {},
                  const ustring& backup = {});
  bool PlaceUserTool();
  ToolRun RunAsUser(const ustring& command, const ustring& outputName);
  std::optional<size_t> SavePermissions(const ustring& command, bool& asUser);
  ustring UninstDataFolder();
  std::optional<ustring> SavedForm(const ustring& backupFile, bool asUser);
  void WarnOfOpenedProgramFolder(const AclItem& item);

  SetupContext& ctx_;
  SetupState& s_;
  ustring folder_;
  // Counts only saves that PlanPermissionsSave accepted; it is raised before the tool runs, so a
  // failed save still uses up its number.
  int backups_ = 0;
  bool errorOccurred_ = false;
};

// Success is judged by the file existing afterwards, not by the read or the write.
bool PermissionsStep::PlaceUserTool() {
  ustring userTool = s_.UserTempFolder + u"\\" + kAclToolName;
  // Written anew: the user's temp folder is the user's to change.
  std::optional<std::vector<uint8_t>> bytes = ctx_.os.files.ReadFile(ToolPath());
  if (bytes) ctx_.os.files.WriteFile(userTool, *bytes);
  return ctx_.os.files.FileExists(userTool);
}

ToolRun PermissionsStep::RunAsUser(const ustring& command, const ustring& outputName) {
  // Starts as Skipped with asUser set, so the early return reports that nothing ran.
  ToolRun run{ToolRun::Outcome::Skipped, 0, true};
  if (!PlaceUserTool()) {
    Log(u" - Unable to work with non-admin folders/files for impersonation. Skipping item.");
    return run;
  }
  Log(u" - Performing as non-admin");
  const ustring userOutput = s_.UserTempFolder + u"\\" + outputName;
  // The tool writes its log into the user's temp folder; once the tool has started, that log is
  // copied to Setup's folder under the same name, where RunTool's access-denied check reads it.
  RunOutcome outcome = RunAsLoggedOnUser(ctx_, Quoted(s_.UserTempFolder + u"\\" + kAclToolName) + u" " + command +
                                                   AclToolViewSwitch(s_) + u" -log " + QuoteArgument(userOutput),
                                         u"", true, true);
  run.outcome = outcome.started ? ToolRun::Outcome::Ran : ToolRun::Outcome::NotStarted;
  run.code = outcome.exitCode;
  if (outcome.started) {
    std::optional<std::vector<uint8_t>> output = ctx_.os.files.ReadFile(userOutput);
    if (output) ctx_.os.files.WriteFile(folder_ + u"\\" + outputName, *output);
    // The user's copy of the output is deleted whether or not it could be read.
    ctx_.os.files.DeleteFile(userOutput);
  }
  return run;
}

// Runs the tool with `command` and its output file; a 0 whose output says
// access is denied is 99.
ToolRun PermissionsStep::RunTool(const ustring& command, const ustring& outputName, const ustring& userBackup,
                                 const ustring& backup) {
  ToolRun run;
  const ustring output = folder_ + u"\\" + outputName;
  if (RunsAsLoggedOnUser(s_, command)) {
    // For a save, the backup path in the command, matched in its quoted form, is swapped for the
    // user's temp path; SavePermissions copies the result back.
    run = RunAsUser(userBackup.empty() ? command : ReplaceAll(command, QuoteArgument(backup), QuoteArgument(userBackup)),
                    outputName);
  } else {
    RunRequest request;
    request.program = Quoted(ToolPath()) + u" " + command + AclToolViewSwitch(s_) + u" -log " + QuoteArgument(output);
    // Waiting is needed so that the exit code and the output file are complete before they are
    // checked.
    request.wait = true;
    request.showState = kShowHidden;
    request.method = kStartShell;
    RunOutcome outcome = RunProgram(ctx_, request);
    run.outcome = outcome.started ? ToolRun::Outcome::Ran : ToolRun::Outcome::NotStarted;
    run.code = outcome.exitCode;
  }
  // Skipped and NotStarted runs return before the output check, with their code left at 0.
  if (run.outcome != ToolRun::Outcome::Ran) return run;
  // OutputSaysAccessDenied deletes the output file, so the check happens once. Only a 0 is
  // overridden; any other code is kept.
  if (OutputSaysAccessDenied(ctx_, output) && run.code == 0) run.code = kAccessDeniedCode;
  return run;
}

ustring PermissionsStep::UninstDataFolder() {
  ustring folder = s_.InstallFolder + u"\\UninstData";
  // The result of CreateRecordedFolderPath is not checked; the path is returned either way.
  if (!ctx_.os.files.FolderExists(folder)) (void)CreateRecordedFolderPath(ctx_, folder);
  return folder;
}

// The saved form of a backup file, as it is journaled. Saved as the
// logged-on user, it may name nothing but that user's own keys: the user
// could have written anything into the file.
std::optional<ustring> PermissionsStep::SavedForm(const ustring& backupFile, bool asUser) {
  std::optional<std::vector<uint8_t>> bytes = ctx_.os.files.ReadFile(backupFile);
  // An unreadable file, one that does not parse or one with no entries gives nullopt, and nothing
  // is journaled.
  if (!bytes) return std::nullopt;
  ustring text = DecodeText(*bytes);
  std::vector<SavedSecurity> saved;
  if (!ParseSavedSecurity(text, saved) || saved.empty()) return std::nullopt;
  if (asUser) {
    ustring hive = ctx_.os.accounts.LoggedOnUserSid();
    for (const SavedSecurity& one : saved)
      if (hive.empty() || one.object.kind != SecuredObject::Kind::RegistryKey || one.object.root != RootKey::Users ||
          !StartsWithNoCase(one.object.path + u"\\", hive + u"\\"))
        return std::nullopt;
  }
  return text;
}

// Saves what `command` changes; the journal record of the saved form, when
// there is one to restore.
std::optional<size_t> PermissionsStep::SavePermissions(const ustring& command, bool& asUser) {
  // The third accepted save, for example, writes qelaclrest3.dat and logs to
  // QEL-SetACLoutput3.dat.
  const int number = backups_ + 1;
  const ustring backupName = u"qelaclrest" + ToText(number) + u".dat";
  // nullopt means the command has nothing to save, and no backup number is used.
  std::optional<PermissionsSave> save = PlanPermissionsSave(command, s_.InstallFolder + u"\\UninstData\\" + backupName);
  if (!save) return std::nullopt;
  const ustring backupFile = UninstDataFolder() + u"\\" + backupName;
  backups_ = number;
  // Listed for uninstall before the tool runs, so the file is listed even when the save fails.
  s_.ExtraUninstallFiles.push_back(backupFile);
  asUser = RunsAsLoggedOnUser(s_, save->saveCommand);
  const ustring userBackup = asUser ? s_.UserTempFolder + u"\\" + backupName : ustring();
  if (asUser) Log(u" - Performing as non-admin");
  Log(u" - Attempting to back up security permissions using these settings: " + save->saveCommand);
  ToolRun run = RunTool(save->saveCommand, u"QEL-SetACLoutput" + ToText(number) + u".dat", userBackup, backupFile);
  if (run.outcome == ToolRun::Outcome::NotStarted) Log(kToolNotRun);
  if (run.outcome != ToolRun::Outcome::Ran) return std::nullopt;
  if (asUser) {
    std::optional<std::vector<uint8_t>> bytes = ctx_.os.files.ReadFile(userBackup);
    if (bytes) ctx_.os.files.WriteFile(backupFile, *bytes);
    ctx_.os.files.DeleteFile(userBackup);
  }
  if (run.code == 0) Log(u" - Success backing up security permissions");
  else
    Log(u" - Failure or possible failure backing up security permissions - return error code: " + ToText(run.code) +
        (run.code == kAccessDeniedCode ? u" (access is denied)" : u""));
  // A backup from a run that reported access denied is not parsed at all.
  std::optional<ustring> form = run.code == kAccessDeniedCode ? std::nullopt : SavedForm(backupFile, asUser);
  if (!form) return std::nullopt;
  Change change{ChangeKind::PermissionsChanged, Trim(save->object)};
  change.backupPath = backupFile;
  // A larger form leaves the text empty; backupPath still names the file.
  if (form->size() <= kLargestJournaledForm) change.text = *form;
  // Marks a save made as the user, so the restore command gets the <IMP> suffix.
  change.marked = asUser;
  // What the computer had: on the disk before the change.
  return s_.Journal.Record(std::move(change), Durability::Durable);
}

// True only when the trustee, resolved by AclTrustee, is one of three fixed SIDs, the mode starts
// with GRANT or SET, the permission is FULL, WRITE, CHANGE or PROFILE, and the object is not
// REGISTRY or REG. For example, mode "grant" with permission "full" on a File object is true; the
// same with type "reg" is false.
bool GivesWriteAccessToAll(const SetupState& s, const AclItem& item) {
  ustring trustee = AclTrustee(s, Trim(item.Trustee));
  bool everybody = trustee == u"S-1-1-0" || trustee == u"S-1-5-32-545" || trustee == u"S-1-5-11";
  ustring mode = ToUpper(Trim(item.Mode)), permission = ToUpper(Trim(item.Permission));
  bool grants = mode.starts_with(u"GRANT") || mode.starts_with(u"SET");
  bool writes = permission == u"FULL" || permission == u"WRITE" || permission == u"CHANGE" || permission == u"PROFILE";
  return everybody && grants && writes && !EqualsNoCase(Trim(item.ObjectType), u"REGISTRY") &&
         !EqualsNoCase(Trim(item.ObjectType), u"REG");
}

// `folder` is `holder` or holds it.
bool HoldsFolder(const ustring& folder, const ustring& holder) {
  // For example, "C:\Program Files" holds "C:\Program Files\App\"; "C:\Prog" does not hold
  // "C:\Program Files", because the backslash is appended before the comparison.
  if (folder.empty() || holder.empty()) return false;
  ustring a = RemoveTrailingBackslash(folder), b = RemoveTrailingBackslash(holder);
  return EqualsNoCase(a, b) || StartsWithNoCase(b + u"\\", a + u"\\");
}

// Authors do open folders to every user; one that holds programs that
// administrators run is worth a warning, since any user could replace them.
void PermissionsStep::WarnOfOpenedProgramFolder(const AclItem& item) {
  if (!GivesWriteAccessToAll(s_, item)) return;
  for (const ustring* programs : {&s_.InstallFolder, &s_.WindowsFolder, &s_.SystemFolder, &s_.SysWow64Folder,
                                  &s_.ProgramFilesFolder, &s_.CommonFilesFolder}) {
    if (!HoldsFolder(item.ObjectPath, *programs)) continue;
    Log(u" - WARNING: This gives " + Trim(item.Trustee) + u" write access to " + item.ObjectPath +
        u", a folder holding programs that administrators run: any user could change them");
    // Stops at the first matching folder, so an item gets at most one warning.
    return;
  }
}

void PermissionsStep::ApplyItem(AclItem& item, int number) {
  const bool custom = IsCustomAclItem(item);
  // Uninstall items are not run now. A non-custom one stores its generated command, with the view
  // switch, in CustomLine for AclUninstallLines.
  if (IsUninstallAclItem(item)) {
    if (!custom) item.CustomLine = AclItemCommand(s_, item) + AclToolViewSwitch(s_);
    return;
  }
  const ustring command = custom ? item.CustomLine : AclItemCommand(s_, item);
  if (!custom) WarnOfOpenedProgramFolder(item);
  bool savedAsUser = false;
  // The save must come before the change so that the backup holds the permissions the computer
  // had.
  std::optional<size_t> saved = s_.AclNoAutoRestore ? std::nullopt : SavePermissions(command, savedAsUser);
  Log((custom ? u" - Attempting to modify security permissions with these custom settings: "
              : u" - Attempting to modify security permissions with these settings: ") +
      command);
  ToolRun run = RunTool(command, u"QEL-SetACLoutput" + ToText(number) + u".dat");
  if (run.outcome == ToolRun::Outcome::NotStarted) Log(kToolNotRun);
  // ChangeStands judges from the exit code whether the change took effect, while errorOccurred_
  // below counts any code other than 0 as an error.
  bool stands = run.outcome == ToolRun::Outcome::Ran && ChangeStands(run.code);
  if (run.outcome == ToolRun::Outcome::Ran) Log(AclExitCodeLogLine(run.code));
  if (run.outcome != ToolRun::Outcome::Ran || run.code != 0) errorOccurred_ = true;
  if (!saved) return;
  // Abandoning the record keeps a backup whose change did not stand from being restored.
  if (!stands) return s_.Journal.RecordAbandoned(*saved);
  const Change& change = s_.Journal.Changes()[*saved];
  // The item now restores the saved permissions; the suffix marks a backup saved as the user.
  item.When = u"RESTORE";
  item.CustomLine = RestoreCommand(change.backupPath) + (change.marked ? u"<IMP>" : u"");
}

// The uninstaller writes the tool into `folder`; false when it did not.
bool ObtainTool(SetupContext& ctx, const ustring& folder) {
  SetupState& s = ctx.state;
  RunRequest request;
  // In a patch run, the found installation's uninstaller supplies the tool.
  request.program = GetAclToolCommand(IsPatchRun(s) ? s.FoundUninstallerPath : s.UninstallerTargetPath, folder);
  request.wait = true;
  request.showState = kShowHidden;
  request.method = kStartDirect;
  // The exit code is not used; ObtainTool succeeds only if the tool's file is present afterwards.
  RunProgram(ctx, request);
  return ctx.os.files.FileExists(folder + u"\\" + kAclToolName);
}

}  // namespace

bool OutputSaysAccessDenied(SetupContext& ctx, const ustring& path) {
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(path);
  ctx.os.files.DeleteFile(path);
  // The file is deleted even when it could not be read, and an unreadable file counts as not
  // denied.
  return bytes && ContainsNoCase(DecodeBuffer(ctx.os.system, *bytes, -1), u"ACCESS IS DENIED");
}

void ApplyAclItems(SetupContext& ctx) {
  SetupState& s = ctx.state;
  UseInstallRegistryView(s);
  // Setup's own folder: nobody else can have put a program of that name there.
  std::optional<ustring> folder = OwnTempFolder(ctx);
  if (!folder || !ObtainTool(ctx, *folder)) {
    WriteLogLine(ctx, u" - ERROR: ACLITEM preparation failed.  The uninstaller was unable to extract the "
                      u"QEL-SetACL.exe program to the temp folder.  Further ACLITEM processing suspended.");
    s.PendingNotices.push_back(u"Notice: Be advised that there was a problem setting security permissions on your "
                               u"computer. Install will continue, but it may or may not install correctly and even if "
                               u"it does, it may not operate as intended.");
    // Clearing the items means none is applied and AclUninstallLines emits no item lines.
    s.AclItems.clear();
    return;
  }
  PermissionsStep step(ctx, *folder);
  // Numbers start at 1 and name each change's output file.
  for (size_t i = 0; i < s.AclItems.size(); ++i) step.ApplyItem(s.AclItems[i], int(i + 1));
  if (s.AclShowError && step.ErrorOccurred()) s.PendingNotices.push_back(LangText(s, kAclErrorNotice));
}

std::vector<ustring> AclUninstallLines(const SetupState& s) {
  std::vector<ustring> lines;
  std::vector<Change> changes = s.Journal.Effective();
  // Walked from the newest change, so the last change is restored first; only changes marked
  // forUninstall are listed.
  for (auto it = changes.rbegin(); it != changes.rend(); ++it)
    if (it->kind == ChangeKind::PermissionsChanged && it->forUninstall)
      lines.push_back(u"ACLCUSTOMLINE:" + RestoreCommand(it->backupPath) + (it->marked ? u"<IMP>" : u""));
  for (const AclItem& item : s.AclItems)
    if (IsUninstallAclItem(item) && !Trim(item.CustomLine).empty()) lines.push_back(u"ACLCUSTOMLINE:" + item.CustomLine);
  return lines;
}

}  // namespace qel

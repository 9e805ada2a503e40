#include "uninstall/uninstaller.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <set>

#include "common/paths.h"
#include "checks/windows_identity.h"
#include "core/log_writer.h"
#include "core/text_codec.h"
#include "i18n/language.h"
#include "install/files/backups.h"
#include "install/files/folder_scan.h"
#include "install/files/shared_dlls.h"
#include "install/run_program_items.h"
#include "install/tasks/scheduled_tasks.h"
#include "install/tasks/task_items.h"
#include "install/uninstall/uninstall_data.h"
#include "core/own_folders.h"
#include "journal/journal_file.h"
#include "journal/recovery.h"
#include "journal/undo.h"
#include "uninstall/patch_run_line.h"
#include "uninstall/path_checks.h"
#include "uninstall/registry_undo.h"
#include "uninstall/run_basics.h"
#include "uninstall/uninstall_integrity.h"
#include "security/acl_commands.h"
#include "security/acl_items.h"
#include "security/acl_tool.h"
#include "companions/companions.h"
#include "core/refusal.h"

namespace qel {

namespace {

constexpr uint32_t kNormal = 0x80;
constexpr int kConfirmText = 96;
constexpr uint32_t kCancelled = 1223;        // ERROR_CANCELLED: the user said no to the elevation prompt
constexpr uint32_t kElevatedWaitSlice = 1000;  // ms
// Test hook: the process ends abruptly right after the N-th change it undid.
constexpr char16_t kCrashAfterUndoVariable[] = u"QELTEST_CRASH_AFTER_UNDO";
constexpr uint32_t kCrashExitCode = 0xDEAD;

// A folder named on the command line, in quotes or not.
ustring Unquoted(const ustring& text) {
  return text.size() >= 2 && text.front() == u'"' && text.back() == u'"' ? text.substr(1, text.size() - 2) : text;
}

ustring SkipOwnPath(const ustring& commandLine) {
  ustring text = Trim(commandLine);
  size_t end = text.starts_with(u'"') ? text.find(u'"', 1) : text.find(u' ');
  return end == ustring::npos ? ustring() : text.substr(end + 1);
}

std::vector<ustring> DecodeLines(SetupContext& ctx, const std::vector<uint8_t>& bytes) {
  ustring text = DecodeBuffer(ctx.os.system, bytes, -1);
  std::vector<ustring> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    ustring line = text.substr(start, end == ustring::npos ? ustring::npos : end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == ustring::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<ustring> ReadLines(SetupContext& ctx, const ustring& path) {
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(path);
  return bytes ? DecodeLines(ctx, *bytes) : std::vector<ustring>{};
}

constexpr int kParkingNames = 1000;

// Kept in the installed-programs entry while the uninstall runs: the shared
// counts it has lowered, so that a run started again after a cut-off does
// not lower them a second time.
constexpr char16_t kReleasedCountsValue[] = u"QELunCountsReleased";

// A free name in the temp folder for the uninstaller's own file, or none
// when the first kParkingNames are all taken.
std::optional<ustring> ParkingPlace(SetupContext& ctx) {
  for (int n = 1; n <= kParkingNames; ++n) {
    ustring path = ctx.state.TempFolder + u"\\QELUn-" + ToText(n) + u".tmp";
    if (!ctx.os.files.FileExists(path)) return path;
  }
  return std::nullopt;
}

constexpr int kStandInAttempts = 16;
// A "*." line of the uninstall data names at most this many files.
constexpr size_t kMaxFilesPerPattern = 100000;

// A copy of the uninstaller outside the program folder, in a folder only the
// installation's owners can write (the run's journal folder; the temp folder
// when there is none): the installed-programs entries name it while the
// uninstaller removes its own folder. Empty when none could be made.
ustring MakeStandIn(SetupContext& ctx, const ustring& ownPath) {
  ustring folder = OwnJournalFolder(ctx).value_or(ctx.state.TempFolder);
  for (int attempt = 0; attempt < kStandInAttempts; ++attempt) {
    ustring path = folder + u"\\QELUn-" + RandomHexName() + u".exe";
    if (ctx.os.files.CopyNewFile(ownPath, path)) return path;
  }
  return {};
}

// The entries start `program` for the uninstall data from now on.
void PointEntriesAt(SetupContext& ctx, const std::vector<OwningEntry>& entries, const ustring& program,
                    const ustring& definitionPath) {
  const ustring command = u"\"" + program + u"\" \"" + definitionPath + u"\"";
  for (const OwningEntry& entry : entries) {
    ctx.os.registry.SetValue(entry.root, entry.key, u"UninstallString", RegistryValue::String(command), entry.view);
    ctx.os.registry.SetValue(entry.root, entry.key, u"QuietUninstallString", RegistryValue::String(command + u" /AUTO"),
                             entry.view);
  }
}

// A running program cannot delete itself, and the installed-programs entries
// must start an uninstaller until they go (an uninstall cut off is finished
// by starting it again). The uninstaller leaves a stand-in copy of itself,
// points the entries at it, and moves out of the program folder into the
// temp folder, where Windows deletes it at the next restart. Started as the
// stand-in, it removes the uninstaller of the program folder as a file.
// The stand-in made, to go with the entries.
ustring LeaveProgramFolder(SetupContext& ctx, const ustring& ownPath, const ustring& programFolder,
                           const std::vector<OwningEntry>& entries, const ustring& definitionPath,
                           const ustring& folderUninstaller = {}) {
  if (!StartsWithNoCase(ownPath, programFolder + u"\\")) {
    if (!folderUninstaller.empty() && StartsWithNoCase(folderUninstaller, programFolder + u"\\") &&
        ctx.os.files.FileExists(folderUninstaller)) {
      ctx.os.files.SetAttributes(folderUninstaller, kNormal);
      if (ctx.os.files.DeleteFile(folderUninstaller)) WriteLogLine(ctx, u" - Removed " + folderUninstaller);
    }
    return {};
  }
  ustring standIn = entries.empty() ? ustring() : MakeStandIn(ctx, ownPath);
  if (!standIn.empty()) {
    PointEntriesAt(ctx, entries, standIn, definitionPath);
    WriteLogLine(ctx, u" - Until it is done, the installed-programs entry starts " + standIn);
  }
  std::optional<ustring> parked = ParkingPlace(ctx);
  if (parked && ctx.os.files.MoveFile(ownPath, *parked)) {
    ctx.os.files.DeleteFileAtRestart(*parked);
    WriteLogLine(ctx, u" - Moved the uninstaller out of the program folder to " + *parked);
  } else if (!parked) {
    // It stays where it is until the next restart, and so does the program folder.
    ctx.os.files.DeleteFileAtRestart(ownPath);
    WriteLogLine(ctx, u" - The temp folder has no free name for the uninstaller: " + ownPath +
                          u" is removed at the next restart");
  }
  return standIn;
}

// Once the entries are gone nothing needs the stand-in: the one made by
// this run goes now; a run that is itself the stand-in goes at the next
// restart.
void RemoveStandIn(SetupContext& ctx, const ustring& standIn, const ustring& ownPath) {
  if (!standIn.empty()) ctx.os.files.DeleteFile(standIn);
  if (NameOf(ownPath).starts_with(u"QELUn-") && ownPath.ends_with(u".exe")) ctx.os.files.DeleteFileAtRestart(ownPath);
}

class Uninstaller {
 public:
  Uninstaller(SetupContext& ctx, const UninstallOptions& options, UninstallDefinition d,
              std::vector<OwningEntry> entries)
      : ctx_(ctx), s_(ctx.state), options_(options), d_(std::move(d)), entries_(std::move(entries)),
        guard_(ctx.os.files) {}

  int Run();

 private:
  void Log(const ustring& line) { WriteLogLine(ctx_, u" - " + line); }
  void NotUndone(const ustring& what) {
    Log(u"NOT UNDONE: " + what);
    notUndone_.push_back(what);
  }
  bool IsOwnProgram(const ustring& path) const {
    return EqualsNoCase(path, ownPath_) || EqualsNoCase(path, d_.uninstallerPath);
  }
  // The canonical path when the uninstaller may change it; otherwise the
  // path is logged as refused and nothing is done with it.
  std::optional<ustring> Admitted(const ustring& path) {
    ustring why;
    std::optional<ustring> canonical = guard_.Admit(path, why);
    if (!canonical) Log(u"REFUSED: " + path + u" (" + why + u"); nothing was changed for it");
    return canonical;
  }
  RegistryView DefaultView() const { return d_.sixtyFourBitMode == 1 ? RegistryView::Bits64 : RegistryView::Bits32; }
  bool IsEntryLine(const RegistryStatement& st) const;
  void RunPrograms();
  void UndoSecurity();
  std::vector<Change> SecurityChanges(std::vector<ustring>& commands);
  void RunAclCommand(const ustring& command);
  // The author's task items for the uninstall: created, run or deleted now.
  void CarryOutTaskItems();
  bool TaskSchedulerReady();
  // The tasks the installation created (and the author's single tasks to
  // delete), undone with the other changes.
  void AddTasks(std::vector<Change>& changes);
  bool DeleteFile(const ustring& path);
  void LoadBackups(const ustring& kind, int number);
  // The lines of the uninstall data as the changes they undo, in the order
  // they were made: undone last first, they go files first, then the
  // originals come back, then the registry, then the folders.
  std::vector<Change> ChangesToUndo();
  void AddFolders(std::vector<Change>& changes);
  void AddRegistryLines(std::vector<Change>& changes);
  void AddReplacedFiles(std::vector<Change>& changes);
  void AddFiles(std::vector<Change>& changes);
  void AddFile(std::vector<Change>& changes, const UninstallFileEntry& entry, const ustring& file);
  std::vector<ustring> FilesNamedBy(const UninstallFileEntry& entry);
  bool IsKept(const ustring& path);
  // What is left once the uninstall data is gone: the backup folders and
  // the program folder.
  std::vector<Change> FoldersLeft();
  void Undo(const std::vector<Change>& changes);
  void Report(const Change& change, const ChangeUndo& undo);
  std::vector<ustring> ReleasedCounts();
  void NoteReleased(const Change& change);
  void RemoveEntries();

  SetupContext& ctx_;
  SetupState& s_;
  UninstallOptions options_;
  UninstallDefinition d_;
  std::vector<OwningEntry> entries_;  // the installed-programs entries naming the file
  PathGuard guard_;
  ustring ownPath_;
  std::vector<ustring> notUndone_;
  int64_t undone_ = 0, crashAfter_ = 0;
  // The lines that remove the installed-programs entries naming the file:
  // carried out last, so that an uninstall cut off can be started again.
  std::vector<std::pair<RegistryStatement, ustring>> entryLines_;
  // The installation's backup folders: each backup and the file it belongs to.
  struct BackupSet {
    struct Entry {
      ustring backup, original;
      bool is64Bit = false;
    };
    ustring parent, folder;
    std::vector<Entry> entries;
  };
  std::vector<BackupSet> backups_;
  std::set<ustring> backedUp_;  // upper-cased paths of the files whose originals are kept
  std::set<ustring> released_;  // upper-cased shared files whose counts an earlier run lowered
  std::set<ustring> kept_;      // upper-cased files the KEEP: lines name
  std::vector<ustring> releasedNow_;
};

void Uninstaller::RunPrograms() {
  if (d_.runLines.empty()) return;
  Log(u"Running the programs the product runs at uninstall");
  // Relative program paths start from the program folder.
  s_.SetupFolderTrimmed = d_.installedPath;
  s_.RunProgramItems.clear();
  for (const ustring& line : d_.runLines) s_.RunProgramItems.push_back(ParseRunProgramLine(line));
  ProcessRunProgramItems(ctx_);
  // A folder that is a process's current folder cannot be removed: the
  // uninstaller leaves the program's folders for the temp folder.
  ctx_.os.system.SetCurrentFolder(s_.TempFolder);
}

// The rights the installation changed and the permissions it saved, as the
// changes that undo them; the other permission lines are commands the
// installation handed over, for the ACL tool.
std::vector<Change> Uninstaller::SecurityChanges(std::vector<ustring>& commands) {
  std::vector<Change> changes;
  for (const ustring& line : d_.rightLines) {
    try {
      ModifyRightsItem undo = ParseModifyRightsLine(line);
      Change change{ChangeKind::AccountRightChanged, undo.Account};
      change.text = undo.Right;
      change.number = undo.Add ? 0 : 1;
      changes.push_back(std::move(change));
    } catch (const SetupRefused&) {
      NotUndone(u"the right line \"" + line + u"\" could not be read");
    }
  }
  std::vector<Change> restores;
  for (const ustring& line : d_.aclLines) {
    // Saved as the logged-on user, the backup names that user's own keys:
    // it is put back like any other.
    ustring command = line;
    constexpr ustring_view kAsUser = u"<IMP>";
    if (command.size() >= kAsUser.size() && EqualsNoCase(ustring_view(command).substr(command.size() - kAsUser.size()), kAsUser))
      command.resize(command.size() - kAsUser.size());
    std::optional<ustring> backup = RestoredBackupFile(command);
    if (!backup) {
      commands.push_back(command);
      continue;
    }
    if (std::optional<ustring> admitted = Admitted(*backup)) {
      Change change{ChangeKind::PermissionsChanged, *admitted};
      change.backupPath = *admitted;
      restores.push_back(std::move(change));
    }
  }
  // Listed in the order they are put back; undone last first.
  changes.insert(changes.end(), restores.rbegin(), restores.rend());
  return changes;
}

void Uninstaller::RunAclCommand(const ustring& command) {
  std::optional<AclToolRequest> request = ParseAclToolArguments(SplitArguments(command));
  std::vector<ustring> report;
  int code = request ? RunAclTool(ctx_.os, *request, report) : kAclToolBadParameters;
  for (const ustring& line : report) Log(line);
  Log((code == kAclToolOk ? u"Changed permissions: " : u"ERROR: Could not change permissions (code " + ToText(code) + u"): ") +
      command);
}

// First, while the backups they name are still there: the saved
// permissions come back and the rights are reverted; then the permission
// changes meant for the uninstall are made.
void Uninstaller::UndoSecurity() {
  std::vector<ustring> commands;
  std::vector<Change> changes = SecurityChanges(commands);
  if (changes.empty() && commands.empty()) return;
  Log(u"Putting back permissions and account rights");
  Undo(changes);
  for (const ustring& command : commands) RunAclCommand(command);
}

bool Uninstaller::TaskSchedulerReady() {
  if (d_.taskItems.empty()) return false;
  if (IsTaskSchedulerAvailable(ctx_)) return true;
  NotUndone(u"the Task Scheduler is not available: the installation's scheduled tasks stay");
  d_.taskItems.clear();
  return false;
}

void Uninstaller::CarryOutTaskItems() {
  if (!TaskSchedulerReady()) return;
  for (const TaskSchedulerItem& item : d_.taskItems) {
    TaskRequests requests;
    TaskItemKind kind = KindOf(item);
    bool deleteAll = kind == TaskItemKind::UninstallDelete && ParseTaskItem(ctx_, item, requests) &&
                     Trim(requests.remove.TaskName).starts_with(u"*.*");
    if (kind != TaskItemKind::UninstallCreate && kind != TaskItemKind::UninstallRun && !deleteAll) continue;
    if (!ParseTaskItem(ctx_, item, requests)) {
      Log(u"Could not read the task item \"" + TaskTextForLog(item.Text) + u"\"");
      continue;
    }
    if (kind == TaskItemKind::UninstallCreate) {
      int created = CreateScheduledTask(ctx_, requests.create);
      Log((created == kTaskNotCreated ? u"Could not create the scheduled task " : u"Created the scheduled task ") +
          TaskPath(requests.create.TaskFolder, requests.create.TaskName));
    } else if (kind == TaskItemKind::UninstallRun) {
      bool ran = RunScheduledTask(ctx_, requests.run);
      Log((ran ? u"Ran the scheduled task " : u"Could not run the scheduled task ") +
          TaskPath(requests.run.TaskFolder, requests.run.TaskName));
    } else {
      bool deleted = DeleteScheduledTask(ctx_, requests.remove);
      Log((deleted ? u"Deleted the scheduled tasks " : u"Could not delete all the scheduled tasks ") +
          TaskPath(requests.remove.TaskFolder, requests.remove.TaskName));
    }
  }
}

void Uninstaller::AddTasks(std::vector<Change>& changes) {
  for (const TaskSchedulerItem& item : d_.taskItems) {
    TaskRequests requests;
    if (KindOf(item) != TaskItemKind::UninstallDelete || !ParseTaskItem(ctx_, item, requests)) continue;
    const TaskDeleteRequest& r = requests.remove;
    if (r.TaskName.empty() || Trim(r.TaskName).starts_with(u"*.*")) continue;
    // Windows' own tasks are never the installation's.
    if (ContainsNoCase(r.TaskFolder, u"MICROSOFT")) {
      Log(u"REFUSED: the scheduled task " + TaskPath(r.TaskFolder, r.TaskName) + u" is one of Windows' own");
      continue;
    }
    changes.push_back({ChangeKind::TaskCreated, TaskPath(r.TaskFolder, r.TaskName)});
  }
}

bool Uninstaller::DeleteFile(const ustring& path) {
  ctx_.os.files.SetAttributes(path, kNormal);
  return ctx_.os.files.DeleteFile(path);
}

// Reads the index of one of the installation's backup folders.
void Uninstaller::LoadBackups(const ustring& kind, int number) {
  if (number <= 0 || d_.installedPath.empty()) return;
  BackupSet set;
  set.parent = d_.installedPath + u"\\" + kind;
  set.folder = set.parent + u"\\" + ToText(number);
  if (!ctx_.os.files.FolderExists(set.folder)) return Log(u"The backups of " + set.folder + u" were already put back");
  ustring index = set.folder + u"\\" + kBackupIndexName;
  std::vector<ustring> lines = ReadLines(ctx_, index);
  if (lines.empty()) return NotUndone(u"the backup index " + index + u" could not be read");
  for (const ustring& line : lines) {
    std::optional<BackupIndexEntry> entry = ParseBackupIndexLine(line);
    if (!entry) continue;
    ustring original = SystemFileLocation(s_, entry->originalPath, entry->is64Bit);
    ustring why;
    original = CanonicalPath(original, why).value_or(original);
    set.entries.push_back({set.folder + u"\\" + entry->backupName, original, entry->is64Bit});
    backedUp_.insert(ToUpper(original));
  }
  backups_.push_back(std::move(set));
}

void Uninstaller::AddFolders(std::vector<Change>& changes) {
  // The uninstall data lists them last made first.
  for (auto it = d_.createdFolders.rbegin(); it != d_.createdFolders.rend(); ++it)
    if (std::optional<ustring> folder = Admitted(*it)) changes.push_back({ChangeKind::CreatedFolder, *folder});
}

void Uninstaller::AddRegistryLines(std::vector<Change>& changes) {
  if (options_.skipRegistry) return Log(u"Registry lines left as they are (/NR)");
  for (const ustring& line : d_.registryLines) {
    RegistryStatement st = ParseRegistryStatement(line);
    // The installed-programs entry goes only when everything else is
    // undone, so that the uninstall can be started again from it.
    if (IsEntryLine(st)) {
      entryLines_.push_back({st, line});
      continue;
    }
    Change change{ChangeKind::RegistryUndo, {}};
    change.text = line;
    change.is64Bit = DefaultView() == RegistryView::Bits64;
    changes.push_back(std::move(change));
  }
}

void Uninstaller::AddReplacedFiles(std::vector<Change>& changes) {
  for (const BackupSet& set : backups_)
    for (const BackupSet::Entry& entry : set.entries) {
      std::optional<ustring> original = Admitted(entry.original);
      if (!original || IsKept(*original)) continue;
      Change change{ChangeKind::ReplacedFile, *original};
      change.backupPath = entry.backup;
      change.is64Bit = entry.is64Bit;
      changes.push_back(std::move(change));
    }
}

// The files a line names: itself, or for a "*." pattern the matching files
// of its folder as they are now.
std::vector<ustring> Uninstaller::FilesNamedBy(const UninstallFileEntry& entry) {
  const ustring path = entry.counted ? SystemFileLocation(s_, entry.path, entry.is64Bit) : entry.path;
  if (NameOf(path).find(u"*.") == ustring::npos) return {path};
  ScanRequest request{FolderOf(path), NameOf(path), kScanFiles};
  request.maximumFiles = request.maximumFolders = kMaxFilesPerPattern;
  return ScanFolder(ctx_, request).paths;
}

bool Uninstaller::IsKept(const ustring& path) {
  if (!kept_.count(ToUpper(path))) return false;
  Log(u"Kept " + path + u": the uninstall data says to keep it");
  return true;
}

// Files whose originals are kept make way for them; shared files go by
// their count, and a shared file that replaced an original only has its
// count lowered.
void Uninstaller::AddFiles(std::vector<Change>& changes) {
  // The uninstall data lists them last installed first.
  for (auto it = d_.files.rbegin(); it != d_.files.rend(); ++it)
    for (const ustring& file : FilesNamedBy(*it)) AddFile(changes, *it, file);
}

void Uninstaller::AddFile(std::vector<Change>& changes, const UninstallFileEntry& entry, const ustring& file) {
  std::optional<ustring> path = Admitted(file);
  // The uninstaller itself goes last, once it has done its work.
  if (!path || IsOwnProgram(*path) || IsKept(*path)) return;
  bool replaced = backedUp_.count(ToUpper(*path)) > 0;
  if (replaced && !entry.counted) return;
  Change change{entry.counted ? ChangeKind::SharedCountRaised : ChangeKind::InstalledFile, *path};
  change.is64Bit = entry.is64Bit;
  change.register_ = entry.counted && entry.registered;
  change.wasThere = replaced;
  change.number = kCountBeforeUnknown;
  // Lowered by an earlier run already: the count stands as it is now.
  if (entry.counted && released_.count(ToUpper(*path))) {
    std::optional<uint32_t> now = ReadSharedDllCount(ctx_, *path, entry.is64Bit);
    change.number = now ? int64_t(*now) : kNoCountBefore;
  }
  changes.push_back(std::move(change));
}

std::vector<Change> Uninstaller::ChangesToUndo() {
  for (const ustring& file : d_.keptFiles) {
    ustring why;
    kept_.insert(ToUpper(CanonicalPath(file, why).value_or(file)));
  }
  std::vector<Change> changes;
  AddFolders(changes);
  AddRegistryLines(changes);
  AddReplacedFiles(changes);
  AddFiles(changes);
  // Undone first: no task starts a program that is about to go.
  AddTasks(changes);
  return changes;
}

std::vector<Change> Uninstaller::FoldersLeft() {
  std::vector<Change> changes;
  // Undone last first: the backup folders, the program folder, then the
  // folders made for it, last listed first.
  for (const ustring& folder : d_.removeProgramFolders) changes.push_back({ChangeKind::CreatedFolder, folder});
  if (d_.removeProgramFolder) changes.push_back({ChangeKind::CreatedFolder, d_.installedPath});
  for (const BackupSet& set : backups_) {
    changes.push_back({ChangeKind::CreatedFolder, set.parent});
    changes.push_back({ChangeKind::BackupFolder, set.folder});
  }
  std::erase_if(changes, [&](Change& change) {
    std::optional<ustring> folder = Admitted(change.path);
    if (folder) change.path = *folder;
    return !folder;
  });
  return changes;
}

void Uninstaller::Report(const Change& change, const ChangeUndo& undo) {
  using Result = ChangeUndo::Result;
  const ustring& path = change.path;
  const bool folder = change.kind == ChangeKind::CreatedFolder || change.kind == ChangeKind::BackupFolder;
  switch (undo.result) {
    case Result::Undone:
      switch (change.kind) {
        case ChangeKind::RegistryUndo: Log(u"Done: " + change.text); break;
        case ChangeKind::TaskCreated: Log(u"Deleted the scheduled task " + path); break;
        case ChangeKind::ReplacedFile: Log(u"Put back " + path); break;
        case ChangeKind::PermissionsChanged:
        case ChangeKind::AccountRightChanged: Log(u"Done: " + DescribeUndo(s_, change)); break;
        case ChangeKind::SharedCountRaised:
          Log(change.wasThere ? u"Lowered the shared count of " + path
                              : u"Removed shared file " + path + u" (no installation uses it any more)");
          break;
        default: Log((folder ? u"Removed folder " : u"Removed ") + path);
      }
      // One change undone; the crash point of the tests counts them.
      if (++undone_ == crashAfter_) ctx_.os.system.EndAbruptly(kCrashExitCode);
      break;
    case Result::WasUndone:
      if (change.kind == ChangeKind::ReplacedFile)
        Log(u"Kept " + path + u": it is the original, put back by an earlier run");
      else if (change.kind == ChangeKind::AccountRightChanged)
        Log(u"Already as before: the right " + change.text + u" of " + path);
      else if (change.kind == ChangeKind::TaskCreated)
        Log(u"Already gone: the scheduled task " + path);
      else if (!folder && change.kind != ChangeKind::RegistryUndo)
        Log(u"Already gone: " + path);
      break;
    case Result::Kept:
      if (change.kind == ChangeKind::RegistryUndo)
        Log(u"Kept the key of \"" + change.text + u"\": it holds keys or values the installation did not make");
      else
        Log((folder ? u"Kept folder " : u"Kept ") + path + u": " + undo.why);
      break;
    case Result::Failed:
      switch (change.kind) {
        case ChangeKind::InstalledFile: NotUndone(u"the file " + path + u" could not be removed (" + undo.why + u")"); break;
        case ChangeKind::RegistryUndo:
          NotUndone(u"the registry line \"" + change.text + u"\" could not be carried out (" + undo.why + u")");
          break;
        default: NotUndone(u"could not " + DescribeUndo(s_, change) + u": " + undo.why);
      }
      break;
  }
}

void Uninstaller::Undo(const std::vector<Change>& changes) {
  UndoChanges(
      ctx_, changes, UndoPurpose::Uninstall, [this](const Change& change, const ChangeUndo& undo) { Report(change, undo); },
      [this](const Change& change) { NoteReleased(change); });
}

std::vector<ustring> Uninstaller::ReleasedCounts() {
  for (const OwningEntry& entry : entries_) {
    std::optional<RegistryValue> value = ctx_.os.registry.QueryValue(entry.root, entry.key, kReleasedCountsValue, entry.view);
    if (value && value->type == RegistryValue::Type::MultiString) return Split(value->text, u'\0');
  }
  return {};
}

// Noted before the count is lowered: a run cut off in between leaves the
// count one too high (the file stays), never one too low (another
// product's file would go).
void Uninstaller::NoteReleased(const Change& change) {
  if (change.kind != ChangeKind::SharedCountRaised || released_.count(ToUpper(change.path))) return;
  releasedNow_.push_back(change.path);
  RegistryValue value;
  value.type = RegistryValue::Type::MultiString;
  for (const ustring& path : releasedNow_) {
    if (!value.text.empty()) value.text += u'\0';
    value.text += path;
  }
  for (const OwningEntry& entry : entries_)
    ctx_.os.registry.SetValue(entry.root, entry.key, kReleasedCountsValue, value, entry.view);
}

// The line that removes an installed-programs entry naming this file: its
// values are Setup's own, written without undo lines.
bool Uninstaller::IsEntryLine(const RegistryStatement& st) const {
  if (st.kind != StatementKind::DeleteKey) return false;
  RegistryView view = st.view.value_or(DefaultView());
  return std::any_of(entries_.begin(), entries_.end(), [&](const OwningEntry& e) {
    return e.root == st.root && EqualsNoCase(e.key, st.subkey) && (!s_.Is64BitOs || e.view == view);
  });
}

// The entries go when everything else is gone: until then the uninstall
// can be started again from them.
void Uninstaller::RemoveEntries() {
  for (const auto& [st, line] : entryLines_) {
    if (CarryOutRegistryUndo(ctx_, st, DefaultView(), {}, true) == UndoResult::Failed)
      Log(u"The installed-programs entry could not be removed: \"" + line + u"\"");
    else
      Log(u"Done: " + line);
  }
}

int Uninstaller::Run() {
  ownPath_ = ctx_.os.system.GetOwnModulePath();
  crashAfter_ = int64_t(ReadLeadingNumber(Trim(ctx_.os.system.GetEnvironmentVariable(kCrashAfterUndoVariable))));
  // Started from the program folder, it must not hold it as its current folder.
  ctx_.os.system.SetCurrentFolder(s_.TempFolder);
  RunPrograms();
  UndoSecurity();
  CarryOutTaskItems();
  LoadBackups(u"OverwriteFileBackups", d_.overwriteBackupFolder);
  LoadBackups(u"SystemFileBackups", d_.systemBackupFolder);
  for (const ustring& path : ReleasedCounts()) {
    if (path.empty()) continue;
    releasedNow_.push_back(path);
    released_.insert(ToUpper(path));
  }
  Log(u"Taking back the installation's changes");
  Undo(ChangesToUndo());
  if (!notUndone_.empty()) {
    if (!entryLines_.empty()) Log(u"Kept the installed-programs entry: some things could not be undone");
    Log(u"The uninstall is incomplete: " + ToText(int(notUndone_.size())) +
        u" recorded change(s) could not be undone; the uninstall data stays so that it can be run again");
    return kUninstallFailed;
  }
  // A patch's name leaves the patched program's uninstall data with it.
  if (d_.patch && !RemovePatchRunLine(ctx_, d_.patchedData, options_.definitionPath, d_.installedPath)) {
    NotUndone(u"the line that runs this uninstall could not be taken out of " + d_.patchedData);
    return kUninstallFailed;
  }
  // The uninstall data goes before the backup indexes: while it lists a
  // file that replaced one of the user's, the index must still say so,
  // or a run started again would take the user's file for the product's.
  DeleteFile(options_.definitionPath);
  // A patch's uninstaller is the patched program's, whose own uninstall may
  // be the one running this: it stays where it is.
  ustring standIn = d_.patch ? ustring()
                             : LeaveProgramFolder(ctx_, ownPath_, d_.installedPath, entries_, options_.definitionPath,
                                                  d_.uninstallerPath);
  Undo(FoldersLeft());
  RemoveEntries();
  RemoveStandIn(ctx_, standIn, ownPath_);
  Log(u"Uninstall complete");
  return kUninstallDone;
}

bool Quiet(const UninstallOptions& options) { return options.automatic || options.noMessages; }

// Nothing is removed: the log says why, and a message too unless the run is quiet.
int RefuseWithMessage(SetupContext& ctx, const UninstallOptions& options, const ustring& logLine,
                      const ustring& message) {
  WriteLogLine(ctx, u" - ERROR: " + logLine + u" - nothing was removed");
  FlushLog(ctx);
  if (!Quiet(options)) ctx.os.dialogs.MessageBox(message, u"Uninstall", MessageBoxIcon::Error);
  return kUninstallFailed;
}

// An uninstall definition file that is not the one Setup wrote is not
// carried out at all: a part of it, or an edited line, could remove what the
// installation never made.
int RefuseDefinition(SetupContext& ctx, const UninstallOptions& options, const ustring& problem) {
  return RefuseWithMessage(ctx, options, u"The uninstall definition file is refused: " + problem,
                           u"The uninstall information " + options.definitionPath + u" cannot be used: " + problem +
                               u". Nothing was removed.");
}

int RefuseSingleUserInstall(SetupContext& ctx, const UninstallOptions& options, const UninstallDefinition& d) {
  return RefuseWithMessage(
      ctx, options,
      u"This installation is one user's (no installed-programs entry for all users names its uninstall file), and "
      u"the uninstaller runs with administrator rights: it acts with no more rights than that user has",
      d.name + u" was installed for one user. Remove it from that user's account, without administrator rights. "
               u"Nothing was removed.");
}

enum class Rights { AsIs, Elevate, TooMany };

// An installation for all users (its entry is under HKLM, which only
// administrators can write) is removed with administrator rights, asked for
// when missing. Any other is one user's, whose files and uninstall data that
// user can change: it is removed with that user's rights, never more.
Rights DecideRights(SetupContext& ctx, const UninstallOptions& options, const std::vector<OwningEntry>& entries) {
  bool allUsers = std::any_of(entries.begin(), entries.end(),
                              [](const OwningEntry& e) { return e.root == RootKey::LocalMachine; });
  // 1: the token's Administrators group is enabled (elevated, or SYSTEM).
  bool administrator = ctx.os.accounts.ShellIsUserAnAdmin() == 1;
  if (allUsers) return administrator || options.elevated ? Rights::AsIs : Rights::Elevate;
  return administrator ? Rights::TooMany : Rights::AsIs;
}

ustring ElevatedArguments(const UninstallOptions& options) {
  ustring arguments = u"\"" + options.definitionPath + u"\"";
  if (options.automatic) arguments += u" /AUTO";
  if (options.noMessages) arguments += u" /NS";
  if (options.skipRegistry) arguments += u" /NR";
  if (options.fileNumber >= 0) arguments += u" /Z:" + ToText(options.fileNumber);
  return arguments + u" /ELEVATED";
}

// Starts the uninstaller again through the elevation prompt and hands on
// the exit code of that run, which does the work.
int RunElevated(SetupContext& ctx, const UninstallOptions& options) {
  WriteLogLine(ctx, u" - The installation is for all users: asking for administrator rights");
  FlushLog(ctx);
  ShellRequest request;
  request.verb = u"runas";
  request.file = ctx.os.system.GetOwnModulePath();
  request.parameters = ElevatedArguments(options);
  request.folder = ctx.state.TempFolder;
  ProcessHandle process = 0;
  if (!ctx.os.processes.ShellStart(request, process)) {
    uint32_t error = ctx.os.system.LastError();
    if (error == kCancelled) {
      WriteLogLine(ctx, u" - Administrator rights were not given - nothing was removed");
      FlushLog(ctx);
      return kUninstallDeclined;
    }
    return RefuseWithMessage(ctx, options,
                             u"The uninstaller could not be started with administrator rights (error " +
                                 ToText(int64_t(error)) + u")",
                             u"Removing this program needs administrator rights, which could not be had. Nothing was "
                             u"removed.");
  }
  if (!process) return RefuseWithMessage(ctx, options, u"The uninstaller with administrator rights could not be followed",
                                         u"The uninstall could not be followed. See its log.");
  while (ctx.os.processes.WaitForProcess(process, kElevatedWaitSlice) == ProcessWait::TimedOut) {
  }
  std::optional<uint32_t> code = ctx.os.processes.GetProcessExitCode(process);
  ctx.os.processes.CloseProcess(process);
  return code ? int(*code) : kUninstallFailed;
}

bool FolderHolds(SetupContext& ctx, const ustring& folder, std::vector<ustring>& names) {
  std::optional<std::vector<FolderEntry>> entries = ctx.os.files.FindEntries(folder + u"\\*");
  if (!entries) return false;
  for (const FolderEntry& entry : *entries)
    if (entry.name != u"." && entry.name != u"..") names.push_back(entry.name);
  return true;
}

// What an uninstall cut off after its uninstall data went leaves in the
// program folder: backup folders holding only their index (whose backups
// were all put back), and the folder itself once empty.
void RemoveTail(SetupContext& ctx, const ustring& programFolder) {
  std::vector<Change> folders{{ChangeKind::CreatedFolder, programFolder}};
  for (const char16_t* kind : {u"OverwriteFileBackups", u"SystemFileBackups"}) {
    ustring parent = programFolder + u"\\" + kind;
    std::vector<ustring> numbers;
    if (!FolderHolds(ctx, parent, numbers)) continue;
    folders.push_back({ChangeKind::CreatedFolder, parent});
    for (const ustring& number : numbers) folders.push_back({ChangeKind::BackupFolder, parent + u"\\" + number});
  }
  UndoChanges(ctx, folders, UndoPurpose::Uninstall, [&](const Change& change, const ChangeUndo& undo) {
    if (undo.result == ChangeUndo::Result::Undone) WriteLogLine(ctx, u" - Removed folder " + change.path);
  });
}

// An uninstall cut off after its uninstall data went left only the
// installed-programs entry and empty folders: they go now.
int RemoveLeftEntries(SetupContext& ctx, const UninstallOptions& options, const std::vector<OwningEntry>& entries) {
  WriteLogLine(ctx, u" - The uninstall data is gone: an earlier uninstall removed everything but the "
                    u"installed-programs entry, which goes now");
  ctx.os.system.SetCurrentFolder(ctx.state.TempFolder);
  ustring why;
  const ustring ownPath = ctx.os.system.GetOwnModulePath();
  ustring standIn;
  if (std::optional<ustring> folder = CanonicalPath(FolderOf(options.definitionPath), why)) {
    standIn = LeaveProgramFolder(ctx, ownPath, *folder, entries, options.definitionPath);
    RemoveTail(ctx, *folder);
  }
  bool removed = true;
  for (const OwningEntry& entry : entries) {
    bool gone = ctx.os.registry.DeleteKey(entry.root, entry.key, entry.view);
    WriteLogLine(ctx, (gone ? u" - Removed the entry " : u" - ERROR: Could not remove the entry ") + entry.key);
    removed = removed && gone;
  }
  if (removed) RemoveStandIn(ctx, standIn, ownPath);
  FlushLog(ctx);
  return removed ? kUninstallDone : kUninstallFailed;
}

RecoveryReport TakeBack(SetupContext& ctx, const std::vector<UnfinishedJournal>& journals) {
  RecoveryReport report = RecoverUnfinishedRuns(ctx, journals);
  for (const ustring& line : report.lines) WriteLogLine(ctx, u" - " + line);
  for (const ustring& failure : report.failures) WriteLogLine(ctx, u" - NOT UNDONE: " + failure);
  return report;
}

// The installation was cut off before its changes were committed: the
// uncommitted journal of the run that wrote this very uninstall data stands
// in for the uninstall, which completes its reversal. Journals of other
// runs over the same folder that died are taken back first, as the next
// Setup would, and the uninstall goes on as usual.
std::optional<int> CompleteCutOffInstallation(SetupContext& ctx, const ustring& definitionPath,
                                              const ustring& installedPath, const std::vector<OwningEntry>& entries,
                                              bool patch) {
  std::vector<UnfinishedJournal> journals, others;
  for (UnfinishedJournal& journal : FindUnfinishedJournals(ctx)) {
    bool ours = std::any_of(journal.uninstallData.begin(), journal.uninstallData.end(),
                            [&](const ustring& path) { return EqualsNoCase(path, definitionPath); });
    if (ours && !journal.committed)
      journals.push_back(std::move(journal));
    else if (EqualsNoCase(RemoveTrailingBackslash(journal.folder), RemoveTrailingBackslash(installedPath)))
      others.push_back(std::move(journal));
  }
  if (journals.empty()) {
    if (!others.empty()) TakeBack(ctx, others);
    return std::nullopt;
  }
  WriteLogLine(ctx, u" - The installation in " + installedPath + u" was cut off before it was complete: its "
                    u"changes are taken back from its journal");
  // Its files go, this program among them: it leaves the folder first. A
  // patch's uninstaller is the patched program's and stays.
  const ustring ownPath = ctx.os.system.GetOwnModulePath();
  ustring standIn = patch ? ustring() : LeaveProgramFolder(ctx, ownPath, installedPath, entries, definitionPath);
  ctx.os.system.SetCurrentFolder(ctx.state.TempFolder);
  bool ok = TakeBack(ctx, journals).ok();
  if (ok) RemoveStandIn(ctx, standIn, ownPath);
  FlushLog(ctx);
  return ok ? kUninstallDone : kUninstallFailed;
}

}  // namespace

UninstallOptions ParseUninstallArguments(const ustring& arguments) {
  UninstallOptions options;
  ustring text = Trim(arguments);
  for (int task : {1, 2})
    if (StartsWithNoCase(text, u"/WTS" + ToText(task))) {
      options.logonTask = task;
      text = TrimLeft(text.substr(5));
    }
  // A switch with blanks in its folder may come quoted as a whole.
  if (text.starts_with(u"\"/")) text = Unquoted(Trim(text));
  if (StartsWithNoCase(text, u"/PROCREG:")) {
    options.processRegistration = true;
    options.inUseFolder = RemoveTrailingBackslash(Unquoted(Trim(text.substr(9))));
    return options;
  }
  if (StartsWithNoCase(text, u"/GETSETACL")) {
    options.placeAclTool = true;
    options.aclToolFolder = RemoveTrailingBackslash(Unquoted(Trim(text.substr(10))));
    return options;
  }
  ustring rest;
  if (text.starts_with(u'"')) {
    size_t close = text.find(u'"', 1);
    options.definitionPath = text.substr(1, close == ustring::npos ? ustring::npos : close - 1);
    rest = close == ustring::npos ? ustring() : text.substr(close + 1);
  } else {
    // Unquoted, the path may hold blanks: it runs to the first switch.
    size_t at = text.find(u" /");
    options.definitionPath = Trim(text.substr(0, at));
    rest = at == ustring::npos ? ustring() : text.substr(at);
  }
  for (const ustring& word : Split(rest, u' ')) {
    ustring w = ToUpper(Trim(word));
    if (w == u"/AUTO") options.automatic = true;
    if (w == u"/NS") options.noMessages = true;
    if (w == u"/NR") options.skipRegistry = true;
    if (w == u"/ELEVATED") options.elevated = true;
    if (w.starts_with(u"/Z:")) {
      options.fileNumber = 0;
      for (char16_t c : w.substr(3)) {
        if (c < u'0' || c > u'9') continue;
        // Too many digits read as the largest number, not as a wrapped one.
        int digit = c - u'0';
        options.fileNumber = options.fileNumber > (INT_MAX - digit) / 10 ? INT_MAX : options.fileNumber * 10 + digit;
      }
    }
  }
  return options;
}

UninstallOptions ParseUninstallCommandLine(const ustring& commandLine) {
  return ParseUninstallArguments(SkipOwnPath(commandLine));
}

int RunUninstall(SetupContext& ctx, const UninstallOptions& given, const ConfirmFunction& confirm) {
  SetupState& s = ctx.state;
  LearnTheComputer(ctx);
  UninstallOptions options = given;
  // The file is named as the installed-programs entry names it: in full.
  ustring why;
  std::optional<ustring> definitionPath =
      CanonicalPath(ResolvePath(ctx.os.system.GetCurrentFolder(), options.definitionPath), why);
  if (definitionPath) options.definitionPath = *definitionPath;
  std::optional<std::vector<uint8_t>> bytes =
      definitionPath ? ctx.os.files.ReadFile(options.definitionPath) : std::nullopt;
  std::vector<ustring> lines = bytes ? DecodeLines(ctx, *bytes) : std::vector<ustring>{};
  UninstallDefinition definition = ParseUninstallDefinition(lines);
  OpenRunLog(ctx, u"Uninstall Log", definition.name);
  WriteLogPlain(ctx, u"UNINSTALL LOG FILE FOR " + definition.name + u" " + definition.version);
  WriteLogLine(ctx, u" - Uninstall definition file: " + options.definitionPath);
  std::vector<OwningEntry> entries = definitionPath ? FindOwningEntries(ctx, options.definitionPath)
                                                   : std::vector<OwningEntry>{};
  if (!bytes && !entries.empty()) {
    switch (DecideRights(ctx, options, entries)) {
      case Rights::AsIs: return RemoveLeftEntries(ctx, options, entries);
      case Rights::Elevate: return RunElevated(ctx, options);
      case Rights::TooMany: return RefuseSingleUserInstall(ctx, options, definition);
    }
  }
  if (lines.empty() || definition.name.empty()) {
    WriteLogLine(ctx, u" - ERROR: The uninstall definition file is missing or unreadable - nothing was removed");
    FlushLog(ctx);
    if (!options.automatic)
      ctx.os.dialogs.MessageBox(u"The uninstall information " + options.definitionPath +
                                    u" could not be read. Nothing was removed.",
                                u"Uninstall", MessageBoxIcon::Error);
    return kUninstallFailed;
  }
  std::optional<ustring> installedPath = CanonicalPath(definition.installedPath, why);
  if (!installedPath)
    return RefuseDefinition(ctx, options,
                            u"its program folder \"" + definition.installedPath + u"\" is refused (" + why + u")");
  definition.installedPath = *installedPath;
  switch (DecideRights(ctx, options, entries)) {
    case Rights::AsIs: break;
    case Rights::Elevate: return RunElevated(ctx, options);
    case Rights::TooMany: return RefuseSingleUserInstall(ctx, options, definition);
  }
  // What the installation's own journal says comes before its uninstall
  // data, which it may not have finished.
  if (std::optional<int> completed =
          CompleteCutOffInstallation(ctx, options.definitionPath, definition.installedPath, entries, definition.patch))
    return *completed;
  ustring problem = IntegrityProblem(ctx, *bytes, lines, entries);
  if (!problem.empty()) return RefuseDefinition(ctx, options, problem);
  ustring displayName = definition.name + (definition.version.empty() ? u"" : u" " + definition.version);
  if (!options.automatic) {
    // The question in the language of the installation; English when the
    // language data cannot be read.
    try {
      if (!definition.languageName.empty()) LoadLanguage(ctx, definition.languageName);
    } catch (const std::exception&) {
      s.LangText = {};
    }
    ustring question = LangText(s, kConfirmText);
    if (question.empty()) question = u"Would you like to uninstall %1 now?";
    question = ReplaceAll(question, u"%1", displayName);
    if (!confirm(question, displayName)) {
      WriteLogLine(ctx, u" - The user chose not to uninstall - nothing was removed");
      FlushLog(ctx);
      return kUninstallDeclined;
    }
  }
  ctx.os.processes.HoldNamedMutex(kUninstallMutex);
  int result = Uninstaller(ctx, options, std::move(definition), std::move(entries)).Run();
  FlushLog(ctx);
  if (!options.automatic && !options.noMessages) {
    if (result == kUninstallDone)
      ctx.os.dialogs.MessageBox(displayName + u" was removed from your computer.", displayName,
                                MessageBoxIcon::Information);
    else
      ctx.os.dialogs.MessageBox(displayName + u" could not be removed completely. What was left, and why, is in " +
                                    s.LogFilePath + u".",
                                displayName, MessageBoxIcon::Warning);
  }
  return result;
}

int PlaceAclTool(SetupContext& ctx, const UninstallOptions& options) {
  ustring folder = options.aclToolFolder.empty() ? RemoveTrailingBackslash(ctx.os.system.GetTempFolder())
                                                 : options.aclToolFolder;
  std::optional<std::vector<uint8_t>> tool = ctx.os.resources.LoadOwnResource(kRcData, kAclToolResourceId);
  return tool && ctx.os.files.WriteFile(folder + u"\\" + kAclToolName, *tool) ? kUninstallDone : kUninstallFailed;
}

}  // namespace qel

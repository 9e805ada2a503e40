#include "journal/undo.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>

#include "checks/windows_identity.h"
#include "common/paths.h"
#include "core/log_writer.h"
#include "core/text_codec.h"
#include "install/files/deletion.h"
#include "install/files/file_copy.h"
#include "install/files/file_errors.h"
#include "install/files/file_move.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/fonts.h"
#include "install/files/path_queries.h"
#include "install/files/restart_operations.h"
#include "install/files/self_registration.h"
#include "install/files/shared_dlls.h"
#include "install/files/whole_file.h"
#include "security/account_rights.h"
#include "security/saved_security.h"
#include "install/tasks/scheduled_tasks.h"
#include "uninstall/registry_undo.h"

namespace qel {

namespace {

constexpr uint32_t kNormalAttributes = 0;
// A file just deleted can keep its folder busy for a moment (a program that
// has only just ended): an empty folder is tried again a few times.
constexpr int kFolderAttempts = 10;
constexpr uint32_t kFolderRetryPause = 200;  // ms

using Result = ChangeUndo::Result;

ChangeUndo Undone() { return {Result::Undone}; }
ChangeUndo WasUndone() { return {Result::WasUndone}; }
ChangeUndo Kept(ustring why) { return {Result::Kept, std::move(why)}; }
ChangeUndo Failed(ustring why) { return {Result::Failed, std::move(why)}; }

// Where the record's file really is. The walk runs with file-system
// redirection off, so a system file of a 32-bit item is found in SysWOW64
// by its own path.
ustring LocationOf(const SetupState& s, const Change& change) {
  return SystemFileLocation(s, change.path, change.is64Bit);
}

// Upper-cased locations of the files whose shared count was raised where
// they were not before: their count alone decides whether they are
// unregistered and removed, since another product may use them too.
using CountedFiles = std::unordered_set<ustring>;

CountedFiles FindNewCountedFiles(const SetupState& s, const std::vector<Change>& changes) {
  CountedFiles counted;
  for (const Change& change : changes)
    if (change.kind == ChangeKind::SharedCountRaised && !change.wasThere)
      counted.insert(ToUpper(LocationOf(s, change)));
  return counted;
}

RegistryView DefaultViewOf(const Change& change) {
  return change.is64Bit ? RegistryView::Bits64 : RegistryView::Bits32;
}

RegistryStatement StatementOf(const Change& change) {
  RegistryStatement st = ParseRegistryStatement(change.text);
  if (!st.view) st.view = DefaultViewOf(change);
  return st;
}

std::optional<uint32_t> CountBefore(const Change& change) {
  if (change.number < 0) return std::nullopt;
  return uint32_t(change.number);
}

class Undoer {
 public:
  Undoer(SetupContext& ctx, const std::vector<Change>& changes, UndoPurpose purpose, const UndoObserver& observer,
         const BeforeUndo& before)
      : ctx_(ctx), s_(ctx.state), purpose_(purpose), observer_(observer), before_(before),
        counted_(FindNewCountedFiles(ctx.state, changes)) {
    std::vector<RegistryStatement> statements;
    for (const Change& change : changes)
      if (change.kind == ChangeKind::RegistryUndo) statements.push_back(StatementOf(change));
    made_ = InstalledValues(statements, RegistryView::Bits32);
    for (const Change& change : changes)
      if (change.kind == ChangeKind::ReplacedFile) replacedBackups_.insert(ToUpper(change.backupPath));
  }

  void Undo(const Change& change) {
    ChangeUndo undo;
    try {
      if (before_) before_(change);
      undo = UndoOne(change);
    } catch (const std::exception& error) {
      undo = Failed(FromUtf8(error.what()));
    }
    if (undo.result == Result::Failed) {
      ustring what = DescribeUndo(s_, change) + (undo.why.empty() ? u"" : u": " + undo.why);
      if (!observer_) WriteLogLine(ctx_, u" - Reversal could not " + what);
      outcome_.failures.push_back(std::move(what));
    } else {
      ++outcome_.undone;
    }
    if (observer_) observer_(change, undo);
    ctx_.os.dialogs.ProcessPendingMessages();
  }

  UndoOutcome Finish() {
    if (fontsRemoved_) ctx_.os.system.BroadcastFontChange();
    return std::move(outcome_);
  }

 private:
  bool Exists(const ustring& path) { return FileExistsU(ctx_, path); }

  ChangeUndo RemoveFile(const ustring& path) {
    if (!Exists(path)) return WasUndone();
    try {
      SetAttrU(ctx_, path, kNormalAttributes);
      UniRemoveFile(ctx_, path);
    } catch (const FileError&) {
      // What stands there now tells.
    }
    return Exists(path) ? Failed(u"it may be in use") : Undone();
  }

  bool RemoveEmptyFolder(const ustring& folder) {
    try {
      UniRemoveEmptyFolder(ctx_, folder);
    } catch (const FileError&) {
      return false;
    }
    return !FolderExistsU(ctx_, folder);
  }

  // A font in the font table keeps its file open: it leaves the table first.
  ChangeUndo RemoveInstalledFile(const ustring& path) {
    const ustring fonts = RemoveTrailingBackslash(s_.FontsFolder);
    if (!fonts.empty() && EqualsNoCase(FolderOf(path), fonts) && Exists(path) &&
        ctx_.os.system.RemoveFontFile(path)) {
      WriteLogLine(ctx_, u" - Removed the font " + path + u" from the font table");
      fontsRemoved_ = true;
    }
    return RemoveFile(path);
  }

  bool HoldsNothing(const ustring& folder) {
    std::optional<std::vector<FolderEntry>> entries = ctx_.os.files.FindEntries(folder + u"\\*");
    if (!entries) return false;
    return std::all_of(entries->begin(), entries->end(),
                       [](const FolderEntry& entry) { return entry.name == u"." || entry.name == u".."; });
  }

  // A folder that holds what others put there stays: that is no failure.
  ChangeUndo RemoveFolderIfEmpty(const ustring& folder) {
    if (!FolderExistsU(ctx_, folder)) return WasUndone();
    ctx_.os.files.SetAttributes(folder, kNormalAttributes);
    for (int attempt = 0;; ++attempt) {
      if (RemoveEmptyFolder(folder)) return Undone();
      if (attempt == kFolderAttempts || !HoldsNothing(folder)) break;
      ctx_.os.system.Pause(kFolderRetryPause);
    }
    return Kept(HoldsNothing(folder) ? u"it could not be removed" : u"it holds files this installation did not make");
  }

  // Lowers the count to what it was before the raise (once when that is not
  // known); the file goes, unregistered first, when no installation counts
  // it any more and it was not there before.
  ChangeUndo ReleaseCount(const Change& change) {
    const ustring path = LocationOf(s_, change);
    const std::optional<uint32_t> before = CountBefore(change);
    std::optional<uint32_t> now = ReadSharedDllCount(ctx_, path, change.is64Bit);
    bool raised = change.number == kCountBeforeUnknown ? now.has_value() : now.value_or(0) > before.value_or(0);
    // A file that was there uncounted got two: one for its unknown user.
    int steps = raised ? (!before && change.wasThere ? 2 : 1) : 0;
    for (int step = 0; step < steps; ++step) {
      SharedCountChange count = UpdateSharedDllCount(ctx_, path, change.is64Bit, SharedCountMode::Release, false);
      if (count.result == kSharedCountFailed) return Failed(u"its shared count could not be lowered");
      now = count.result == kSharedCountGone ? std::nullopt : count.after;
    }
    if (now) return Kept(u"other installations still use it (shared count now " + ToText(int64_t(*now)) + u")");
    if (change.wasThere) return raised ? Undone() : WasUndone();
    if (!Exists(path)) return raised ? Undone() : WasUndone();
    if (change.register_) Unregister(path, change.is64Bit);
    return RemoveFile(path);
  }

  void Unregister(const ustring& path, bool is64Bit) {
    bool ok = UnregisterFile(ctx_, path, is64Bit).ok;
    WriteLogLine(ctx_, (ok ? u" - Unregistered " : u" - Could not unregister (it may not register itself) ") + path);
  }

  // The backup is a copy of the user's file: whatever stands at the path now
  // (the new file, or the original when its removal failed) makes way for it,
  // and the backup goes only once it is back. Without its backup (already put
  // back) the file is left alone.
  ChangeUndo PutBack(const Change& change) {
    ustring path = LocationOf(s_, change);
    if (!Exists(change.backupPath)) return WasUndone();
    // In use, the original was never removed: only its backup goes.
    if (untouched_.count(ToUpper(path)) > 0 && Exists(path)) {
      RemoveFile(change.backupPath);
      return WasUndone();
    }
    if (Exists(path) && RemoveFile(path).result == Result::Failed) return Failed(u"it may be in use");
    CopyRequest request{change.backupPath, path};
    request.verify = false;
    if (!BestFileCopy(ctx_, request)) return Failed(u"the copy from " + change.backupPath + u" failed");
    RemoveFile(change.backupPath);
    if (change.wasRegistered) RegisterFile(ctx_, path, change.is64Bit);
    return Undone();
  }

  // A file in use waits for the restart: its operation leaves Windows' list
  // and the staged copy goes; the file it was to replace was never touched.
  // An operation that stays in the list keeps its staged copy, so that it
  // never names a file that is gone.
  ChangeUndo CancelRestartOperation(const Change& change) {
    const bool deletion = change.text.empty();
    const bool there = deletion ? FolderExistsU(ctx_, change.backupPath) : Exists(change.backupPath);
    // Moved over its target at a restart, or never staged: nothing pending
    // can name it any more.
    if (!there) return WasUndone();
    if (!CancelRestartOperations(ctx_, change.backupPath)) {
      pinned_.insert(ToUpper(change.backupPath));
      return Failed(u"Windows' list of operations at the restart could not be changed; it stays for the restart");
    }
    if (deletion) return Undone();
    untouched_.insert(ToUpper(LocationOf(s_, change)));
    return RemoveFile(change.backupPath);
  }

  ChangeUndo RemoveBackupFolderIfEmpty(const ustring& folder) {
    if (!FolderExistsU(ctx_, folder)) return WasUndone();
    // A backup that could not be put back keeps its index.
    ustring index = folder + u"\\ovindex.dat";
    ScanRequest request{folder, u"*.*", kScanFilesAndFolders};
    request.maximumFiles = request.maximumFolders = 2;
    std::vector<ustring> held = ScanFolder(ctx_, request).paths;
    if (held.size() == 1 && EqualsNoCase(held[0], index)) RemoveFile(index);
    return RemoveFolderIfEmpty(folder);
  }

  // Takes a font the run added out of the font table and off the Fonts key.
  ChangeUndo RemoveFont(const Change& change) {
    ctx_.os.system.RemoveFontFile(change.path);
    std::vector<RegistryView> views{RegistryView::Bits32};
    if (s_.Is64BitOs) views.push_back(RegistryView::Bits64);
    for (RegistryView view : views)
      ctx_.os.registry.DeleteValue(RootKey::LocalMachine, kFontsKey, change.text, view);
    fontsRemoved_ = true;
    return Undone();
  }

  // Moves `from` to `to`, making `to`'s folder first; what stands there tells.
  bool MoveBack(const ustring& from, const ustring& to) {
    try {
      if (!FolderExistsU(ctx_, FolderOf(to)) && !CreateFolderPath(ctx_, FolderOf(to)).ok) return false;
      NameU(ctx_, from, to);
    } catch (const FileError&) {
      // Checked below.
    }
    return Exists(to) && !Exists(from);
  }

  // The saved file is the user's own: it goes back to its source when the
  // source is free, and is never deleted. A source that is there again (a
  // copy was saved, or the move did not happen) stays as it is.
  ChangeUndo PutBackKeptFile(const Change& change) {
    if (!Exists(change.backupPath)) return WasUndone();
    if (Exists(change.path)) return Kept(u"its source is there; the saved file stays at " + change.backupPath);
    if (!MoveBack(change.backupPath, change.path)) return Failed(u"the move from " + change.backupPath + u" failed");
    return Undone();
  }

  // A kept file put in its new place goes back to where it was saved (its
  // own record then takes it on to its source). Beside a saved file that is
  // still there, the one in place is only a copy of it.
  ChangeUndo TakeBackPlacedFile(const Change& change) {
    if (Exists(change.backupPath)) return Exists(change.path) ? RemoveFile(change.path) : WasUndone();
    if (!Exists(change.path)) return WasUndone();
    if (!MoveBack(change.path, change.backupPath)) return Failed(u"the move to " + change.backupPath + u" failed");
    return Undone();
  }

  // The earlier version's file comes back where its uninstaller took it
  // from; while it is still there the kept link or copy is not needed.
  ChangeUndo UnparkEarlierFile(const Change& change) {
    if (!Exists(change.backupPath)) return WasUndone();
    // A hard link shares its attributes with the file: the link goes as it is.
    if (Exists(change.path)) {
      ctx_.os.files.DeleteFile(change.backupPath);
      return WasUndone();
    }
    if (!MoveBack(change.backupPath, change.path)) return Failed(u"the move from " + change.backupPath + u" failed");
    return Undone();
  }

  // The saving folder goes with its list once every saved file is back; a
  // file left in it is the user's and keeps the folder and the list.
  ChangeUndo RemoveStagingFolder(const ustring& folder) {
    if (!FolderExistsU(ctx_, folder)) return WasUndone();
    ScanRequest request{folder, u"*.*", kScanFilesAndFolders};
    request.maximumFiles = request.maximumFolders = 2;
    std::vector<ustring> held = ScanFolder(ctx_, request).paths;
    if (held.size() == 1 && EqualsNoCase(NameOf(held[0]), u"upgfilelist.dat")) RemoveFile(held[0]);
    ChangeUndo undo = RemoveFolderIfEmpty(folder);
    if (undo.result == Result::Kept) undo.why = u"it holds saved files that were not put back (see upgfilelist.dat)";
    return undo;
  }

  // Edited uninstall data (an earlier or a patched version's) gets its
  // unedited lines back, and its entries their checksums of them. Once its
  // uninstaller has removed it, that version is gone: nothing comes back.
  ChangeUndo PutBackUninstallFile(const Change& change) {
    if (!Exists(change.backupPath) || !Exists(change.path)) return WasUndone();
    std::optional<std::vector<uint8_t>> original = ctx_.os.files.ReadFile(change.backupPath);
    if (!original) return Failed(u"its copy " + change.backupPath + u" could not be read");
    if (!ReplaceWholeFile(ctx_.os.files, change.path, *original, uint32_t(change.number)))
      return Failed(u"it could not be written");
    for (const ustring& line : Split(change.text, u'\n')) {
      if (Trim(line).empty()) continue;
      RegistryStatement st = ParseRegistryStatement(line);
      RegistryView view = st.view.value_or(RegistryView::Bits32);
      // An entry removed meanwhile is not made again for a checksum.
      if (!ctx_.os.registry.KeyExists(st.root, st.subkey, view)) continue;
      if (CarryOutRegistryUndo(ctx_, st, view) == UndoResult::Failed)
        return Failed(u"the checksum in " + st.Key() + u" could not be put back");
    }
    RemoveFile(change.backupPath);
    return Undone();
  }

  // The saved form goes back exactly; the backup file goes once it is back
  // (a failure keeps it, so that the undo can be tried again).
  ChangeUndo RestorePermissions(const Change& change) {
    ustring text = change.text;
    if (text.empty()) {
      if (!Exists(change.backupPath)) return WasUndone();
      std::optional<std::vector<uint8_t>> bytes = ctx_.os.files.ReadFile(change.backupPath);
      if (!bytes) return Failed(u"its backup " + change.backupPath + u" could not be read");
      text = DecodeText(*bytes);
    }
    std::vector<SavedSecurity> saved;
    if (!ParseSavedSecurity(text, saved)) return Failed(u"its saved permissions could not be read");
    for (const SavedSecurity& one : saved)
      if (uint32_t error = RestoreSavedSecurity(ctx_.os.security, one))
        return Failed(u"the permissions of " + ObjectName(one.object) + u" could not be set (" +
                      ctx_.os.system.ErrorText(error) + u")");
    if (!change.backupPath.empty() && Exists(change.backupPath)) RemoveFile(change.backupPath);
    return Undone();
  }

  // The opposite change; a right already as it was before needs none.
  ChangeUndo RevertAccountRight(const Change& change) {
    bool added = change.number == 1;
    int has = AccountHasRight(ctx_, change.path, change.text);
    if (has == (added ? kRightAbsent : kRightHeld)) return WasUndone();
    if (!ChangeAccountRight(ctx_, !added, change.path, change.text)) return Failed(u"the security policy refused");
    return Undone();
  }

  // The task goes (stopped first), with the folders it leaves empty; the
  // task it replaced comes back from its definition.
  ChangeUndo DeleteCreatedTask(const Change& change) {
    TaskScheduler& tasks = ctx_.os.tasks;
    auto [folder, name] = SplitTaskPath(change.path);
    if (!tasks.ExportTask(folder, name)) return change.wasThere ? RegisterTaskAgain(change) : WasUndone();
    tasks.StopTask(folder, name);
    if (!tasks.DeleteTask(folder, name)) return Failed(u"the Task Scheduler refused");
    if (change.wasThere) return RegisterTaskAgain(change);
    // The Task Scheduler refuses to delete a folder that still holds tasks.
    std::optional<std::vector<ustring>> left = tasks.ListTasks(folder, true);
    if (!left || left->empty()) RemoveEmptyTaskFolders(ctx_, folder);
    return Undone();
  }

  // A deleted task is registered again from its exported definition, unless
  // one of its name is there.
  ChangeUndo RegisterTaskAgain(const Change& change) {
    auto [folder, name] = SplitTaskPath(change.path);
    if (ctx_.os.tasks.ExportTask(folder, name)) return WasUndone();
    if (change.text.empty()) return Failed(u"its definition was not kept");
    if (!ctx_.os.tasks.RegisterTaskXml(folder, name, change.text)) return Failed(u"the Task Scheduler refused");
    return Undone();
  }

  ChangeUndo UndoRegistry(const Change& change) {
    RegistryStatement st = StatementOf(change);
    switch (CarryOutRegistryUndo(ctx_, st, *st.view, made_, false)) {
      case UndoResult::Done: return Undone();
      case UndoResult::Kept: return Kept(u"the key holds keys or values the installation did not make");
      case UndoResult::Failed: return Failed(u"the registry refused");
      case UndoResult::Unknown: break;
    }
    return Failed(u"it is not a registry statement");
  }

  ChangeUndo UndoOne(const Change& change) {
    const ustring path = LocationOf(s_, change);
    bool isNewCounted = change.kind != ChangeKind::SharedCountRaised && counted_.count(ToUpper(path)) > 0;
    switch (change.kind) {
      case ChangeKind::InstalledFile:
        if (isNewCounted) return Kept(u"its shared count decides");
        if (pinned_.count(ToUpper(path)) > 0) return Kept(u"Windows moves it at the restart");
        return change.wasThere ? WasUndone() : RemoveInstalledFile(path);
      case ChangeKind::ReplacedFile: return PutBack(change);
      case ChangeKind::BackupFolder: return RemoveBackupFolderIfEmpty(path);
      case ChangeKind::CreatedFolder: return RemoveFolderIfEmpty(path);
      case ChangeKind::SharedCountRaised: return ReleaseCount(change);
      case ChangeKind::Registered:
        // Undone before the file's own record (it comes later in the
        // journal), so the file is still there to unregister itself; a
        // replaced file's original registers itself again once it is back.
        if (isNewCounted || !Exists(path)) return WasUndone();
        Unregister(path, change.is64Bit);
        return Undone();
      case ChangeKind::FontAdded: return RemoveFont(change);
      case ChangeKind::BackupCopy:
        // Once its original was replaced the copy is the user's file, put
        // back (or kept) by the replacement's own undo; before that it is
        // only a copy.
        if (replacedBackups_.count(ToUpper(change.path)) > 0) return WasUndone();
        return RemoveFile(change.path);
      case ChangeKind::RegistryUndo: return UndoRegistry(change);
      case ChangeKind::LinkMade: return RemoveFile(change.path);
      case ChangeKind::UninstallData:
        RemoveFile(change.path + u".new");
        return RemoveFile(change.path);
      case ChangeKind::OwnFolder:
        // The run that made it still works in it until it ends.
        if (purpose_ == UndoPurpose::Recovery && FolderExistsU(ctx_, change.path))
          RemoveFolderTree(ctx_, change.path);
        return Undone();
      case ChangeKind::RestorePoint:
        ctx_.os.system.RemoveRestorePoint(change.number);
        return Undone();
      case ChangeKind::UpgradeStaging: return RemoveStagingFolder(change.path);
      case ChangeKind::UpgradeStaged: return PutBackKeptFile(change);
      case ChangeKind::UpgradePlaced: return TakeBackPlacedFile(change);
      case ChangeKind::UninstallFileEdited:
      case ChangeKind::PatchedUninstallFile: return PutBackUninstallFile(change);
      case ChangeKind::EarlierFileParked: return UnparkEarlierFile(change);
      case ChangeKind::PermissionsChanged: return RestorePermissions(change);
      case ChangeKind::AccountRightChanged: return RevertAccountRight(change);
      case ChangeKind::TaskCreated: return DeleteCreatedTask(change);
      case ChangeKind::TaskDeleted: return RegisterTaskAgain(change);
      case ChangeKind::RestartOperation: return CancelRestartOperation(change);
      default: return WasUndone();  // the facts of a run change nothing
    }
  }

  SetupContext& ctx_;
  SetupState& s_;
  UndoPurpose purpose_;
  const UndoObserver& observer_;
  const BeforeUndo& before_;
  CountedFiles counted_;
  InstalledValues made_;
  std::unordered_set<ustring> replacedBackups_;
  // Files in use whose replacement was cancelled (their originals stand as
  // they were), and staged copies whose operation stays pending.
  std::unordered_set<ustring> untouched_, pinned_;
  UndoOutcome outcome_;
  bool fontsRemoved_ = false;
};

}  // namespace

ustring DescribeUndo(const SetupState& s, const Change& change) {
  const ustring path = LocationOf(s, change);
  switch (change.kind) {
    case ChangeKind::InstalledFile:
    case ChangeKind::LinkMade:
    case ChangeKind::UninstallData: return u"remove " + path;
    case ChangeKind::ReplacedFile: return u"put back " + path;
    case ChangeKind::BackupFolder: return u"remove the backup folder " + path;
    case ChangeKind::CreatedFolder: return u"remove the folder " + path;
    case ChangeKind::SharedCountRaised: return u"release the shared count of " + path;
    case ChangeKind::Registered: return u"unregister " + path;
    case ChangeKind::FontAdded: return u"remove the font " + path;
    case ChangeKind::RegistryUndo: return u"carry out \"" + change.text + u"\"";
    case ChangeKind::UpgradeStaging: return u"remove the upgrade folder " + change.path;
    case ChangeKind::UpgradeStaged: return u"put back " + change.path + u" from " + change.backupPath;
    case ChangeKind::UpgradePlaced: return u"move " + change.path + u" back to " + change.backupPath;
    case ChangeKind::UninstallFileEdited:
    case ChangeKind::PatchedUninstallFile:
      return u"put back the uninstall data " + change.path + u" from " + change.backupPath;
    case ChangeKind::EarlierFileParked: return u"put back the earlier version's " + change.path;
    case ChangeKind::PermissionsChanged: return u"put back the permissions of " + change.path;
    case ChangeKind::AccountRightChanged:
      return (change.number == 1 ? u"remove the right " : u"give back the right ") + change.text + u" of " + change.path;
    case ChangeKind::TaskCreated: return u"delete the scheduled task " + change.path;
    case ChangeKind::TaskDeleted: return u"register the scheduled task " + change.path + u" again";
    case ChangeKind::RestartOperation: return u"cancel the operation at the restart on " + change.backupPath;
    default: return u"undo a change to " + path;
  }
}

UndoOutcome UndoChanges(SetupContext& ctx, const std::vector<Change>& changes, UndoPurpose purpose,
                        const UndoObserver& observer, const BeforeUndo& before) {
  SetupState& s = ctx.state;
  Undoer undoer(ctx, changes, purpose, observer, before);
  // Records name files where they really are (see LocationOf).
  bool switchedOff = s.Is64BitOs && !s.FsRedirectionOff && DisableFsRedirection(ctx);
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) undoer.Undo(*it);
  if (switchedOff) RevertFsRedirection(ctx);
  return undoer.Finish();
}

}  // namespace qel

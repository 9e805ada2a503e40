#include "journal/undo.h"

#include <exception>
#include <unordered_set>

#include "checks/windows_identity.h"
#include "core/log_writer.h"
#include "install/files/deletion.h"
#include "install/files/file_copy.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/fonts.h"
#include "install/files/path_queries.h"
#include "install/files/self_registration.h"
#include "install/files/shared_dlls.h"
#include "uninstall/registry_undo.h"

namespace qel {

namespace {

constexpr uint32_t kNormalAttributes = 0;

// Where the record's file really is. The walk runs with file-system
// redirection off, so a system file of a 32-bit item is found in SysWOW64
// by its own path.
ustring LocationOf(const SetupState& s, const Change& change) {
  return SystemFileLocation(s, change.path, change.is64Bit);
}

// Upper-cased locations of the files the run installed new and counted:
// their count alone decides whether they are unregistered and removed,
// since another product may use them too.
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

class Undoer {
 public:
  Undoer(SetupContext& ctx, const std::vector<Change>& changes, UndoPurpose purpose)
      : ctx_(ctx), s_(ctx.state), purpose_(purpose), counted_(FindNewCountedFiles(ctx.state, changes)) {
    std::vector<RegistryStatement> statements;
    for (const Change& change : changes)
      if (change.kind == ChangeKind::RegistryUndo) statements.push_back(StatementOf(change));
    made_ = InstalledValues(statements, RegistryView::Bits32);
    for (const Change& change : changes)
      if (change.kind == ChangeKind::ReplacedFile) replacedBackups_.insert(ToUpper(change.backupPath));
  }

  void Undo(const Change& change) {
    bool done = true;
    try {
      done = UndoOne(change);
    } catch (const std::exception& error) {
      failure_ = FromUtf8(error.what());
      done = false;
    }
    if (done) {
      ++outcome_.undone;
    } else {
      ustring what = Describe(change) + (failure_.empty() ? u"" : u": " + failure_);
      WriteLogLine(ctx_, u" - Reversal could not " + what);
      outcome_.failures.push_back(std::move(what));
    }
    failure_.clear();
    ctx_.os.dialogs.ProcessPendingMessages();
  }

  UndoOutcome Outcome() { return std::move(outcome_); }

 private:
  bool Exists(const ustring& path) { return FileExistsU(ctx_, path); }

  bool RemoveFile(const ustring& path) {
    if (!Exists(path)) return true;
    SetAttrU(ctx_, path, kNormalAttributes);
    UniRemoveFile(ctx_, path);
    return !Exists(path);
  }

  bool RemoveFolderIfEmpty(const ustring& folder) {
    if (!FolderExistsU(ctx_, folder)) return true;
    SetAttrU(ctx_, folder, kNormalAttributes);
    UniRemoveEmptyFolder(ctx_, folder);
    // A folder that holds what others put there stays: that is no failure.
    return true;
  }

  bool ReleaseCount(const Change& change) {
    ustring path = LocationOf(s_, change);
    SharedCountChange count = UpdateSharedDllCount(ctx_, path, change.is64Bit, SharedCountMode::Release, false);
    if (count.result == kSharedCountFailed) return false;
    // A file that was there before the run stays whatever its count says.
    if (count.result != kSharedCountGone || change.wasThere) return true;
    // No installation uses the file any more.
    if (change.register_ && Exists(path)) UnregisterFile(ctx_, path, change.is64Bit);
    return RemoveFile(path);
  }

  // The backup is a copy of the user's file: whatever stands at the path now
  // (the new file, or the original when its removal failed) makes way for it,
  // and the backup goes only once it is back. Without its backup (already put
  // back) the file is left alone.
  bool PutBack(const Change& change) {
    ustring path = LocationOf(s_, change);
    if (!Exists(change.backupPath)) return true;
    if (Exists(path) && !RemoveFile(path)) return false;
    CopyRequest request{change.backupPath, path};
    request.verify = false;
    if (!BestFileCopy(ctx_, request)) return false;
    RemoveFile(change.backupPath);
    if (change.wasRegistered) RegisterFile(ctx_, path, change.is64Bit);
    return true;
  }

  bool RemoveBackupFolderIfEmpty(const ustring& folder) {
    if (!FolderExistsU(ctx_, folder)) return true;
    // A backup that could not be put back keeps its index.
    ustring index = folder + u"\\ovindex.dat";
    ScanRequest request{folder, u"*.*", kScanFilesAndFolders};
    request.maximumFiles = request.maximumFolders = 2;
    std::vector<ustring> held = ScanFolder(ctx_, request).paths;
    if (held.size() == 1 && EqualsNoCase(held[0], index)) RemoveFile(index);
    return RemoveFolderIfEmpty(folder);
  }

  // Takes a font the run added out of the font table and off the Fonts key.
  bool RemoveFont(const Change& change) {
    ctx_.os.system.RemoveFontFile(change.path);
    std::vector<RegistryView> views{RegistryView::Bits32};
    if (s_.Is64BitOs) views.push_back(RegistryView::Bits64);
    for (RegistryView view : views)
      ctx_.os.registry.DeleteValue(RootKey::LocalMachine, kFontsKey, change.text, view);
    ctx_.os.system.BroadcastFontChange();
    return true;
  }

  bool UndoRegistry(const Change& change) {
    RegistryStatement st = StatementOf(change);
    UndoResult result = CarryOutRegistryUndo(ctx_, st, *st.view, made_, false);
    return result == UndoResult::Done || result == UndoResult::Kept;
  }

  bool UndoOne(const Change& change) {
    const ustring path = LocationOf(s_, change);
    bool isNewCounted = change.kind != ChangeKind::SharedCountRaised && counted_.count(ToUpper(path)) > 0;
    switch (change.kind) {
      case ChangeKind::InstalledFile:
        return isNewCounted || change.wasThere || RemoveFile(path);
      case ChangeKind::ReplacedFile: return PutBack(change);
      case ChangeKind::BackupFolder: return RemoveBackupFolderIfEmpty(path);
      case ChangeKind::CreatedFolder: return RemoveFolderIfEmpty(path);
      case ChangeKind::SharedCountRaised: return ReleaseCount(change);
      case ChangeKind::Registered:
        // Undone before the file's own record (it comes later in the
        // journal), so the file is still there to unregister itself; a
        // replaced file's original registers itself again once it is back.
        if (!isNewCounted && Exists(path)) UnregisterFile(ctx_, path, change.is64Bit);
        return true;
      case ChangeKind::FontAdded: return RemoveFont(change);
      case ChangeKind::BackupCopy:
        // Once its original was replaced the copy is the user's file, put
        // back (or kept) by the replacement's own undo; before that it is
        // only a copy.
        return replacedBackups_.count(ToUpper(change.path)) > 0 || RemoveFile(change.path);
      case ChangeKind::RegistryUndo: return UndoRegistry(change);
      case ChangeKind::LinkMade: return RemoveFile(change.path);
      case ChangeKind::UninstallData:
        RemoveFile(change.path + u".new");
        return RemoveFile(change.path);
      case ChangeKind::OwnFolder:
        // The run that made it still works in it until it ends.
        if (purpose_ == UndoPurpose::Recovery && FolderExistsU(ctx_, change.path))
          RemoveFolderTree(ctx_, change.path);
        return true;
      case ChangeKind::RestorePoint:
        ctx_.os.system.RemoveRestorePoint(change.number);
        return true;
      default: return true;  // the facts of a run change nothing
    }
  }

  ustring Describe(const Change& change) {
    const ustring path = LocationOf(s_, change);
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
      default: return u"undo a change to " + path;
    }
  }

  SetupContext& ctx_;
  SetupState& s_;
  UndoPurpose purpose_;
  CountedFiles counted_;
  InstalledValues made_;
  std::unordered_set<ustring> replacedBackups_;
  UndoOutcome outcome_;
  ustring failure_;
};

}  // namespace

UndoOutcome UndoChanges(SetupContext& ctx, const std::vector<Change>& changes, UndoPurpose purpose) {
  SetupState& s = ctx.state;
  Undoer undoer(ctx, changes, purpose);
  // Records name files where they really are (see LocationOf).
  bool switchedOff = s.Is64BitOs && !s.FsRedirectionOff && DisableFsRedirection(ctx);
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) undoer.Undo(*it);
  if (switchedOff) RevertFsRedirection(ctx);
  return undoer.Outcome();
}

}  // namespace qel

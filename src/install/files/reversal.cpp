#include "install/files/reversal.h"

#include <exception>
#include <unordered_set>

#include "companions/companions.h"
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
#include "install/restore_point.h"

namespace qel {

namespace {

constexpr uint32_t kNormalAttributes = 0;

// Runs one undo step; a failure is logged and the walk goes on.
template <typename Step>
void Attempt(SetupContext& ctx, const ustring& what, Step&& step) {
  try {
    step();
  } catch (const std::exception& error) {
    WriteLogLine(ctx, u" - Reversal could not " + what + u": " + FromUtf8(error.what()));
  }
}

void RemoveFile(SetupContext& ctx, const ustring& path) {
  SetAttrU(ctx, path, kNormalAttributes);
  UniRemoveFile(ctx, path);
}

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

void ReleaseCount(SetupContext& ctx, const Change& change) {
  ustring path = LocationOf(ctx.state, change);
  SharedCountChange count = UpdateSharedDllCount(ctx, path, change.is64Bit, SharedCountMode::Release, false);
  if (count.result == kSharedCountFailed)
    WriteLogLine(ctx, u" - Reversal could not lower the shared count of " + path);
  // A file that was there before the run stays whatever its count says.
  if (count.result != kSharedCountGone || change.wasThere) return;
  // No installation uses the file any more.
  if (change.register_ && FileExistsU(ctx, path)) UnregisterFile(ctx, path, change.is64Bit);
  if (FileExistsU(ctx, path)) RemoveFile(ctx, path);
}

// The backup is a copy of the user's file: whatever stands at the path now
// (the new file, or the original when its removal failed) makes way for it,
// and the backup goes only once it is back. Without its backup (already put
// back during the run) the file is left alone.
void PutBack(SetupContext& ctx, const Change& change) {
  ustring path = LocationOf(ctx.state, change);
  if (!FileExistsU(ctx, change.backupPath)) return;
  if (FileExistsU(ctx, path)) RemoveFile(ctx, path);
  CopyRequest request{change.backupPath, path};
  request.verify = false;
  if (!BestFileCopy(ctx, request)) return;
  RemoveFile(ctx, change.backupPath);
  if (change.wasRegistered) RegisterFile(ctx, path, change.is64Bit);
}

void RemoveBackupFolderIfEmpty(SetupContext& ctx, const ustring& folder) {
  // A backup that could not be put back keeps its index.
  ustring index = folder + u"\\ovindex.dat";
  ScanRequest request{folder, u"*.*", kScanFilesAndFolders};
  request.maximumFiles = request.maximumFolders = 2;
  std::vector<ustring> held = ScanFolder(ctx, request).paths;
  if (held.size() == 1 && EqualsNoCase(held[0], index)) RemoveFile(ctx, index);
  SetAttrU(ctx, folder, kNormalAttributes);
  UniRemoveEmptyFolder(ctx, folder);
}

// Takes a font the run added out of the font table and off the Fonts key.
void RemoveFont(SetupContext& ctx, const Change& change) {
  ctx.os.system.RemoveFontFile(change.path);
  std::vector<RegistryView> views{RegistryView::Bits32};
  if (ctx.state.Is64BitOs) views.push_back(RegistryView::Bits64);
  for (RegistryView view : views) ctx.os.registry.DeleteValue(RootKey::LocalMachine, kFontsKey, change.name, view);
  ctx.os.system.BroadcastFontChange();
}

void Undo(SetupContext& ctx, const Change& change, const CountedFiles& newCounted) {
  const ustring path = LocationOf(ctx.state, change);
  bool isNewCounted = change.kind != ChangeKind::SharedCountRaised && newCounted.count(ToUpper(path)) > 0;
  switch (change.kind) {
    case ChangeKind::InstalledFile:
      if (!isNewCounted && !change.wasThere) Attempt(ctx, u"remove " + path, [&] { RemoveFile(ctx, path); });
      break;
    case ChangeKind::ReplacedFile:
      Attempt(ctx, u"put back " + path, [&] { PutBack(ctx, change); });
      break;
    case ChangeKind::BackupFolder:
      Attempt(ctx, u"remove the backup folder " + path, [&] { RemoveBackupFolderIfEmpty(ctx, path); });
      break;
    case ChangeKind::CreatedFolder:
      Attempt(ctx, u"remove the folder " + path, [&] {
        SetAttrU(ctx, path, kNormalAttributes);
        UniRemoveEmptyFolder(ctx, path);
      });
      break;
    case ChangeKind::SharedCountRaised:
      Attempt(ctx, u"release the shared count of " + path, [&] { ReleaseCount(ctx, change); });
      break;
    case ChangeKind::Registered:
      // Undone before the file's own record (it comes later in the
      // journal), so the file is still there to unregister itself; a
      // replaced file's original registers itself again once it is back.
      if (!isNewCounted)
        Attempt(ctx, u"unregister " + path, [&] {
          if (FileExistsU(ctx, path)) UnregisterFile(ctx, path, change.is64Bit);
        });
      break;
    case ChangeKind::FontAdded:
      Attempt(ctx, u"remove the font " + path, [&] { RemoveFont(ctx, change); });
      break;
  }
  ctx.os.dialogs.ProcessPendingMessages();
}

void DeleteSupportFiles(SetupContext& ctx) { DeleteStagedCompanions(ctx); }

}  // namespace

void ReverseInstallation(SetupContext& ctx) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, u" - Reversing the installation");
  const std::vector<Change>& changes = s.Journal.Changes();
  CountedFiles counted = FindNewCountedFiles(s, changes);
  // Records name files where they really are (see LocationOf).
  bool switchedOff = s.Is64BitOs && !s.FsRedirectionOff && DisableFsRedirection(ctx);
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) Undo(ctx, *it, counted);
  if (switchedOff) RevertFsRedirection(ctx);
  s.Journal.Clear();
  DeleteSupportFiles(ctx);
  RemoveInstallRestorePoint(ctx);
  FlushLog(ctx);
}

}  // namespace qel

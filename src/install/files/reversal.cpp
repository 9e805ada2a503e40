#include "install/files/reversal.h"

#include <exception>
#include <unordered_set>

#include "core/log_writer.h"
#include "install/files/deletion.h"
#include "install/files/file_copy.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"
#include "install/files/self_registration.h"
#include "install/files/shared_dlls.h"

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

// Upper-cased paths of the files whose shared count the run raised: their
// count alone decides whether they are unregistered and removed, since
// another product may use them too.
using CountedFiles = std::unordered_set<ustring>;

CountedFiles FindCountedFiles(const std::vector<Change>& changes) {
  CountedFiles counted;
  for (const Change& change : changes)
    if (change.kind == ChangeKind::SharedCountRaised) counted.insert(ToUpper(change.path));
  return counted;
}

void ReleaseCount(SetupContext& ctx, const Change& change) {
  SharedCountChange count = UpdateSharedDllCount(ctx, SharedDllValueName(ctx.state, change.path), change.is64Bit,
                                                 SharedCountMode::Release, false);
  if (count.result == kSharedCountFailed)
    WriteLogLine(ctx, u" - Reversal could not lower the shared count of " + change.path);
  if (count.result != kSharedCountGone) return;
  // No installation uses the file any more.
  if (change.register_ && FileExistsU(ctx, change.path)) UnregisterFile(ctx, change.path, change.is64Bit);
  if (FileExistsU(ctx, change.path)) RemoveFile(ctx, change.path);
}

void Undo(SetupContext& ctx, const Change& change, const CountedFiles& counted) {
  bool isCounted = change.kind != ChangeKind::SharedCountRaised && counted.count(ToUpper(change.path)) > 0;
  switch (change.kind) {
    case ChangeKind::InstalledFile:
      if (!isCounted) Attempt(ctx, u"remove " + change.path, [&] { RemoveFile(ctx, change.path); });
      break;
    case ChangeKind::ReplacedFile:
      // The backup is a copy of the user's file: whatever stands at the path
      // now (the new file, or the original when its removal failed) makes
      // way for it, and the backup goes only once it is back.
      Attempt(ctx, u"put back " + change.path, [&] {
        if (FileExistsU(ctx, change.path)) RemoveFile(ctx, change.path);
        CopyRequest request{change.backupPath, change.path};
        request.verify = false;
        if (BestFileCopy(ctx, request)) RemoveFile(ctx, change.backupPath);
      });
      break;
    case ChangeKind::BackupFolder:
      Attempt(ctx, u"remove the backup folder " + change.path, [&] {
        // A backup that could not be put back keeps its index.
        ustring index = change.path + u"\\ovindex.dat";
        ScanRequest request{change.path, u"*.*", kScanFilesAndFolders};
        request.maximumFiles = request.maximumFolders = 2;
        std::vector<ustring> held = ScanFolder(ctx, request).paths;
        if (held.size() == 1 && EqualsNoCase(held[0], index)) RemoveFile(ctx, index);
        SetAttrU(ctx, change.path, kNormalAttributes);
        UniRemoveEmptyFolder(ctx, change.path);
      });
      break;
    case ChangeKind::CreatedFolder:
      Attempt(ctx, u"remove the folder " + change.path, [&] {
        SetAttrU(ctx, change.path, kNormalAttributes);
        UniRemoveEmptyFolder(ctx, change.path);
      });
      break;
    case ChangeKind::SharedCountRaised:
      Attempt(ctx, u"release the shared count of " + change.path, [&] { ReleaseCount(ctx, change); });
      break;
    case ChangeKind::Registered:
      // Undone before the file's own record (it comes later in the
      // journal), so the file is still there to unregister itself.
      if (!isCounted)
        Attempt(ctx, u"unregister " + change.path, [&] {
          if (FileExistsU(ctx, change.path)) UnregisterFile(ctx, change.path, change.is64Bit);
        });
      break;
    case ChangeKind::FontAdded:
      break;  // not made by this build's file installation
  }
  ctx.os.dialogs.ProcessPendingMessages();
}

void DeleteSupportFiles(SetupContext& ctx) {
  SetupState& s = ctx.state;
  for (const char16_t* name : {u"QELTEMP.GIF", u"QELAnimSupport.EXE", u"QELIU.EXE", u"QEL-SetACL.exe"})
    if (!s.TempFolder.empty()) ctx.os.files.DeleteFile(s.TempFolder + u"\\" + name);
  if (!s.UninstallerTempPath.empty()) ctx.os.files.DeleteFile(s.UninstallerTempPath);
  if (!Trim(s.UserTempFolder).empty()) ctx.os.files.DeleteFile(s.UserTempFolder + u"\\QEL-SetACL.exe");
}

}  // namespace

void ReverseInstallation(SetupContext& ctx) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, u" - Reversing the installation");
  const std::vector<Change>& changes = s.Journal.Changes();
  CountedFiles counted = FindCountedFiles(changes);
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) Undo(ctx, *it, counted);
  s.Journal.Clear();
  DeleteSupportFiles(ctx);
  FlushLog(ctx);
}

}  // namespace qel

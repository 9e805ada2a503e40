#include "install/files/reversal.h"

#include <exception>

#include "core/log_writer.h"
#include "install/files/deletion.h"
#include "install/files/file_copy.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"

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

void Undo(SetupContext& ctx, const Change& change) {
  switch (change.kind) {
    case ChangeKind::InstalledFile:
      Attempt(ctx, u"remove " + change.path, [&] { RemoveFile(ctx, change.path); });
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
    case ChangeKind::Registered:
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
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) Undo(ctx, *it);
  s.Journal.Clear();
  DeleteSupportFiles(ctx);
  FlushLog(ctx);
}

}  // namespace qel

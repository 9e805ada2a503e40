/*
 * Saves the kept files of the upgrade items left to the temp method into a staging folder under
 * Setup's temp folder, as 1.dat, 2.dat and so on. MakeUpgradeStagingFolder creates and journals
 * that folder; SaveUpgradeFiles then runs a Saver over s.UpgradeItems, which skips items of modes
 * 1 and 3, expands each other item into its existing files, and journals, moves or copies, and
 * lists each file in upgfilelist.dat, rewriting the list after every file. With force-copy and
 * without leave-old, the sources are copied and then deleted.
 */
#include "install/upgrade/upgrade_saving.h"

#include <algorithm>
#include <vector>

#include "common/paths.h"
#include "core/log_writer.h"
#include "core/own_folders.h"
#include "install/files/deletion.h"
#include "install/files/file_errors.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"
#include "install/upgrade/file_transfer.h"
#include "install/upgrade/upgrade_file_list.h"
#include "install/upgrade/upgrade_items.h"

namespace qel {

namespace {

// The limits of the installation's own folder scans.
constexpr size_t kMaxFiles = 100000, kMaxFolders = 40000;

struct KeptFile {
  ustring source, destination;
};

// A path that is a folder does not count as a file here.
bool IsFile(SetupContext& ctx, const ustring& path) { return FileExistsU(ctx, path) && !FolderExistsU(ctx, path); }

// The folder a pattern or tree item's files go into ("*.*" at its end dropped).
ustring DestinationFolder(const ustring& destination) {
  // For example "C:\App\Data\*.*" gives "C:\App\Data"; a tree's destination already names its
  // folder.
  return NameOf(destination).find(u"*.") != ustring::npos ? FolderOf(destination) : destination;
}

// The item's existing files, each with where it goes; a tree keeps its shape.
std::vector<KeptFile> FilesOf(SetupContext& ctx, const UpgradeItem& item) {
  if (!item.Wildcard && !item.Recursive) {
    if (!IsFile(ctx, item.Source)) return {};
    return {{item.Source, item.Destination}};
  }
  // A pattern scans the folder its source lies in, filtered by its name; a tree scans the source
  // folder itself for every file.
  const ustring folder = item.Wildcard ? FolderOf(item.Source) : RemoveTrailingBackslash(item.Source);
  ScanRequest request{folder, item.Wildcard ? NameOf(item.Source) : u"*.*", kScanFiles};
  request.recurse = item.Recursive;
  request.maximumFiles = kMaxFiles;
  request.maximumFolders = kMaxFolders;
  const ustring destination = DestinationFolder(item.Destination);
  std::vector<KeptFile> files;
  for (const ustring& path : ScanFolder(ctx, request).paths)
    files.push_back({path, destination + path.substr(folder.size())});
  return files;
}

// The emptied folders of a tree whose files were copied and then removed.
void RemoveOriginalFolders(SetupContext& ctx, const ustring& folder) {
  ScanRequest request{folder, u"*.*", kScanFolders};
  request.recurse = true;
  request.includeRoot = true;
  request.maximumFolders = kMaxFolders;
  std::vector<ustring> folders = ScanFolder(ctx, request).paths;
  // Longest paths first, so each subfolder is removed before its parent, which may then be empty.
  std::sort(folders.begin(), folders.end(), [](const ustring& a, const ustring& b) { return a.size() > b.size(); });
  for (const ustring& path : folders) {
    WriteLogLine(ctx, u" - Removing original folder: " + path);
    try {
      UniRemoveEmptyFolder(ctx, path);
    } catch (const FileError&) {
      // A folder that still holds something stays.
    }
  }
}

class Saver {
 public:
  Saver(SetupContext& ctx, const ustring& folder)
      : ctx_(ctx), s_(ctx.state), folder_(RemoveTrailingBackslash(folder)),
        copy_(ctx.state.UpgradeLeaveOld || ctx.state.UpgradeForceCopy),
        removeOriginals_(ctx.state.UpgradeForceCopy && !ctx.state.UpgradeLeaveOld) {
    list_.product = s_.ProgramName + s_.ProgramVersion;
  }

  bool Run() {
    // Written before any file is saved, so the folder holds a list with the product line even when
    // nothing gets saved.
    WriteUpgradeFileList(ctx_, folder_, list_);
    WriteLogLine(ctx_, u" - Note: No upgrade errors will be shown here - any errors will be shown in the Postcopy "
                       u"Upgrade processing section below");
    for (const UpgradeItem& item : s_.UpgradeItems) SaveItem(item);
    return allSaved_;
  }

 private:
  void SaveItem(const UpgradeItem& item) {
    WriteLogLine(ctx_, u" - UpgradeProcess: " + UpgradeItemText(item));
    // These items stay in place through the qelun method and are not saved.
    if (item.Mode == 1 || item.Mode == 3) {
      WriteLogLine(ctx_, u" - Upgrade item already processed via qelun. No copying will occur.");
      return;
    }
    std::vector<KeptFile> files = FilesOf(ctx_, item);
    if (files.empty()) {
      WriteLogLine(ctx_, (item.Wildcard || item.Recursive
                              ? u" - No files exist for the following item and will not be upgraded: "
                              : u" - The following file does not exist and will not be upgraded: ") +
                             item.Source);
      return;
    }
    for (const KeptFile& file : files) SaveFile(file);
    // Only trees have their emptied source folders removed; a plain pattern's source folder stays.
    if (removeOriginals_ && item.Recursive)
      RemoveOriginalFolders(ctx_, item.Wildcard ? FolderOf(item.Source) : RemoveTrailingBackslash(item.Source));
  }

  // Journaled first: should Setup end in the middle, the next run finds the
  // file saved or at its source and puts it back.
  void SaveFile(const KeptFile& file) {
    // Pre-incremented, so the first saved file is "1.dat"; a failed save still uses up its number.
    const ustring saved = folder_ + u"\\" + ToText(int64_t(++saved_)) + u".dat";
    Change change{ChangeKind::UpgradeStaged, file.source};
    change.backupPath = saved;
    change.forUninstall = false;
    size_t record = s_.Journal.Record(change, Durability::Durable);
    TransferOutcome outcome = TransferKeptFile(ctx_, file.source, saved, copy_);
    if (!outcome.ok) {
      WriteLogLine(ctx_, copy_ ? u" - Error: The copy attempt failed on the above item."
                               : u" - Error: The move & copy attempts both failed on the above item.");
      // The record is given up only when nothing reached the saved path; a file there keeps it so
      // the next run puts that file back.
      if (!FileExistsU(ctx_, saved)) s_.Journal.RecordAbandoned(record);
      allSaved_ = false;
      return;
    }
    list_.lines.push_back({saved, file.destination, file.source, u""});
    // Rewritten after each file, so the list on disk names every file saved so far should Setup
    // end midway.
    WriteUpgradeFileList(ctx_, folder_, list_);
    // The source goes only after its copy is saved and listed.
    if (removeOriginals_) RemoveOriginal(file.source);
  }

  void RemoveOriginal(const ustring& source) {
    WriteLogLine(ctx_, u" - Removing original file: " + source);
    try {
      SetAttrU(ctx_, source, 0);
      UniRemoveFile(ctx_, source);
    } catch (const FileError&) {
      // The earlier version's removal takes it.
    }
  }

  SetupContext& ctx_;
  SetupState& s_;
  const ustring folder_;
  const bool copy_, removeOriginals_;
  UpgradeFileList list_;
  int saved_ = 0;
  bool allSaved_ = true;
};

}  // namespace

std::optional<ustring> MakeUpgradeStagingFolder(SetupContext& ctx) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, u" - Make temporary upgrade location");
  std::optional<ustring> folder = CreateOwnFolderIn(ctx, s.TempFolder, u"QELUpgradeTemp-");
  if (!folder) {
    WriteLogLine(ctx, u" - ERROR: The temporary upgrade location could not be made in: " + s.TempFolder);
    return std::nullopt;
  }
  // Journaled durably before it is stored in the state and used, so the folder is known even if
  // Setup ends right after.
  s.Journal.Record({ChangeKind::UpgradeStaging, *folder}, Durability::Durable);
  s.UpgradeStagingFolder = *folder;
  WriteLogLine(ctx, u" - Temporary location made in: " + *folder);
  return folder;
}

// False when any file failed to save; the remaining items and files are still tried.
bool SaveUpgradeFiles(SetupContext& ctx, const ustring& stagingFolder) { return Saver(ctx, stagingFolder).Run(); }

}  // namespace qel

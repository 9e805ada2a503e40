#include "install/upgrade/upgrade_placing.h"

#include <optional>
#include <unordered_set>
#include <vector>

#include "common/paths.h"
#include "core/log_writer.h"
#include "install/files/deletion.h"
#include "install/files/file_errors.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"
#include "install/upgrade/file_transfer.h"
#include "install/upgrade/upgrade_file_list.h"

namespace qel {

namespace {

constexpr int32_t kErrPathNotFound = 76;

struct LineError {
  int32_t number = 0;
  ustring description;
};

class Placer {
 public:
  Placer(SetupContext& ctx, const ustring& folder, bool reverse)
      : ctx_(ctx), s_(ctx.state), folder_(RemoveTrailingBackslash(folder)), reverse_(reverse) {
    // Paths cannot hold "<": what follows it are the uninstaller's marks.
    for (const ustring& path : s_.Journal.InstalledFiles()) writtenByRun_.insert(ToUpper(path.substr(0, path.find(u'<'))));
  }

  bool Run() {
    std::optional<UpgradeFileList> list = ReadUpgradeFileList(ctx_, folder_);
    if (!list) {
      WriteLogLine(ctx_, u" - ERROR: The master upgrade filelist could not be read in: " + folder_);
      return false;
    }
    std::vector<bool> placed;
    for (const UpgradeListLine& line : list->lines) placed.push_back(PlaceLine(line));
    RemoveSavedFiles(list->lines, placed);
    RemoveListAndFolder();
    return allPlaced_;
  }

 private:
  bool PlaceLine(const UpgradeListLine& line) {
    const ustring target = reverse_ ? line.source : line.destination;
    std::optional<LineError> error = Place(line.saved, target);
    if (!error) return true;
    allPlaced_ = false;
    if (error->number != kErrFileNotFound) otherError_ = true;
    WriteLogLine(ctx_, u" - ERROR: Error relating to line: " + target + u"<TO>" + line.saved);
    WriteLogLine(ctx_, u" - ERROR NUMBER/DESCRIPTION: " + ToText(int64_t(error->number)) + u" - " +
                           error->description);
    WriteLogLine(ctx_, u" - Resuming control with next statement");
    return false;
  }

  std::optional<LineError> Place(const ustring& saved, const ustring& target) {
    // The list is Setup's own, but only files of its own folder are taken.
    if (!EqualsNoCase(FolderOf(saved), folder_))
      return LineError{kErrPathFileAccess, u"The saved file is not in the upgrade folder"};
    if (!FileExistsU(ctx_, saved) || target.empty()) return LineError{kErrFileNotFound, FileErrorMeaning(53)};
    if (std::optional<LineError> error = MakeTargetFolder(FolderOf(target))) return error;
    if (std::optional<LineError> error = ClearTarget(target)) return error;
    return Transfer(saved, target);
  }

  std::optional<LineError> MakeTargetFolder(const ustring& folder) {
    if (folder.empty() || FolderExistsU(ctx_, folder)) return std::nullopt;
    WriteLogLine(ctx_, u" - Target folder doesn't exist - creating: " + folder);
    // Folders made for the new version are the run's; the earlier
    // version's, made again on the way back, are not.
    bool made = reverse_ ? CreateFolderPath(ctx_, folder).ok : CreateRecordedFolderPath(ctx_, folder).ok;
    if (made) return std::nullopt;
    return LineError{kErrPathNotFound, u"Path not found: " + folder};
  }

  // A kept file wins over the file this run put there for it; a file the
  // run did not write is someone's own and is not deleted for it.
  std::optional<LineError> ClearTarget(const ustring& target) {
    if (!FileExistsU(ctx_, target)) return std::nullopt;
    if (!reverse_ && !writtenByRun_.count(ToUpper(target))) {
      WriteLogLine(ctx_, u" - Target file already exists and was not installed by this setup - it is kept, and the "
                         u"saved file stays in the temporary upgrade location: " + target);
      return LineError{kErrFileAlreadyExists, u"File already exists"};
    }
    WriteLogLine(ctx_, u" - Target file already exists - deleting current file: " + target);
    try {
      SetAttrU(ctx_, target, 0);
      UniRemoveFile(ctx_, target);
    } catch (const FileError& error) {
      return LineError{error.code, error.description.empty() ? FileErrorMeaning(error.code) : error.description};
    }
    return std::nullopt;
  }

  // Forward, the file is journaled before it goes: should Setup end now,
  // the next run moves it back to the folder and from there to its source.
  std::optional<LineError> Transfer(const ustring& saved, const ustring& target) {
    std::optional<size_t> record;
    if (!reverse_) {
      Change change{ChangeKind::UpgradePlaced, target};
      change.backupPath = saved;
      record = s_.Journal.Record(change, Durability::Durable);
    }
    TransferOutcome outcome = TransferKeptFile(ctx_, saved, target, s_.UpgradeForceCopy);
    if (outcome.ok) return std::nullopt;
    if (record && !FileExistsU(ctx_, target)) s_.Journal.RecordAbandoned(*record);
    return LineError{outcome.error ? outcome.error : kErrPathFileAccess, outcome.description};
  }

  // Only files now in place go: a file that failed is still the user's only copy.
  void RemoveSavedFiles(const std::vector<UpgradeListLine>& lines, const std::vector<bool>& placed) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!placed[i]) continue;
      WriteLogLine(ctx_, u" - Removing temp file (errors ignored): " + lines[i].saved);
      if (FileExistsU(ctx_, lines[i].saved)) ctx_.os.files.DeleteFile(lines[i].saved);
    }
  }

  void RemoveListAndFolder() {
    if (otherError_) {
      WriteLogLine(ctx_, u" - Because there was at least 1 file error not relating to a file not found, the master "
                         u"upgrade filelist was NOT removed");
      WriteLogLine(ctx_, u" - This folder was not removed because there was at least 1 file that did seemed to not "
                         u"get correctly transfered to the new location and likely still remains in the folder.");
      return;
    }
    WriteLogLine(ctx_, u" - Removing the master upgrade filelist");
    ctx_.os.files.DeleteFile(folder_ + u"\\" + kUpgradeFileListName);
    WriteLogLine(ctx_, u" - Attempting removal of the temporary upgrade folder: " + folder_);
    bool removed = false;
    try {
      removed = UniRemoveEmptyFolder(ctx_, folder_);
    } catch (const FileError&) {
      removed = false;
    }
    WriteLogLine(ctx_, (removed ? u" - Successfully removed Temporary upgrade folder: "
                                : u" - ERROR: Failed to remove Temporary upgrade folder: ") +
                           folder_);
  }

  SetupContext& ctx_;
  SetupState& s_;
  const ustring folder_;
  const bool reverse_;
  bool allPlaced_ = true, otherError_ = false;
  std::unordered_set<ustring> writtenByRun_;  // upper case
};

}  // namespace

bool ApplyUpgradeFileList(SetupContext& ctx, const ustring& stagingFolder, bool reverse) {
  return Placer(ctx, stagingFolder, reverse).Run();
}

}  // namespace qel

#pragma once
// Backups of the files an installation replaces. Before a file the computer
// already had is overwritten, a copy goes into a numbered folder of the
// install folder, and a line of that folder's index ("ovindex.dat") says
// where it came from:
//
//   InstallFolder\OverwriteFileBackups\<n>   ordinary files overwritten
//   InstallFolder\SystemFileBackups\<m>      system files, and DLL/OCX files
//                                            replaced by a newer version
//
// Each run takes one folder of each kind at its first backup of that kind:
// 1 when the kind's folder does not exist yet, else the smallest free
// number; folders of earlier installations are never reused. The uninstall
// data names the two numbers, and the uninstaller and later upgrades read
// the indexes, so the folder names and the index lines are a contract.
//
// The folders of the run, their open indexes and their counts live in a
// BackupFolders the caller holds for the run; every backup made is returned
// as a BackupRecord for the caller to journal the replacement.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/setup_context.h"
#include "install/files/file_errors.h"

namespace qel {

enum class BackupKind { Overwrite, SystemFile };

inline constexpr char16_t kBackupIndexName[] = u"ovindex.dat";

// One numbered backup folder of this run and its index.
struct BackupFolder {
  explicit BackupFolder(BackupKind kind = BackupKind::Overwrite) : kind(kind) {}

  BackupKind kind;
  // n or m; 0 while this run has no folder of the kind (also again after
  // the last system-file backup was restored and its folder removed).
  int number = 0;
  ustring parentPath;  // InstallFolder\OverwriteFileBackups (or SystemFileBackups)
  ustring path;        // parentPath\<number>
  ustring indexPath;   // path\ovindex.dat
  // File slot of the open index; 0 while it is closed.
  int indexSlot = 0;
  // Backups of this run in the folder: raised by a backup, lowered by a
  // restore. The uninstall data names a folder only while it holds some.
  int held = 0;
  // Per backup name (upper case), the next suffix to try: "a.dll" is tried
  // as a.dll, then a.dll1, a.dll2, ... and a name is handed out only once
  // per folder, so finding a free name never rescans the names before it.
  std::unordered_map<ustring, int> nextSuffix;
};

// The two backup folders of one run.
struct BackupFolders {
  BackupFolder overwrite{BackupKind::Overwrite};
  BackupFolder system{BackupKind::SystemFile};
};

// One backup made: the caller records it before the original is replaced.
struct BackupRecord {
  BackupKind kind = BackupKind::Overwrite;
  ustring originalPath;  // the file as it was
  ustring backupPath;    // its copy in the numbered folder
  int folderNumber = 0;
  bool is64Bit = false;  // a system file handled as 64-bit ("<64BIT>" in the index)
};

// What a backup call did. Without a record the backup failed, and the
// original must be neither deleted nor replaced: the caller treats `error`
// as an error of its item in the item's error mode (skipped or fatal), and
// the user's file stays as it was.
struct BackupOutcome {
  std::optional<BackupRecord> record;
  // Folders this call made (outermost first), whatever the result: the
  // kind's folder and the numbered one on the first backup of the run. Each
  // is journaled (BackupFolder) before it is made, and the copy too
  // (BackupCopy). They are not created folders of the product: the uninstall
  // data names the backup folders by number.
  std::vector<ustring> createdFolders;
  std::optional<FileError> error;
  bool ok() const { return record.has_value(); }
};

// Copies `originalPath` into the run's overwrite backup folder (made and its
// index started or reopened on the first call) under its own name, or the
// name with the smallest free suffix, and adds its index line. The original
// is left in place.
BackupOutcome BackupOverwrittenFile(SetupContext& ctx, BackupFolders& folders, const ustring& originalPath);

// The same into the run's system-file backup folder; the index line ends in
// "<64BIT>" when `is64Bit`.
BackupOutcome BackupSystemFile(SetupContext& ctx, BackupFolders& folders, const ustring& originalPath, bool is64Bit);

// What putting a system file back did.
struct RestoreOutcome {
  bool restored = false;       // the backup's copy is at the original path again
  bool backupDeleted = false;  // and the backup is gone from its folder
  // Folders removed because the run holds no system-file backup any more
  // (the numbered folder, and the kind's folder when it was number 1 and empty).
  std::vector<ustring> removedFolders;
  std::optional<FileError> error;
};

// Puts the file of `record` (a system-file backup of this run) back at its
// original path, after the caller removed the new file whose registration
// failed. The backup is deleted only once its copy is back; its index line
// stays. When it was the last backup the run held, the index is closed and
// deleted and the numbered folder removed, so the next system-file backup of
// the run starts a new folder.
RestoreOutcome RestoreSystemFile(SetupContext& ctx, BackupFolders& folders, const BackupRecord& record);

// Closes the folder's index when it is open. True when it is closed now.
bool CloseBackupIndex(SetupContext& ctx, BackupFolder& folder);

// After a successful file installation: the index becomes read-only, the
// numbered folder and the kind's folder hidden (logged; failures ignored).
// Nothing when the run has no folder of the kind.
void SealBackupFolder(SetupContext& ctx, const BackupFolder& folder);

// Closes the index; when the numbered folder holds nothing else, deletes the
// index and removes the folder, and the kind's folder too when the number is
// 1 and it is empty (failures ignored). A folder that still holds backups
// keeps them and their index. Returns the folders removed; once its index is
// gone the folder is the run's no more (number 0).
std::vector<ustring> RemoveBackupFolder(SetupContext& ctx, BackupFolder& folder);

// An index line: backup name + "<TO>" + original path (+ "<64BIT>").
ustring BackupIndexLine(const ustring& backupName, const ustring& originalPath, bool mark64Bit);

struct BackupIndexEntry {
  ustring backupName, originalPath;
  bool is64Bit = false;
};
// Reads an index line: the text before the first "<TO>" (any case) is the
// backup name, the rest the original path, without a final "<64BIT>".
// nullopt for a line without "<TO>".
std::optional<BackupIndexEntry> ParseBackupIndexLine(const ustring& line);

}  // namespace qel

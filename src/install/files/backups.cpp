#include "install/files/backups.h"

#include "common/paths.h"
#include "core/log_writer.h"
#include "core/text_codec.h"
#include "install/files/deletion.h"
#include "install/files/file_copy.h"
#include "install/files/file_table.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

constexpr char16_t kTo[] = u"<TO>";
constexpr char16_t k64Bit[] = u"<64BIT>";

struct KindTexts {
  ustring folder;         // the kind's folder name, also its name in the log
  ustring sealIndexLine;  // logged when the index becomes read-only
  ustring operation;      // source text of the errors returned
};

const KindTexts& TextsOf(BackupKind kind) {
  static const KindTexts overwrite{u"OverwriteFileBackups", u" - Make overwrite index file read-only",
                                   u"BackupOverwrittenFile"};
  static const KindTexts system{u"SystemFileBackups", u" - Make SystemFileBackups index file read-only",
                                u"BackupSystemFile"};
  return kind == BackupKind::Overwrite ? overwrite : system;
}

// A plain copy: the source stays where it is, attributes and all.
bool CopyFileAs(SetupContext& ctx, const ustring& source, const ustring& target) {
  CopyRequest request{source, target};
  request.verify = false;  // a backup is no installed file: it does not count toward the product's size
  request.clearAttributes = false;
  request.attributes = -1;
  request.moveThreshold = 0;  // never a move
  try {
    return BestFileCopy(ctx, request);
  } catch (const FileError&) {
    return false;
  }
}

// Deletes a file of ours (a backup, an index), whatever its attributes.
bool DeleteOwnFile(SetupContext& ctx, const ustring& path) {
  if (!FileExistsU(ctx, path)) return true;
  SetAttrU(ctx, path, 0);
  try {
    return UniRemoveFile(ctx, path);
  } catch (const FileError&) {
    return false;
  }
}

// The folder's entries, nullopt when it cannot be listed.
std::optional<std::vector<FolderEntry>> EntriesOf(SetupContext& ctx, const ustring& folder) {
  size_t seen = 0;
  return ListFolder(ctx, folder, seen);
}

// Makes the run's numbered folder: 1 in a new kind's folder, else the
// smallest number not taken (by anything: a file of that name blocks it too).
// Journals a backup folder before it is made. Throws FileError.
void MakeRecordedFolder(SetupContext& ctx, const ustring& path, BackupOutcome& outcome) {
  size_t record = ctx.state.Journal.Record({ChangeKind::BackupFolder, path});
  try {
    UniCreateFolder(ctx, path);
  } catch (const FileError&) {
    ctx.state.Journal.RecordAbandoned(record);
    throw;
  }
  outcome.createdFolders.push_back(path);
}

bool MakeNumberedFolder(SetupContext& ctx, BackupFolder& folder, const KindTexts& texts, BackupOutcome& outcome) {
  SetupState& s = ctx.state;
  ustring parent = JoinPath(RemoveTrailingBackslash(s.InstallFolder), texts.folder);
  int number = 1;
  try {
    if (Trim(s.InstallFolder).empty()) throw FileError(kErrFileNotFound);
    if (!FolderExistsU(ctx, parent)) {
      WriteLogLine(ctx, u" - Make " + texts.folder + u" folder");
      MakeRecordedFolder(ctx, parent, outcome);
      ctx.os.dialogs.ProcessPendingMessages();
      MakeRecordedFolder(ctx, JoinPath(parent, u"1"), outcome);
      WriteLogLine(ctx, u" - " + texts.folder + u" folder created");
    } else {
      while (FileExistsU(ctx, JoinPath(parent, ToText(number)))) ++number;
      ustring label = texts.folder + u" #" + ToText(number) + u" folder";
      WriteLogLine(ctx, u" - Make " + label);
      MakeRecordedFolder(ctx, JoinPath(parent, ToText(number)), outcome);
      WriteLogLine(ctx, u" - " + label + u" created");
    }
  } catch (const FileError& error) {
    WriteLogLine(ctx, u" - ERROR: The " + texts.folder + u" folder could not be created");
    outcome.error = error;
    return false;
  }
  folder.number = number;
  folder.parentPath = parent;
  folder.path = JoinPath(parent, ToText(number));
  folder.indexPath = JoinPath(folder.path, kBackupIndexName);
  folder.held = 0;
  folder.nextSuffix.clear();
  return true;
}

// Starts the index, or reopens it for appending (in the encoding it has).
bool OpenIndex(SetupContext& ctx, BackupFolder& folder, const KindTexts& texts, BackupOutcome& outcome) {
  SetupState& s = ctx.state;
  try {
    bool exists = FileExistsU(ctx, folder.indexPath);
    if (exists) {
      WriteLogLine(ctx, u" - Open " + texts.folder + u" index file for append");
      SetAttrU(ctx, folder.indexPath, 0);  // an index sealed earlier in the run is read-only
    } else {
      WriteLogLine(ctx, u" - Start " + texts.folder + u" index file in folder " + ToText(folder.number));
    }
    int slot = FreeFileU(s);
    if (slot == 0) throw FileError(kErrPrimitiveFailure, texts.operation, u"No free file slot for the index");
    int codePage = WritableTextCodePage(s.DefaultTextCodePage);
    if (exists)
      OpenForAppend(ctx, folder.indexPath, slot, codePage, true);
    else
      OpenForOutput(ctx, folder.indexPath, slot, codePage, true);
    folder.indexSlot = slot;
  } catch (const FileError& error) {
    WriteLogLine(ctx, u" - ERROR: The " + texts.folder + u" index file could not be opened");
    outcome.error = error;
    return false;
  }
  return true;
}

// The name, or the name with the smallest suffix not handed out yet in this
// folder and free on disk; `suffix` is 0 for the name itself. A restored
// backup's index line stays, so its name is never given to another file:
// one backup name, one original.
ustring ChooseBackupName(SetupContext& ctx, const BackupFolder& folder, const ustring& name, int& suffix) {
  auto next = folder.nextSuffix.find(ToUpper(name));
  suffix = next == folder.nextSuffix.end() ? 0 : next->second;
  auto candidate = [&] { return suffix == 0 ? name : name + ToText(suffix); };
  while (FileExistsU(ctx, JoinPath(folder.path, candidate()))) ++suffix;
  if (suffix > 0)
    WriteLogLine(ctx, u" - A file with that name already exists in the backup folder - renaming");
  return candidate();
}

BackupOutcome MakeBackup(SetupContext& ctx, BackupFolder& folder, const ustring& originalPath, bool is64Bit) {
  const KindTexts& texts = TextsOf(folder.kind);
  BackupOutcome outcome;
  // A backup that fails ends here with an error and no record, and the
  // caller leaves the original alone: replacing a file whose copy is missing,
  // short or not in the index would lose the user's file for good, since
  // neither a reversal nor the uninstaller could bring it back.
  if (folder.number == 0 && !MakeNumberedFolder(ctx, folder, texts, outcome)) return outcome;
  if (folder.indexSlot == 0 && !OpenIndex(ctx, folder, texts, outcome)) return outcome;

  WriteLogLine(ctx, u" - Back up original file to " + texts.folder + u" folder");
  ustring name = NameOf(originalPath);
  int suffix = 0;
  ustring backupName = ChooseBackupName(ctx, folder, name, suffix);
  ustring backupPath = JoinPath(folder.path, backupName);
  // Journaled before it is made: a copy whose original was never touched
  // is taken away again by a reversal.
  Change copy{ChangeKind::BackupCopy, backupPath};
  copy.text = originalPath;
  const size_t copyRecord = ctx.state.Journal.Record(std::move(copy));
  auto abandon = [&] {
    DeleteOwnFile(ctx, backupPath);
    ctx.state.Journal.RecordAbandoned(copyRecord);
  };
  if (!CopyFileAs(ctx, originalPath, backupPath)) {
    abandon();  // what a failed copy left is not the file
    WriteLogLine(ctx, u" - ERROR: The original file could not be copied to the " + texts.folder +
                          u" folder, so it is left in place");
    outcome.error = FileError(kErrPrimitiveFailure, texts.operation,
                              texts.operation + u" error: " + originalPath + u" could not be copied to " + backupPath);
    return outcome;
  }
  try {
    PrintU(ctx, folder.indexSlot, BackupIndexLine(backupName, originalPath, is64Bit), -1, true);
  } catch (const FileError& error) {
    abandon();  // a copy nobody can find again is no backup
    WriteLogLine(ctx, u" - ERROR: The " + texts.folder + u" index file could not be written, so the original file "
                                                        u"is left in place");
    outcome.error = error;
    return outcome;
  }
  folder.nextSuffix[ToUpper(name)] = suffix + 1;
  ++folder.held;
  outcome.record = BackupRecord{folder.kind, originalPath, backupPath, folder.number, is64Bit};
  return outcome;
}

}  // namespace

BackupOutcome BackupOverwrittenFile(SetupContext& ctx, BackupFolders& folders, const ustring& originalPath) {
  return MakeBackup(ctx, folders.overwrite, originalPath, false);
}

BackupOutcome BackupSystemFile(SetupContext& ctx, BackupFolders& folders, const ustring& originalPath, bool is64Bit) {
  return MakeBackup(ctx, folders.system, originalPath, is64Bit);
}

RestoreOutcome RestoreSystemFile(SetupContext& ctx, BackupFolders& folders, const BackupRecord& record) {
  BackupFolder& folder = folders.system;
  const KindTexts& texts = TextsOf(BackupKind::SystemFile);
  RestoreOutcome outcome;
  WriteLogLine(ctx, u" - Restoring file from SystemFileBackups folder to original location");
  if (record.kind != BackupKind::SystemFile || folder.number == 0 || record.folderNumber != folder.number) {
    WriteLogLine(ctx, u" - ERROR: " + record.backupPath + u" is no backup held in this run's SystemFileBackups folder");
    outcome.error = FileError(kErrFileNotFound);
    return outcome;
  }
  // The backup goes only once its copy is back: otherwise it is all that is
  // left of the file.
  if (!CopyFileAs(ctx, record.backupPath, record.originalPath)) {
    WriteLogLine(ctx, u" - ERROR: The file could not be restored; its backup is kept at " + record.backupPath);
    outcome.error = FileError(kErrPrimitiveFailure, texts.operation,
                              texts.operation + u" error: " + record.backupPath + u" could not be copied to " +
                                  record.originalPath);
    return outcome;
  }
  outcome.restored = true;
  WriteLogLine(ctx, u" - Deleting file from SystemFileBackups folder");
  outcome.backupDeleted = DeleteOwnFile(ctx, record.backupPath);
  // A backup that could not be deleted is still in the folder, and held.
  if (!outcome.backupDeleted) return outcome;
  if (--folder.held <= 0) outcome.removedFolders = RemoveBackupFolder(ctx, folder);
  return outcome;
}

bool CloseBackupIndex(SetupContext& ctx, BackupFolder& folder) {
  if (folder.indexSlot == 0) return true;
  if (!CloseU(ctx, folder.indexSlot)) return false;
  folder.indexSlot = 0;
  return true;
}

void SealBackupFolder(SetupContext& ctx, const BackupFolder& folder) {
  if (folder.number == 0) return;
  const KindTexts& texts = TextsOf(folder.kind);
  WriteLogLine(ctx, texts.sealIndexLine);
  SetAttrU(ctx, folder.indexPath, kAttributeReadOnly);
  WriteLogLine(ctx, u" - Make " + texts.folder + u" folder hidden");
  SetAttrU(ctx, folder.path, kAttributeHidden);
  SetAttrU(ctx, folder.parentPath, kAttributeHidden);
}

std::vector<ustring> RemoveBackupFolder(SetupContext& ctx, BackupFolder& folder) {
  std::vector<ustring> removed;
  CloseBackupIndex(ctx, folder);
  if (folder.number == 0) return removed;
  auto entries = EntriesOf(ctx, folder.path);
  if (!entries) {
    if (!FolderExistsU(ctx, folder.path)) folder = BackupFolder{folder.kind};  // gone already
    return removed;
  }
  for (const FolderEntry& entry : *entries)
    if (!EqualsNoCase(entry.name, kBackupIndexName)) return removed;  // backups stay with their index
  if (!DeleteOwnFile(ctx, folder.indexPath)) return removed;

  int number = folder.number;
  ustring path = folder.path, parent = folder.parentPath;
  folder = BackupFolder{folder.kind};
  auto removeEmpty = [&](const ustring& path) {
    SetAttrU(ctx, path, 0);
    try {
      UniRemoveEmptyFolder(ctx, path);
      removed.push_back(path);
    } catch (const FileError&) {
    }
  };
  removeEmpty(path);
  // The kind's folder goes only with nothing in it: other installations'
  // folders in it stay as they are (hidden).
  if (number == 1 && !removed.empty()) {
    auto rest = EntriesOf(ctx, parent);
    if (rest && rest->empty()) removeEmpty(parent);
  }
  return removed;
}

ustring BackupIndexLine(const ustring& backupName, const ustring& originalPath, bool mark64Bit) {
  return backupName + kTo + originalPath + (mark64Bit ? ustring(k64Bit) : ustring());
}

std::optional<BackupIndexEntry> ParseBackupIndexLine(const ustring& line) {
  size_t to = FindNoCase(line, kTo);
  if (to == ustring::npos) return std::nullopt;
  BackupIndexEntry entry;
  entry.backupName = line.substr(0, to);
  entry.originalPath = line.substr(to + std::char_traits<char16_t>::length(kTo));
  size_t markLength = std::char_traits<char16_t>::length(k64Bit);
  if (entry.originalPath.size() >= markLength &&
      EqualsNoCase(ustring_view(entry.originalPath).substr(entry.originalPath.size() - markLength), k64Bit)) {
    entry.originalPath.resize(entry.originalPath.size() - markLength);
    entry.is64Bit = true;
  }
  return entry;
}

}  // namespace qel

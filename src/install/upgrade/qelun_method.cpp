/*
 * Decides which upgrade items stay where they are (mode 1) and which go through the temp method
 * (mode 2), and edits the earlier uninstall data for the first kind. UpgradeTheFilesNoRemove marks
 * items whose source and destination coincide as mode 3 and has EditUninstallFiles settle them. It
 * then writes edited copies, taken-over lines and created folders into the working folder, and any
 * failure sends every item to mode 2. UpgradeOverwriteQELUNS later replaces each affected file
 * with its edited copy under journal records, updates the checksum entries, and undoes every
 * replacement on the first failure. After the copy, AdoptEarlierCreatedFolders and
 * TakeOverQelunLines enter the earlier folders and taken-over lines in this installation's
 * journal. Working file names follow each file's position in QelunAffectedFiles, so that list must
 * keep its order between these calls.
 */
#include "install/upgrade/qelun_method.h"

#include <exception>
#include <optional>
#include <set>

#include "common/paths.h"
#include "core/log_writer.h"
#include "core/own_folders.h"
#include "core/text_codec.h"
#include "definition/definition_file.h"
#include "install/files/file_errors.h"
#include "install/files/folder_scan.h"
#include "install/files/path_queries.h"
#include "install/files/whole_file.h"
#include "install/registry/registry_statements.h"
#include "install/uninstall/uninstall_data.h"
#include "install/upgrade/earlier_uninstall_files.h"
#include "install/upgrade/qelun_edit.h"
#include "install/upgrade/upgrade_items.h"
#include "install/upgrade/upgrade_scope.h"
#include "journal/undo.h"
#include "uninstall/uninstall_definition.h"
#include "uninstall/uninstall_integrity.h"

namespace qel {

namespace {

// Mode 3 items that no uninstall line matches are left at 3, and the later steps treat them like
// mode 1 for folders.
constexpr int16_t kUndecided = 0, kQelun = 1, kTempMethod = 2, kExamined = 3;
// The limits of the installation's own folder scans.
constexpr size_t kMaxFiles = 100000, kMaxFolders = 40000;

// A step of the qelun method that failed, with the error number the log shows.
struct QelunFailure {
  int32_t number;
};

void LeaveAllToTempMethod(SetupState& s) {
  for (UpgradeItem& item : s.UpgradeItems) item.Mode = kTempMethod;
}

bool HasMode(const SetupState& s, std::initializer_list<int16_t> modes) {
  for (const UpgradeItem& item : s.UpgradeItems)
    for (int16_t mode : modes)
      if (item.Mode == mode) return true;
  return false;
}

ustring WorkingFolder(SetupContext& ctx) {
  std::optional<ustring> folder = OwnTempFolder(ctx);
  // A missing working folder fails the step with the path/file access error.
  if (!folder) throw QelunFailure{kErrPathFileAccess};
  return *folder;
}

// `n` is the 1-based position in QelunAffectedFiles; RemoveWorkingFiles and Overwriter rebuild the
// same names from it.
ustring EditedCopyName(size_t n) { return u"qelun-aff-" + ToText(int64_t(n)) + u".dat"; }
ustring BackupName(size_t n) { return u"qelun-aff-" + ToText(int64_t(n)) + u".bak"; }

std::vector<ustring> ReadWorkingLines(SetupContext& ctx, const ustring& path) {
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(path);
  // A missing file reads as no lines; otherwise blank lines are dropped and the rest trimmed.
  if (!bytes) return {};
  std::vector<ustring> lines;
  for (const ustring& line : SplitLines(DecodeBuffer(ctx.os.system, *bytes, -1)))
    if (!Trim(line).empty()) lines.push_back(Trim(line));
  return lines;
}

void DeleteWorkingFile(SetupContext& ctx, const ustring& path) {
  if (!ctx.os.files.FileExists(path)) return;
  // Attributes are cleared first so that a read-only file can still be deleted.
  ctx.os.files.SetAttributes(path, 0);
  ctx.os.files.DeleteFile(path);
}

// ---- Deciding the modes ------------------------------------------------------

// Where an item's files go; a pattern's destination may name just its folder.
FileScope DestinationScope(const UpgradeItem& item) {
  bool pattern = NameOf(item.Destination).find(u"*.") != ustring::npos;
  // A wildcard item whose destination holds no pattern names only a folder, so the source's name
  // is appended. For example, destination C:\New with source C:\Old\*.log becomes C:\New\*.log.
  if (item.Wildcard && !pattern)
    return FileScope(RemoveTrailingBackslash(item.Destination) + u"\\" + NameOf(item.Source), item.Recursive);
  return FileScope(item.Destination, item.Recursive);
}

bool StaysInPlace(const UpgradeItem& item) {
  FileScope source = FileScope::OfSource(item), destination = DestinationScope(item);
  // Both the key and the patterns must agree, the patterns compared without case.
  return source.Key() == destination.Key() && EqualsNoCase(source.Patterns(), destination.Patterns());
}

// An install item may write over a kept file: the temp method puts the kept
// file back over it after the copy, which leaving it in place would not.
void LeaveConflictsToTempMethod(SetupContext& ctx) {
  SetupState& s = ctx.state;
  std::vector<FileScope> targets;
  // Install items with an empty target, or one containing '<', are not compared.
  for (const InstallItem& install : s.InstallItems)
    if (!install.TargetPath.empty() && install.TargetPath.find(u'<') == ustring::npos)
      targets.push_back(FileScope::OfTarget(install));
  for (UpgradeItem& item : s.UpgradeItems) {
    if (item.Mode == kTempMethod) continue;
    FileScope source = FileScope::OfSource(item), destination = DestinationScope(item);
    for (const FileScope& target : targets) {
      // An overlap at either end with any target is enough; the first one found decides.
      if (!source.Overlaps(target) && !destination.Overlaps(target)) continue;
      WriteLogLine(ctx, u" - The following upgrade item will be upgraded via temp method because it potentially "
                        u"conflicts with an install item: " + UpgradeItemText(item));
      item.Mode = kTempMethod;
      break;
    }
  }
}

// The earlier version's file, and every file a RUNPROGRAMS line of an
// affected file hands to an uninstaller, each once.
std::vector<EarlierUninstallFile> ReadAffectedFiles(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  std::vector<ustring> unread;
  std::vector<EarlierUninstallFile> files = ReadAffectedUninstallFiles(ctx, unread);
  for (const ustring& path : unread) {
    // A file that is there could still be carried out; one that is gone removes nothing.
    if (EqualsNoCase(path, s.FoundUninstallFilePath)) throw QelunFailure{kErrFileNotFound};
    if (ctx.os.files.FileExists(path)) throw QelunFailure{kErrPathFileAccess};
    WriteLogLine(ctx, u" - ERROR: The following qelun file could not be transferred: " + path);
  }
  // An empty list also fails, even when every path was skipped.
  if (files.empty()) throw QelunFailure{kErrFileNotFound};
  return files;
}

void WriteWorkingFile(SetupContext& ctx, const ustring& path, const std::vector<ustring>& lines, int codePage) {
  // Encoded in the file's own code page so that its uninstaller decodes it as before.
  if (!ctx.os.files.WriteFile(path, EncodeLines(ctx.os.system, lines, codePage)))
    throw QelunFailure{kErrPathFileAccess};
}

void PrepareEdits(SetupContext& ctx) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, u" - Looking for qelun*.dat files that may affect this upgrade");
  std::vector<EarlierUninstallFile> files = ReadAffectedFiles(ctx);
  WriteLogLine(ctx, u" - The following qelun*.dat files are affected:");
  std::set<ustring> backedUp;
  for (const EarlierUninstallFile& file : files) {
    WriteLogLine(ctx, u" - " + file.path);
    std::set<ustring> more = BackedUpFiles(ctx, file);
    // Backups are merged across all files, since any earlier uninstaller may put one back.
    backedUp.insert(more.begin(), more.end());
  }
  WriteLogLine(ctx, u" - Begin cycling through all affected qelun*.dat files looking for uninstall items that relate "
                    u"to upgrade items which have the same source and target");
  QelunEdit edit = EditUninstallFiles(ctx, files, backedUp);
  WriteLogLine(ctx, u" - End cycling through all affected qelun*.dat files looking for uninstall items that relate to "
                    u"upgrade items which have the same source and target");
  // Fetched after the editing, so a missing working folder fails only after modes were set; the
  // caller then sends everything to mode 2.
  const ustring folder = WorkingFolder(ctx);
  for (size_t i = 0; i < files.size(); ++i) {
    // Every affected file is listed whether it changed or not. Only changed files get an edited
    // copy, named by their 1-based position.
    s.QelunAffectedFiles.push_back(files[i].path);
    if (edit.changed[i])
      WriteWorkingFile(ctx, folder + u"\\" + EditedCopyName(i + 1), edit.lines[i], files[i].codePage);
  }
  if (!edit.takenOver.empty())
    WriteWorkingFile(ctx, folder + u"\\" + kQelunTakenOverFile, edit.takenOver, s.DefaultTextCodePage);
  // The folders matter where files stay in them.
  if (!edit.createdFolders.empty() && HasMode(s, {kQelun, kExamined}))
    WriteWorkingFile(ctx, folder + u"\\" + kQelunCreatedFoldersFile, edit.createdFolders, s.DefaultTextCodePage);
}

void RemoveWorkingFiles(SetupContext& ctx) {
  const ustring& folder = ctx.state.CleanupFolderAtExit;
  // The file count comes from QelunAffectedFiles, so this must run before that list is cleared.
  if (folder.empty()) return;
  for (size_t n = 1; n <= ctx.state.QelunAffectedFiles.size(); ++n)
    DeleteWorkingFile(ctx, folder + u"\\" + EditedCopyName(n));
  DeleteWorkingFile(ctx, folder + u"\\" + kQelunTakenOverFile);
  DeleteWorkingFile(ctx, folder + u"\\" + kQelunCreatedFoldersFile);
}

void LogSummary(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  WriteLogLine(ctx, u" - Upgrade items fully handled via qelun processing are as follows:");
  for (const UpgradeItem& item : s.UpgradeItems)
    if (item.Mode == kQelun) WriteLogLine(ctx, u" - QELUN Handled Upgrade: " + UpgradeItemText(item));
  WriteLogLine(ctx, u" - Upgrade items to be handled via temp method are as follows:");
  for (const UpgradeItem& item : s.UpgradeItems)
    if (item.Mode != kQelun) WriteLogLine(ctx, u" - Temp Method Upgrade: " + UpgradeItemText(item));
}

int32_t ErrorNumberOf(const std::exception& error) {
  if (const FileError* file = dynamic_cast<const FileError*>(&error)) return file->code;
  // Any other exception counts as the path/file access error.
  return kErrPathFileAccess;
}

// ---- Putting the edited files in place ---------------------------------------

// The entries that vouch for the file by its checksum: its uninstaller
// refuses it unless one of them holds the checksum of what it reads.
std::vector<OwningEntry> VouchingEntries(SetupContext& ctx, const ustring& path) {
  std::vector<OwningEntry> entries;
  for (OwningEntry& entry : FindOwningEntries(ctx, path))
    if (!entry.hash.empty()) entries.push_back(std::move(entry));
  return entries;
}

// Replaces the affected files in QelunAffectedFiles order; records_ holds the journal indexes of
// files already replaced, for Fail to undo.
class Overwriter {
 public:
  explicit Overwriter(SetupContext& ctx) : ctx_(ctx), s_(ctx.state) {}

  bool Run() {
    for (size_t n = 1; n <= s_.QelunAffectedFiles.size(); ++n) {
      const ustring& path = s_.QelunAffectedFiles[n - 1];
      try {
        // Both kinds of failure end the whole run at the first failing file.
        PutInPlace(n, path);
      } catch (const QelunFailure& failure) {
        return Fail(failure.number, path);
      } catch (const std::exception& error) {
        return Fail(ErrorNumberOf(error), path);
      }
    }
    return true;
  }

 private:
  std::vector<uint8_t> Read(const ustring& path, int32_t error) {
    std::optional<std::vector<uint8_t>> bytes = ctx_.os.files.ReadFile(path);
    if (!bytes) throw QelunFailure{error};
    return *bytes;
  }

  void PutInPlace(size_t n, const ustring& path) {
    const ustring edited = WorkingFolder(ctx_) + u"\\" + EditedCopyName(n);
    // No edited copy means the file did not change, and nothing is recorded for it.
    if (!ctx_.os.files.FileExists(edited)) return;  // nothing of it changes
    // A missing original fails as file not found; a missing edited copy fails as an access error.
    std::vector<uint8_t> original = Read(path, kErrFileNotFound), replacement = Read(edited, kErrPathFileAccess);
    Change change{ChangeKind::UninstallFileEdited, path};
    change.backupPath = WorkingFolder(ctx_) + u"\\" + BackupName(n);
    // The original bytes are saved before anything changes, and the journal record points at that
    // backup.
    if (!ctx_.os.files.WriteFile(change.backupPath, original)) throw QelunFailure{kErrPathFileAccess};
    std::optional<FileFacts> facts = ctx_.os.files.GetFacts(path);
    // The attributes, or 0 when unknown, are carried in `number` and passed to the rewrite below.
    change.number = facts ? facts->attributes : 0;
    std::vector<OwningEntry> entries = VouchingEntries(ctx_, path);
    // The undo statements restore the vouching entries' old checksums.
    change.text = ChecksumUndoStatements(ctx_, entries);
    change.forUninstall = false;
    // Recorded durably before the file is replaced, so a run that dies during the replace can be
    // undone from the journal.
    size_t record = s_.Journal.Record(change, Durability::Durable);
    // A file that could not be replaced is as it was.
    if (!ReplaceWholeFile(ctx_.os.files, path, replacement, uint32_t(change.number))) {
      // A failed replace leaves the file as it was, so its record is abandoned rather than undone
      // and it stays out of records_.
      s_.Journal.RecordAbandoned(record);
      throw QelunFailure{kErrPathFileAccess};
    }
    // Added before the checksums are set, so a failing checksum write still gets this file put
    // back.
    records_.push_back(record);
    // The checksum is computed only when some entry needs it; an empty checksum fails like a
    // failed write.
    ustring checksum = entries.empty() ? ustring() : UninstallFileHash(ctx_, replacement);
    for (const OwningEntry& entry : entries)
      if (checksum.empty() || !ctx_.os.registry.SetValue(entry.root, entry.key, kUninstallFileHashValue,
                                                          RegistryValue::String(checksum), entry.view))
        throw QelunFailure{kErrPathFileAccess};
  }

  // Puts every file back, last first; what is back needs no undo any more.
  bool Fail(int32_t number, const ustring& path) {
    for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
      // Each change is undone on its own, newest first. A failed undo keeps its record live in the
      // journal.
      UndoOutcome outcome = UndoChanges(ctx_, {s_.Journal.Changes()[*it]}, UndoPurpose::Reversal);
      if (outcome.ok()) s_.Journal.RecordAbandoned(*it);
    }
    WriteLogLine(ctx_, u" - ERROR: Unexpected error in UpgradeOverwriteQELUNS. Error # " + ToText(int64_t(number)) +
                           u" on the following file: " + path +
                           u".  All qelun modifications reversed and all upgrade items will be upgraded via the temp "
                           u"method.");
    // Every item goes to mode 2, including those whose files were not part of the failure.
    LeaveAllToTempMethod(s_);
    return false;
  }

  SetupContext& ctx_;
  SetupState& s_;
  std::vector<size_t> records_;
};

// ---- After the copy ----------------------------------------------------------

class FolderRecorder {
 public:
  explicit FolderRecorder(SetupContext& ctx) : ctx_(ctx) {
    // Folders the journal already holds are known from the start, so none is recorded twice.
    for (const ustring& folder : ctx.state.Journal.CreatedFolders()) known_.insert(PathKey(folder));
  }

  // Records `folder` once, when it is there; true when it was recorded now.
  bool Record(const ustring& folder) {
    ustring plain = RemoveTrailingBackslash(Trim(folder));
    // The program folder has a removal of its own.
    if (plain.empty() || PathKey(plain) == PathKey(ctx_.state.InstallFolder)) return false;
    // Folders that do not exist are skipped; repeats are caught by PathKey.
    if (!FolderExistsU(ctx_, plain) || !known_.insert(PathKey(plain)).second) return false;
    ctx_.state.Journal.Record({ChangeKind::CreatedFolder, plain});
    return true;
  }

  // The folder and every folder below it, each before its own subfolders.
  void RecordTree(const ustring& folder) {
    Record(folder);
    // Lists folders only, recursively, within the installation's scan limits.
    ScanRequest request{RemoveTrailingBackslash(folder), u"*.*", kScanFolders};
    request.recurse = true;
    request.maximumFiles = kMaxFiles;
    request.maximumFolders = kMaxFolders;
    for (const ustring& below : ScanFolder(ctx_, request).paths) Record(below);
  }

 private:
  SetupContext& ctx_;
  std::set<ustring> known_;
};

// The lines of the earlier uninstall data taken over: the files stay as they
// were, so a reversal of this installation leaves them.
void ListTakenOverLines(SetupContext& ctx, const ustring& path) {
  for (const ustring& line : ReadWorkingLines(ctx, path)) {
    UninstallFileEntry entry = ParseUninstallFileEntry(line);
    Change change{ChangeKind::InstalledFile, entry.path};
    // `register_` is set only for counted entries that are also registered.
    change.marked = entry.counted;
    change.is64Bit = entry.is64Bit;
    change.register_ = entry.counted && entry.registered;
    change.wasThere = true;
    ctx.state.Journal.Record(std::move(change));
  }
}

}  // namespace

void UpgradeTheFilesNoRemove(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Cleared first so that a run with no items leaves nothing for UpgradeOverwriteQELUNS.
  s.QelunAffectedFiles.clear();
  if (s.UpgradeItems.empty()) return;
  LeaveConflictsToTempMethod(ctx);
  if (s.UpgradeForceCopy)
    WriteLogLine(ctx, u" - Upgrade Force Copy mode set.  All files will be upgraded by using temp method with "
                      u"copying.");
  // Force copy or leave-old overrides every decision, including mode 2 items from conflicts.
  if (s.UpgradeForceCopy || s.UpgradeLeaveOld) LeaveAllToTempMethod(s);
  for (UpgradeItem& item : s.UpgradeItems)
    if (item.Mode == kUndecided && StaysInPlace(item)) item.Mode = kExamined;
  int32_t failure = 0;
  try {
    // Runs even when no item is mode 3: the files are still read, so a read failure still sends
    // every item to mode 2.
    PrepareEdits(ctx);
  } catch (const QelunFailure& error) {
    failure = error.number;
  } catch (const std::exception& error) {
    failure = ErrorNumberOf(error);
  }
  if (failure != 0) {
    WriteLogLine(ctx, u" - ERROR: Unexpected error in UpgradeTheFilesNoRemove. Error # " + ToText(int64_t(failure)) +
                          u". Processing suspended - all modifications reversed and all upgrade items will proceed "
                          u"with copying method.");
    // Runs before the list is cleared, because the working file names depend on it.
    RemoveWorkingFiles(ctx);
    s.QelunAffectedFiles.clear();
    LeaveAllToTempMethod(s);
  }
  LogSummary(ctx);
}

bool UpgradeOverwriteQELUNS(SetupContext& ctx) { return Overwriter(ctx).Run(); }

void AdoptEarlierCreatedFolders(SetupContext& ctx) {
  const ustring& folder = ctx.state.CleanupFolderAtExit;
  if (folder.empty()) return;
  // A missing list file yields no folders and records nothing.
  std::vector<ustring> folders = ReadWorkingLines(ctx, folder + u"\\" + kQelunCreatedFoldersFile);
  FolderRecorder recorder(ctx);
  // Listed last made first: recorded the other way round, so that they are
  // written back in that order.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (recorder.Record(*it))
      WriteLogLine(ctx, u" - Adding a folder to created folder list because it was a created folder of the old "
                        u"version: " + RemoveTrailingBackslash(*it));
}

void TakeOverQelunLines(SetupContext& ctx) {
  SetupState& s = ctx.state;
  FolderRecorder recorder(ctx);
  for (const UpgradeItem& item : s.UpgradeItems) {
    // Mode 3 items that no line matched are treated like mode 1 here.
    if (item.Mode != kQelun && item.Mode != kExamined) continue;
    FileScope place = DestinationScope(item);
    // A single-file destination records its containing folder; a pattern or tree records its own
    // path.
    ustring folder = place.Single() ? FolderOf(place.Path()) : place.Path();
    if (place.Recursive()) recorder.RecordTree(folder);
    else recorder.Record(folder);
  }
  const ustring& folder = s.CleanupFolderAtExit;
  if (folder.empty()) return;
  const ustring takenOver = folder + u"\\" + kQelunTakenOverFile;
  // Lines are taken over only when some item is mode 1; both working files are deleted either way.
  if (HasMode(s, {kQelun})) ListTakenOverLines(ctx, takenOver);
  DeleteWorkingFile(ctx, folder + u"\\" + kQelunCreatedFoldersFile);
  DeleteWorkingFile(ctx, takenOver);
}

}  // namespace qel

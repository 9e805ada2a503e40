#include "install/files/file_installation.h"

#include "core/log_writer.h"
#include "core/refusal.h"
#include "i18n/language.h"
#include "install/files/backups.h"
#include "install/files/deletion.h"
#include "install/files/file_copy.h"
#include "install/files/file_errors.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"
#include "install/files/reversal.h"
#include "install/files/self_registration.h"
#include "install/files/shared_dlls.h"

namespace qel {

namespace {

constexpr uint32_t kNormalAttributes = 0;
constexpr int32_t kErrFolderNotFound = 255;
constexpr size_t kMaxRecursiveFiles = 100000, kMaxRecursiveFolders = 40000, kMaxFilesPerFolder = 40000;
constexpr size_t kMaxRecordedFolders = 30000;

// An error of one item: fatal in error mode 1 (and always when `fatal`),
// skipped in error mode 2.
struct ItemError {
  int32_t number;
  ustring description;
  bool fatal = false;
};

[[noreturn]] void RaiseFrom(const FileError& error) {
  throw ItemError{error.code, error.description.empty() ? FromUtf8(error.what()) : error.description};
}

ustring FolderOf(const ustring& path) {
  size_t slash = path.rfind(u'\\');
  return slash == ustring::npos ? ustring() : path.substr(0, slash);
}

ustring NameOf(const ustring& path) {
  size_t slash = path.rfind(u'\\');
  return slash == ustring::npos ? path : path.substr(slash + 1);
}

bool IsDllOrOcx(const ustring& target) { return ContainsNoCase(target, u".DLL") || ContainsNoCase(target, u".OCX"); }

// How a DLL/OCX outside the system folder is handled. Outside the install
// folder it is shared with other products: it is counted and registered
// unless the item says not to. Inside, it is the product's own and is
// registered only on request.
struct DllHandling {
  bool inside = false;    // in the install folder: listed with its marks but not counted
  bool is64Bit = false;   // registry view of the count, registration bitness, the bitness mark
  bool register_ = false;  // the registration mark
};

DllHandling PlanDll(const SetupState& s, int16_t registerMode, bool inside) {
  DllHandling dll;
  dll.inside = inside;
  dll.register_ = inside ? (registerMode >= 2 && registerMode <= 4) : registerMode != 1;
  dll.is64Bit = registerMode == 2 ? false : registerMode == 3 ? true : s.InstallAs64Bit;
  return dll;
}

class FileInstaller {
 public:
  explicit FileInstaller(SetupContext& ctx) : ctx_(ctx), s_(ctx.state) {}

  FileInstallOutcome Run();

 private:
  bool RefuseConflicts();
  void ProcessItem(size_t index);
  void InstallItemFiles(size_t index, const InstallItem& item);
  void InstallNotSystemFile(size_t index, const InstallItem& item, const ustring& targetFolder,
                            const ustring& sourceFolder);
  void InstallMultipleFiles(const InstallItem& item, const ustring& sourceFolder, const ustring& sourceName);
  void InstallOneOfMany(const InstallItem& item, const ustring& source, const ustring& target, bool baseInside);
  void InstallSingleDll(const InstallItem& item);
  // Copies a DLL/OCX that is not there yet, counts it when shared, records
  // it with its marks and registers it when marked so.
  // `single`: a single-file item, which logs the copy's success.
  void InstallNewDll(const InstallItem& item, const ustring& source, const ustring& target, const DllHandling& dll,
                     bool single);
  void CountDll(const ustring& target, const DllHandling& dll, bool preExisting);
  void RegisterDll(const ustring& target, const DllHandling& dll);
  void InstallUninstaller(const InstallItem& item);
  void InstallSingleFile(InstallItem item);
  void CreateTargetFolder(const ustring& folder, const ustring& sourceFolder);
  // Copies and records the file; a copy that does not come about is an
  // error of the item, never a success.
  void CopyAndRecord(const InstallItem& item, const ustring& source, const ustring& target, bool replacing = false);
  // Removes a file about to be replaced; one that cannot be removed is held
  // open by another program.
  void RemoveForReplacement(const ustring& target);
  // Backs up a file the run is about to replace and records it; a backup
  // that fails stops the replacement (the user's file stays as it was).
  void BackUpForReplacement(const ustring& target);
  void CloseBackups(bool seal);
  void Step();
  bool Inside(const ustring& path) const { return ContainsNoCase(path, s_.InstallFolder); }
  [[noreturn]] void FailFatally(const ItemError& error);

  SetupContext& ctx_;
  SetupState& s_;
  bool overwriteAllowed_ = false;
  int leftovers_ = 0;
  bool leftoversSpread_ = false;
  BackupFolders backups_;
};

void FileInstaller::BackUpForReplacement(const ustring& target) {
  WriteLogLine(ctx_, u" - Change original file attribute to normal");
  uint32_t attributes = 0;
  try {
    attributes = GetAttr(ctx_, target);
    SetAttrU(ctx_, target, kNormalAttributes);
  } catch (const FileError&) {
    // Attributes that cannot be changed are no reason to stop.
  }
  WriteLogLine(ctx_, u" - Original file attributes: " + ToText(attributes));
  BackupOutcome backup = BackupOverwrittenFile(ctx_, backups_, target);
  for (const ustring& folder : backup.createdFolders) s_.Journal.Record({ChangeKind::BackupFolder, folder});
  if (!backup.ok()) {
    FileError error = backup.error.value_or(FileError(kErrPathFileAccess));
    throw ItemError{error.code, u"The existing file " + target + u" could not be backed up, so it is not replaced"};
  }
  // Recorded before the original goes, so that a reversal puts it back
  // whatever happens next; the uninstaller takes the file once it is written.
  Change change{ChangeKind::ReplacedFile, target};
  change.backupPath = backup.record->backupPath;
  change.forUninstall = false;
  s_.Journal.Record(std::move(change));
  WriteLogLine(ctx_, u" - Remove original file");
  RemoveForReplacement(target);
}

void FileInstaller::CloseBackups(bool seal) {
  for (BackupFolder* folder : {&backups_.overwrite, &backups_.system}) {
    if (folder->number == 0) continue;
    WriteLogEmptyLine(ctx_);
    WriteLogLine(ctx_, folder == &backups_.overwrite ? u" - Close overwrite index file"
                                                     : u" - Close SystemFileBackups index file");
    CloseBackupIndex(ctx_, *folder);
    if (seal) SealBackupFolder(ctx_, *folder);
  }
}

void FileInstaller::Step() {
  if (s_.ShowProgressBar && ctx_.progress) ctx_.progress->UpdateProgBar(s_);
  ctx_.os.dialogs.ProcessPendingMessages();
}

bool FileInstaller::RefuseConflicts() {
  WriteLogLine(ctx_, u" - Overwriting in or under the program installation folder has been disallowed either by "
                     u"install creator's choice or because the program folder to install to does not contain the "
                     u"program name or already has an QEL Setup installed program in it.");
  WriteLogLine(ctx_, u" - Check to see if any single-file install lines for files to install already exist in the "
                     u"path the user wants to install to");
  for (size_t i = 0; i < s_.InstallItems.size(); ++i) {
    const InstallItem& item = s_.InstallItems[i];
    if (int(i + 1) == s_.UninstallerItemIndex || item.NoUpgrade == 2) continue;
    if (ContainsNoCase(item.SourcePath, u"*.") || ContainsNoCase(item.TargetPath, s_.SystemFolder)) continue;
    if (Inside(item.TargetPath) && FileExistsU(ctx_, item.TargetPath)) return true;
  }
  return false;
}

FileInstallOutcome FileInstaller::Run() {
  s_.FileInstallFailed = false;
  overwriteAllowed_ = IsOverwriteAllowed(ctx_);
  if (!overwriteAllowed_ && RefuseConflicts()) {
    s_.FileInstallFailed = true;
    return FileInstallOutcome::OverwriteRefused;
  }
  ProgressPlan plan = PlanProgress(s_.InstallItems.size());
  leftovers_ = plan.leftovers;
  WriteLogLine(ctx_, u" - Start looping through files to install");
  for (size_t i = 0; i < s_.InstallItems.size() && !s_.FileInstallFailed; ++i) {
    if (plan.stepAtItem[i]) Step();
    ProcessItem(i);
  }
  for (; leftovers_ > 0; --leftovers_) Step();
  CloseBackups(!s_.FileInstallFailed);
  if (s_.FileInstallFailed) {
    ReverseInstallation(ctx_);
    return FileInstallOutcome::OverwriteRefused;
  }
  return FileInstallOutcome::Done;
}

void FileInstaller::ProcessItem(size_t index) {
  InstallItem item = s_.InstallItems[index];
  WriteLogEmptyLine(ctx_);
  WriteLogLine(ctx_, u" - Processing file (ERROR MODE " + ToText(item.SourceErrorMode) + u"): " + item.SourcePath +
                         u"<TO>" + item.TargetPath);
  bool fatalMode = item.SourceErrorMode > 0;
  try {
    InstallItemFiles(index, item);
  } catch (const ItemError& error) {
    if (fatalMode || error.fatal) FailFatally(error);
    WriteLogLine(ctx_, u" - ERROR #" + ToText(error.number) + u" (" + error.description +
                           u") - error mode allows skipping it, so continuing");
  } catch (const FileError& error) {
    ItemError itemError{error.code, error.description.empty() ? FromUtf8(error.what()) : error.description};
    if (fatalMode) FailFatally(itemError);
    WriteLogLine(ctx_, u" - ERROR #" + ToText(itemError.number) + u" (" + itemError.description +
                           u") - error mode allows skipping it, so continuing");
  }
}

void FileInstaller::InstallItemFiles(size_t index, const InstallItem& item) {
  if (item.AccessBits == 32 || item.AccessBits == 64) {
    ustring bits = ToText(item.AccessBits);
    if (s_.AccessFolder.empty() || s_.AccessBitness != bits) {
      WriteLogLine(ctx_, u" - Flag acc" + bits + u" found but Access " + bits + u"bit NOT found - ignoring this item.");
      return;
    }
    WriteLogLine(ctx_, u" - Flag acc" + bits + u" found and Access " + bits + u"bit was found - proceeding.");
  }
  if (item.NoUpgrade == 2) {
    WriteLogLine(ctx_, u" - Ignoring this item since <NOUPGRADE> flag found. This is an upgrade install and target "
                       u"will likely exist from upgraded data.");
    return;
  }
  if (ContainsNoCase(item.TargetPath, u"<FOLDERNOTFOUND>")) {
    WriteLogLine(ctx_, u" - ERROR: The folder could not be located - NOT copied.");
    throw ItemError{kErrFolderNotFound, u"The folder could not be located"};
  }
  WriteLogLine(ctx_, u" - Getting just the folder path and just the filename of the TARGET");
  ustring targetFolder = FolderOf(item.TargetPath);
  WriteLogLine(ctx_, u" - Getting just the folder path and just the filename of the SOURCE");
  ustring sourceFolder = FolderOf(item.SourcePath);
  WriteLogLine(ctx_, u" - Starting Conditional Testing");
  bool systemFile = ContainsNoCase(item.TargetPath, s_.SystemFolder) ||
                    ContainsNoCase(item.TargetPath, u"<SYSTEMFOLDER64BIT>") ||
                    ContainsNoCase(item.TargetPath, u"<SYSTEMFOLDER32BIT>");
  if (systemFile) {
    // System files are replaced by version with a backup and registered
    // again; this build does not install them yet, and says so rather than
    // pretending.
    WriteLogLine(ctx_, u" - File is a system file");
    throw ItemError{kErrPathFileAccess, u"System files cannot be installed by this Setup build"};
  }
  InstallNotSystemFile(index, item, targetFolder, sourceFolder);
}

void FileInstaller::CreateTargetFolder(const ustring& folder, const ustring& sourceFolder) {
  if (folder.empty() || FolderExistsU(ctx_, folder)) return;
  WriteLogLine(ctx_, u" - Creating target folder: " + folder);
  // The new folder takes the source folder's attributes; attributes that
  // cannot be read are no reason to stop.
  bool setAttributes = !s_.CdFlagPresent;
  uint32_t attributes = 0;
  try {
    if (setAttributes) attributes = GetAttr(ctx_, sourceFolder);
  } catch (const FileError&) {
    setAttributes = false;
  }
  FolderPathOutcome made = CreateFolderPath(ctx_, folder, setAttributes, attributes);
  if (s_.Journal.CreatedFolders().size() + made.created.size() <= kMaxRecordedFolders)
    s_.Journal.RecordCreatedFolders(made.created);
  if (!made.ok) throw ItemError{kErrFolderNotFound, u"The folder " + folder + u" could not be created", true};
}

void FileInstaller::InstallNotSystemFile(size_t index, const InstallItem& item, const ustring& targetFolder,
                                         const ustring& sourceFolder) {
  WriteLogLine(ctx_, u" - File is not a system file");
  if (!FolderExistsU(ctx_, targetFolder)) {
    WriteLogLine(ctx_, u" - The target folder does not exist");
    CreateTargetFolder(targetFolder, sourceFolder);
  }
  ustring sourceName = NameOf(item.SourcePath);
  if (ContainsNoCase(sourceName, u"*.")) return InstallMultipleFiles(item, sourceFolder, sourceName);
  if (int(index + 1) == s_.UninstallerItemIndex) return InstallUninstaller(item);
  if (IsDllOrOcx(item.TargetPath)) return InstallSingleDll(item);
  InstallSingleFile(item);
}

void FileInstaller::InstallSingleDll(const InstallItem& item) {
  WriteLogLine(ctx_, u" - File is a DLL/OCX that's not going to system folder");
  if (FileExistsU(ctx_, item.TargetPath)) {
    // Replacing a DLL/OCX goes by version, with a backup that can be put
    // back when the new one fails to register; until that is built the
    // existing file is left as it is and the item says why.
    WriteLogLine(ctx_, u" - File already exists");
    throw ItemError{kErrPathFileAccess,
                    u"The DLL/OCX file " + item.TargetPath + u" already exists; replacing it is not supported yet"};
  }
  WriteLogLine(ctx_, u" - File does not already exist");
  WriteLogLine(ctx_, u" - Copying file");
  InstallNewDll(item, item.SourcePath, item.TargetPath, PlanDll(s_, item.RegisterMode, Inside(item.TargetPath)), true);
  WriteLogLine(ctx_, u" - Done processing this file");
}

void FileInstaller::InstallNewDll(const InstallItem& item, const ustring& source, const ustring& target,
                                  const DllHandling& dll, bool single) {
  CopyAndRecord(item, source, target);
  if (single) WriteLogLine(ctx_, u" - File copied successfully");
  Change& file = s_.Journal.Last();
  file.marked = true;
  file.is64Bit = dll.is64Bit;
  file.register_ = dll.register_;
  // A shared file is listed for the uninstaller only once its count is
  // written: the uninstaller removes what it lists by that count.
  if (!dll.inside) {
    file.forUninstall = false;
    CountDll(target, dll, false);
  }
  RegisterDll(target, dll);
}

void FileInstaller::CountDll(const ustring& target, const DllHandling& dll, bool preExisting) {
  WriteLogLine(ctx_, u" - Creating/Modifying DLL reference counter");
  SharedCountChange count =
      UpdateSharedDllCount(ctx_, SharedDllValueName(s_, target), dll.is64Bit, SharedCountMode::Add, preExisting);
  if (count.result != kSharedCountWritten) {
    WriteLogLine(ctx_, u" - Failure in creating/modifying DLL reference counter");
    return;
  }
  WriteLogLine(ctx_, u" - Success in creating/modifying DLL reference counter");
  s_.Journal.Last().forUninstall = true;  // the file's record, made at its copy
  Change change{ChangeKind::SharedCountRaised, target};
  change.is64Bit = dll.is64Bit;
  change.register_ = dll.register_;
  change.forUninstall = false;
  s_.Journal.Record(std::move(change));
}

void FileInstaller::RegisterDll(const ustring& target, const DllHandling& dll) {
  if (!dll.register_) {
    WriteLogLine(ctx_, u" - Skipping registration of file since Registration Mode is not enabled");
    return;
  }
  WriteLogLine(ctx_, dll.is64Bit ? u" - Register the file (64-bit)" : u" - Register the file (32-bit)");
  RegistrationOutcome outcome = RegisterFile(ctx_, target, dll.is64Bit);
  // A file that does not register itself may simply not be able to: that
  // never stops the install.
  if (!outcome.ok) {
    WriteLogLine(ctx_, u" - File registration failed (the file may not be self-registration capable in which case "
                       u"this is OK)");
    return;
  }
  WriteLogLine(ctx_, u" - File registration succeeded");
  Change change{ChangeKind::Registered, target};
  change.is64Bit = dll.is64Bit;
  change.forUninstall = false;
  s_.Journal.Record(std::move(change));
}

void FileInstaller::RemoveForReplacement(const ustring& target) {
  try {
    UniRemoveFile(ctx_, target);
  } catch (const FileError& error) {
    // Files in use are replaced at the next restart in a later build; until
    // then a file that cannot be removed is an error of its item.
    WriteLogLine(ctx_, u" - ERROR: The existing file " + target + u" could not be removed (it may be in use)");
    RaiseFrom(error);
  }
}

void FileInstaller::CopyAndRecord(const InstallItem& item, const ustring& source, const ustring& target,
                                  bool replacing) {
  CopyRequest request{source, target};
  request.clearAttributes = s_.CdFlagPresent;
  request.attributes = item.Attributes;
  request.moveThreshold = s_.MoveThresholdBytes;
  bool copied = false;
  try {
    copied = BestFileCopy(ctx_, request);
  } catch (const FileError& error) {
    RaiseFrom(error);
  }
  if (!copied) {
    WriteLogLine(ctx_, u" - Warning: File was not copied successfully.");
    throw ItemError{kErrPathFileAccess, u"The file " + source + u" could not be copied to " + target};
  }
  if (replacing) {
    s_.Journal.Last().forUninstall = true;  // the replaced file's record, made at its backup
    return;
  }
  s_.Journal.Record({ChangeKind::InstalledFile, target});
}

void FileInstaller::InstallSingleFile(InstallItem item) {
  bool exists = FileExistsU(ctx_, item.TargetPath);
  if (s_.DefinedInstallType == u"Patch") item.OverwriteMode = 1;
  if (exists && Inside(item.TargetPath)) item.OverwriteMode = overwriteAllowed_ ? 1 : 0;
  if (exists && item.OverwriteMode == 0) {
    WriteLogLine(ctx_, u" - File already exists. Overwrite mode is not enabled or was disallowed, so this file will "
                       u"not be overwritten. This may possibly lead to unpredictable results for the user.");
    return;
  }
  bool replacing = exists && item.OverwriteMode == 1;
  if (replacing) {
    WriteLogLine(ctx_, u" - The file already exists but this is either a patch install or overwriting has otherwise "
                       u"been enabled or allowed");
    BackUpForReplacement(item.TargetPath);
  } else if (exists) {
    RemoveForReplacement(item.TargetPath);
  }
  WriteLogLine(ctx_, u" - Copying file");
  CopyAndRecord(item, item.SourcePath, item.TargetPath, replacing);
  WriteLogLine(ctx_, u" - File copied successfully");
}

void FileInstaller::InstallMultipleFiles(const InstallItem& item, const ustring& sourceFolder,
                                         const ustring& sourceName) {
  size_t tag = FindNoCase(sourceName, u"<RECURSIVE>");
  bool recursive = tag != ustring::npos;
  ustring pattern = recursive ? sourceName.substr(0, tag) : sourceName;
  WriteLogLine(ctx_, recursive ? u" - Multiple files detected to be copied RECURSIVELY"
                               : u" - Multiple files detected to be copied (non-recursive)");
  ustring base = ContainsNoCase(NameOf(item.TargetPath), u"*.") ? FolderOf(item.TargetPath) : item.TargetPath;
  base = RemoveTrailingBackslash(base);

  std::vector<ustring> folders{sourceFolder};
  if (recursive) {
    WriteLogLine(ctx_, u" - Looking for subfolders for recursive copy");
    ScanRequest request{sourceFolder, u"*.*", kScanFolders, true};
    request.includeRoot = true;
    request.maximumFiles = kMaxRecursiveFiles;
    request.maximumFolders = kMaxRecursiveFolders;
    folders = ScanFolder(ctx_, request).paths;
    if (folders.size() > kMaxRecordedFolders) {
      // More folders than the uninstall data can record: logged, and the
      // item goes on (a silent run must not wait on a message box).
      WriteLogLine(ctx_, u" - CRITICAL ERROR: More than 30,000 subfolders were found in " + sourceFolder +
                             u". This is more than QEL Setup can handle.");
    }
    WriteLogLine(ctx_, u" - End looking for subfolders for recursive copy");
    ctx_.os.dialogs.ProcessPendingMessages();
  }
  WriteLogLine(ctx_, u" - Go through each file and copy one by one");
  if (folders.empty()) WriteLogLine(ctx_, u" - No folders found - skipping");
  std::vector<size_t> stepFolders;
  if (!leftoversSpread_ && leftovers_ > 0) {
    stepFolders = SpreadLeftovers(leftovers_, folders.size());
    leftoversSpread_ = true;
  }
  // Whether the item's DLL/OCX files are the product's own goes by the
  // item's folder, not by each subfolder.
  bool baseInside = Inside(base + u"\\");
  size_t nextStep = 0;
  for (size_t f = 0; f < folders.size(); ++f) {
    if (nextStep < stepFolders.size() && stepFolders[nextStep] == f) {
      ++nextStep;
      --leftovers_;
      Step();
    }
    const ustring& folder = folders[f];
    ustring relative = folder.size() > sourceFolder.size() ? folder.substr(sourceFolder.size()) : ustring();
    ustring targetFolder = base + relative;
    if (!FolderExistsU(ctx_, targetFolder)) CreateTargetFolder(targetFolder, folder);
    ScanRequest request{folder, pattern, kScanFiles};
    request.maximumFiles = kMaxFilesPerFolder;
    request.maximumFolders = kMaxFilesPerFolder;
    for (const ustring& file : ScanFolder(ctx_, request).paths) {
      if (s_.FileInstallFailed) break;
      ustring target = targetFolder + u"\\" + NameOf(file);
      try {
        InstallOneOfMany(item, file, target, baseInside);
      } catch (const ItemError& error) {
        // In error mode 2 a failed file is skipped and the item goes on.
        if (item.SourceErrorMode > 0 || error.fatal) throw;
        WriteLogLine(ctx_, u" - ERROR #" + ToText(error.number) + u" (" + error.description +
                               u") - error mode allows skipping it, so continuing");
      }
    }
  }
}

void FileInstaller::InstallOneOfMany(const InstallItem& item, const ustring& source, const ustring& target,
                                     bool baseInside) {
  if (EqualsNoCase(source, s_.LogFilePath)) return;
  if (IsDllOrOcx(target)) {
    if (FileExistsU(ctx_, target)) {
      // As for a single DLL/OCX: replacing one by version is not built yet.
      WriteLogLine(ctx_, u" - File " + source +
                             u" is a DLL/OCX that's not going to system folder and it already exists in the target");
      throw ItemError{kErrPathFileAccess,
                      u"The DLL/OCX file " + target + u" already exists; replacing it is not supported yet"};
    }
    WriteLogLine(ctx_, u" - Copy file: " + source + u"<TO>" + target + u" (DLL/OCX file)");
    InstallNewDll(item, source, target, PlanDll(s_, item.RegisterMode, baseInside), false);
    return;
  }
  bool patch = s_.DefinedInstallType == u"Patch";
  if (FileExistsU(ctx_, target)) {
    if (!patch && !overwriteAllowed_ && Inside(target)) {
      WriteLogLine(ctx_, u" - File: " + target +
                             u" already exists in program folder and overwriting was disallowed - we're going to "
                             u"abort and bring up message.");
      s_.FileInstallFailed = true;
      return;
    }
    if (!patch && !((overwriteAllowed_ && Inside(target)) || item.OverwriteMode == 1)) {
      WriteLogLine(ctx_, target + u" already exists in the folder. Overwrite mode is not enabled, so this file will "
                                  u"not be overwritten. This may possibly lead to unpredictable results for the user.");
      return;
    }
    WriteLogLine(ctx_, patch ? ustring(u" - This is a patch install and file already exists - we're gonna overwrite it.")
                             : target + u" already exists in the folder. Since overwrite mode is enabled or "
                                        u"automatically allowed, we will overwrite the existing file.");
    BackUpForReplacement(target);
    WriteLogLine(ctx_, (patch ? u" - Patch Copy file: " : u" - Copy file: ") + source + u"<TO>" + target);
    CopyAndRecord(item, source, target, true);
    return;
  }
  WriteLogLine(ctx_, (patch ? u" - Patch Copy file: " : u" - Copy file: ") + source + u"<TO>" + target);
  CopyAndRecord(item, source, target);
}

void FileInstaller::InstallUninstaller(const InstallItem& item) {
  WriteLogLine(ctx_, u" - This is the uninstall file");
  WriteLogLine(ctx_, u" - Check to see if uninstall file already exists");
  if (FileExistsU(ctx_, item.TargetPath)) {
    // Which uninstaller wins goes by version; until versions are compared the
    // one in place stays.
    WriteLogLine(ctx_, u" - Uninstall file already exists");
  } else {
    WriteLogLine(ctx_, u" - Uninstall file does not already exist");
    WriteLogLine(ctx_, u" - Copy the source Uninstall file to the target");
    CopyRequest request{item.SourcePath, item.TargetPath};
    try {
      if (BestFileCopy(ctx_, request)) {
        Change change{ChangeKind::InstalledFile, item.TargetPath};
        change.forUninstall = false;  // the uninstall data names the uninstaller itself
        s_.Journal.Record(std::move(change));
      } else {
        WriteLogLine(ctx_, u" - Warning: File was not copied successfully.");
      }
    } catch (const FileError&) {
      WriteLogLine(ctx_, u" - Warning: File was not copied successfully.");
    }
  }
  ctx_.os.dialogs.ProcessPendingMessages();
  if (!FileExistsU(ctx_, item.TargetPath)) {
    CloseBackups(false);
    ReverseInstallation(ctx_);
    RefuseMissingUninstaller(ctx_);
  }
  WriteLogLine(ctx_, u" - Uninstall file processed successfully");
  WriteLogLine(ctx_, u" - Removing source uninstall file");
  ctx_.os.files.DeleteFile(item.SourcePath);
}

void FileInstaller::FailFatally(const ItemError& error) {
  CloseBackups(false);
  WriteCriticalErrorBlock(ctx_, error.number, error.description);
  ReverseInstallation(ctx_);
  Refuse(LangText(s_, 37), u"An error occurred while trying to install.", 3);
}

}  // namespace

ProgressPlan PlanProgress(size_t itemCount) {
  ProgressPlan plan;
  plan.stepAtItem.assign(itemCount, false);
  size_t width = itemCount < size_t(kFileInstallationSteps) ? 1 : itemCount / kFileInstallationSteps;
  int placed = 0;
  for (size_t i = 0; i < itemCount && placed < kFileInstallationSteps; i += width, ++placed) plan.stepAtItem[i] = true;
  plan.leftovers = kFileInstallationSteps - placed;
  return plan;
}

std::vector<size_t> SpreadLeftovers(int leftovers, size_t folderCount) {
  std::vector<size_t> folders;
  if (leftovers <= 0 || folderCount == 0) return folders;
  size_t width = folderCount >= size_t(leftovers) ? folderCount / size_t(leftovers) : 1;
  for (size_t f = 0; f < folderCount && folders.size() < size_t(leftovers); f += width) folders.push_back(f);
  return folders;
}

bool IsOverwriteAllowed(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.DefinedInstallType == u"Patch") return true;
  if (!s.ProgramFolderOverwrite) return false;
  ScanRequest request{s.InstallFolder, u"qelun*.dat", kScanFiles};
  request.maximumFiles = request.maximumFolders = 1;
  if (!ScanFolder(ctx, request).paths.empty()) return false;
  bool upgradeOfThisFolder = s.InstallType == u"Patch" && EqualsNoCase(s.InstallFolder, s.FoundVersionFolder);
  return upgradeOfThisFolder || ContainsNoCase(s.InstallFolder, s.ProgramName);
}

FileInstallOutcome InstallFiles(SetupContext& ctx) { return FileInstaller(ctx).Run(); }

void RefuseMissingUninstaller(SetupContext& ctx) {
  constexpr char16_t kMissing[] =
      u"ERROR: The uninstaller could not be located to be written for the install. The install cannot continue. "
      u"This is potentially a sign that some security software has incorrectly blocked the uninstaller - you may "
      u"wish to try disabling any such software and then trying to install again.";
  WriteLogLine(ctx, u" - " + ustring(kMissing));
  Refusal refusal = MakeRefusal(ustring(kMissing) + u" When you click OK, Setup will end.", kMissing, 28);
  refusal.detail.clear();
  Refuse(std::move(refusal));
}

}  // namespace qel

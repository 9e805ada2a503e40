#include "install/files/file_installation.h"

#include <algorithm>

#include "common/paths.h"
#include "checks/windows_identity.h"
#include "core/end_setup.h"
#include "core/log_writer.h"
#include "core/refusal.h"
#include "i18n/language.h"
#include "install/files/backups.h"
#include "install/files/deletion.h"
#include "install/files/file_copy.h"
#include "install/files/file_errors.h"
#include "install/files/folder_scan.h"
#include "install/files/folders.h"
#include "install/files/fonts.h"
#include "install/files/in_use.h"
#include "install/files/path_queries.h"
#include "install/files/self_registration.h"
#include "install/files/shared_dlls.h"
#include "install/files/versions.h"

namespace qel {

namespace {

constexpr uint32_t kNormalAttributes = 0;
constexpr int32_t kErrFolderNotFound = 255;
// File-system redirection could not be switched: the files would land in the
// wrong system folder, so this is fatal in every error mode.
constexpr int32_t kErrRedirection = 250;
constexpr uint32_t kKeepAttributes = uint32_t(-1);
constexpr size_t kMaxRecursiveFiles = 100000, kMaxRecursiveFolders = 40000, kMaxFilesPerFolder = 40000;
constexpr size_t kMaxRecordedFolders = 30000;

// An error of one item: fatal in error mode 1 (and always when `fatal`),
// skipped in error mode 2.
struct ItemError {
  int32_t number;
  ustring description;
  bool fatal = false;
  uint32_t windowsError = 0;  // for the system's text of it, 0 when unknown
};

// A file about to be replaced that could not be removed: another program
// holds it. The item hands it over for its replacement at the restart.
struct FileInUse {
  uint32_t windowsError = 0;
  bool systemOrDll = false, is64Bit = false, noRegistration = false;
  bool listed = true;  // the uninstaller takes the new file
};

ItemError FromFileError(const FileError& error) {
  return ItemError{error.code, error.description.empty() ? FromUtf8(error.what()) : error.description, false,
                   error.windowsError};
}

[[noreturn]] void RaiseFrom(const FileError& error) { throw FromFileError(error); }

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

// Replaces a "<SYSTEMFOLDER32BIT>"-like tag in `path`, in any case.
ustring ReplaceTag(const ustring& path, const ustring& tag, const ustring& by) {
  size_t at = FindNoCase(path, tag);
  return at == ustring::npos ? path : path.substr(0, at) + by + path.substr(at + tag.size());
}

// Which way a file that is already there is replaced by version.
enum class Versioned { SystemFile, SingleDll, DllOfMany };

// A file the item finds already in place, to be kept or replaced by version.
struct VersionedFile {
  Versioned kind;
  ustring source, target;
  DllHandling dll;
  bool counted = false;  // its shared count is raised (system DLLs, shared DLLs)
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

  // System files, and DLL/OCX files already in place: kept or replaced by
  // version.
  void InstallSystemFile(InstallItem item);
  // Switches redirection for a system file bound for the other bitness's
  // system folder. False when the file has no such folder on this Windows.
  bool SwitchRedirectionFor(InstallItem& item, DllHandling& dll);
  // Puts redirection back as the run keeps it once a system file is done.
  void UndoRedirectionSwitch(const char16_t* switcher);
  void InstallByVersion(const InstallItem& item, const VersionedFile& file);
  // kVersionSourceNewer/Older/Same, or nullopt when a version cannot be read
  // (the file is then left alone).
  std::optional<int> CompareWithExisting(const VersionedFile& file);
  void KeepExisting(const VersionedFile& file, int comparison);
  void ReplaceExisting(const InstallItem& item, const VersionedFile& file);
  // Registers a file that replaced a registered one; when it fails, the
  // original comes back from its backup and is registered again.
  void RegisterReplacement(const VersionedFile& file, bool wasRegistered, const BackupRecord& backup,
                           uint32_t oldAttributes);

  void InstallMultipleFiles(const InstallItem& item, const ustring& sourceFolder, const ustring& sourceName);
  void InstallOneOfMany(const InstallItem& item, const ustring& source, const ustring& target, bool baseInside);
  void InstallSingleDll(const InstallItem& item);
  // Copies a DLL/OCX that is not there yet, counts it when shared, records
  // it with its marks and registers it when marked so.
  // `single`: a single-file item, which logs the copy's success.
  void InstallNewDll(const InstallItem& item, const ustring& source, const ustring& target, const DllHandling& dll,
                     bool single);
  // Raises the file's shared count and records it. False when the count
  // could not be written (the file is then not listed for the uninstaller).
  bool CountDll(const ustring& target, const DllHandling& dll, bool preExisting);
  // `record`: the registration is the run's to undo (not a re-registration
  // of a file that was there).
  bool RegisterDll(const ustring& target, const DllHandling& dll, bool record = true);
  size_t RecordRegistration(const ustring& target, bool is64Bit);
  void InstallUninstaller(const InstallItem& item);
  void CopyNewerUninstaller(const InstallItem& item);
  void InstallSingleFile(InstallItem item);
  void CreateTargetFolder(const ustring& folder, const ustring& sourceFolder);
  // Copies the file; a copy that does not come about is an error of the
  // item, never a success.
  void Copy(const InstallItem& item, const ustring& source, const ustring& target);
  // Records `record` (a file about to be written where none is) and copies
  // the file; a copy that fails takes its part-written file away again and
  // abandons the record. The record's index.
  size_t CopyNew(const InstallItem& item, const ustring& source, Change record);
  // Lets the windows handle what waits for them (the wizard's Cancel among
  // it) between files, when the journal holds everything done so far.
  void LetWindowsRespond() { ctx_.os.dialogs.ProcessPendingMessages(); }
  // `replacedRecord`: the record of the file being replaced, made at its
  // backup; none for a new file.
  void CopyAndRecord(const InstallItem& item, const ustring& source, const ustring& target,
                     std::optional<size_t> replacedRecord = std::nullopt);
  // Removes a file about to be replaced; one that cannot be removed is held
  // open by another program (FileInUse).
  void RemoveForReplacement(const ustring& target);
  // A file in use is staged and replaces its target at the next restart; in
  // a current-user install, which cannot arrange that, it is fatal.
  void ReplaceAtRestart(const ustring& source, const ustring& target, const FileInUse& inUse);
  // Backs up a file the run is about to replace and records it; a backup
  // that fails stops the replacement (the user's file stays as it was).
  // The index of the replaced file's record; `oldAttributes` receives the
  // replaced file's attributes.
  size_t BackUpForReplacement(const ustring& target, uint32_t* oldAttributes = nullptr);
  // A patch's file takes the attributes of the file it replaced (unless the
  // item leaves attributes alone). `always` logs the first line in any case.
  void MatchReplacedAttributes(const InstallItem& item, const ustring& target, uint32_t oldAttributes, bool always);
  // Fonts copied into the fonts folder join the font table.
  void AddFont(const ustring& target, bool single);
  void CloseBackups(bool seal);
  void Step();
  bool Inside(const ustring& path) const { return ContainsNoCase(path, s_.InstallFolder); }
  [[noreturn]] void FailFatally(const ItemError& error, const InstallItem* item = nullptr);

  SetupContext& ctx_;
  SetupState& s_;
  bool overwriteAllowed_ = false;
  int leftovers_ = 0;
  bool leftoversSpread_ = false;
  // A system file switched redirection; the next item (or the end) undoes it.
  bool redirectionSwitched_ = false;
  bool fontsMode_ = false;
  BackupFolders backups_;
  // Created folders the journal holds (the install folder's among them).
  size_t foldersRecorded_ = 0;
  int inUseCount_ = 0;
};

size_t FileInstaller::BackUpForReplacement(const ustring& target, uint32_t* oldAttributes) {
  uint32_t attributes = 0;
  try {
    attributes = GetAttr(ctx_, target);
  } catch (const FileError&) {
    // Attributes that cannot be read are no reason to stop.
  }
  if (oldAttributes) *oldAttributes = attributes;
  WriteLogLine(ctx_, u" - Original file attributes: " + ToText(attributes));
  // The copy is taken as the file is, attributes and all: put back, it is
  // the user's file exactly.
  BackupOutcome backup = BackupOverwrittenFile(ctx_, backups_, target);
  if (!backup.ok()) {
    FileError error = backup.error.value_or(FileError(kErrPathFileAccess));
    throw ItemError{error.code, u"The existing file " + target + u" could not be backed up, so it is not replaced"};
  }
  // Recorded before the original is touched, so that a reversal puts it back
  // whatever happens next; the uninstaller takes the file once it is written.
  Change change{ChangeKind::ReplacedFile, target};
  change.backupPath = backup.record->backupPath;
  change.forUninstall = false;
  size_t record = s_.Journal.Record(std::move(change), Durability::Durable);
  WriteLogLine(ctx_, u" - Change original file attribute to normal");
  auto setAttributes = [&](uint32_t value) {
    try {
      SetAttrU(ctx_, target, value);
    } catch (const FileError&) {
      // Attributes that cannot be changed are no reason to stop.
    }
  };
  setAttributes(kNormalAttributes);
  WriteLogLine(ctx_, u" - Remove original file");
  try {
    RemoveForReplacement(target);
  } catch (const FileInUse&) {
    // The original stays until the restart replaces it; its backup stays
    // for the uninstaller, which puts it back.
    setAttributes(attributes);
    throw;
  }
  return record;
}

void FileInstaller::MatchReplacedAttributes(const InstallItem& item, const ustring& target, uint32_t oldAttributes,
                                            bool always) {
  const bool set = item.Attributes != -1;
  if (!always && !set) return;
  WriteLogLine(ctx_, u" - Since this is a patch install, we're going to set the file attributes to match the "
                     u"overwritten file");
  if (!set) return;
  WriteLogLine(ctx_, u" - File attributes to set: " + ToText(oldAttributes));
  uint32_t now = ~oldAttributes;
  try {
    SetAttrU(ctx_, target, oldAttributes);
    now = GetAttr(ctx_, target);
  } catch (const FileError&) {
    // Logged below; attributes are no reason to stop.
  }
  WriteLogLine(ctx_, now == oldAttributes ? u" - Attributes set" : u" - Attributes NOT set");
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
  // Every file in the way is named, so whoever reads the log knows what to
  // move or uninstall first.
  s_.FilesInTheWay.clear();
  for (size_t i = 0; i < s_.InstallItems.size(); ++i) {
    const InstallItem& item = s_.InstallItems[i];
    if (int(i + 1) == s_.UninstallerItemIndex || item.NoUpgrade == 2) continue;
    if (ContainsNoCase(item.SourcePath, u"*.") || ContainsNoCase(item.TargetPath, s_.SystemFolder)) continue;
    if (Inside(item.TargetPath) && FileExistsU(ctx_, item.TargetPath)) {
      WriteLogLine(ctx_, u" - File already exists in the program folder: " + item.TargetPath);
      s_.FilesInTheWay.push_back(item.TargetPath);
    }
  }
  return !s_.FilesInTheWay.empty();
}

FileInstallOutcome FileInstaller::Run() {
  s_.FileInstallFailed = false;
  foldersRecorded_ = s_.Journal.CreatedFolders().size();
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
    LetWindowsRespond();
    if (s_.CancelRequested) {
      // Between two files: the journal holds everything done so far.
      CloseBackups(false);
      throw InstallationCancelled{};
    }
    ProcessItem(i);
  }
  for (; leftovers_ > 0; --leftovers_) Step();
  CloseBackups(false);
  try {
    UndoRedirectionSwitch(u"a system file");
  } catch (const ItemError& error) {
    FailFatally(error);
  }
  // The driver takes the run back.
  if (s_.FileInstallFailed) return FileInstallOutcome::OverwriteRefused;
  for (BackupFolder* folder : {&backups_.overwrite, &backups_.system}) {
    // A folder whose backups all went again (files that stayed after all)
    // is no backup folder of this install.
    if (folder->number != 0 && folder->held <= 0) RemoveBackupFolder(ctx_, *folder);
    SealBackupFolder(ctx_, *folder);
  }
  // The uninstall data names the folders that hold this install's backups.
  s_.OverwriteBackupFolderNumber = backups_.overwrite.held > 0 ? backups_.overwrite.number : 0;
  s_.SystemBackupFolderNumber = backups_.system.held > 0 ? backups_.system.number : 0;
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
    if (fatalMode || error.fatal) FailFatally(error, &item);
    WriteLogLine(ctx_, u" - ERROR #" + ToText(error.number) + u" (" + error.description +
                           u") - error mode allows skipping it, so continuing");
  } catch (const FileError& error) {
    ItemError itemError = FromFileError(error);
    if (fatalMode) FailFatally(itemError, &item);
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
  fontsMode_ = !s_.FontsFolder.empty() && ContainsNoCase(targetFolder, s_.FontsFolder);
  if (fontsMode_)
    WriteLogLine(ctx_, u" - Fonts folder detected for the target and the font(s) will be installed using the "
                       u"Admin-mode processing.");
  WriteLogLine(ctx_, u" - Starting Conditional Testing");
  UndoRedirectionSwitch(u"a file");
  bool systemFile = ContainsNoCase(item.TargetPath, s_.SystemFolder) ||
                    ContainsNoCase(item.TargetPath, u"<SYSTEMFOLDER64BIT>") ||
                    ContainsNoCase(item.TargetPath, u"<SYSTEMFOLDER32BIT>");
  if (systemFile) return InstallSystemFile(item);
  InstallNotSystemFile(index, item, targetFolder, sourceFolder);
}

void FileInstaller::UndoRedirectionSwitch(const char16_t* switcher) {
  if (!redirectionSwitched_ || !s_.Is64BitOs) return;
  // Outside a system file, redirection is as the run keeps it: off for a
  // 64-bit product, on otherwise.
  bool turnBackOn = !s_.InstallAs64Bit;
  WriteLogLine(ctx_, u" - Previously " + ustring(switcher) +
                         (turnBackOn ? u" turned off 64-bit filesystem redirection so it must be re-enabled"
                                     : u" turned on 64-bit filesystem redirection so it must be turned back off"));
  bool switched = turnBackOn ? RevertFsRedirection(ctx_) : DisableFsRedirection(ctx_);
  if (!switched) {
    ustring line = turnBackOn ? u" - ERROR: 64-bit redirection could not be re-enabled."
                              : u" - ERROR: 64-bit redirection could not be turned back off.";
    WriteLogLine(ctx_, line + u"  Install MUST be cancelled as the installation otherwise will not be correct!");
    throw ItemError{kErrRedirection, u"64-bit file-system redirection could not be switched back", true};
  }
  WriteLogLine(ctx_, turnBackOn ? u" - 64-bit filesystem redirection turned back on successfully"
                                : u" - 64-bit filesystem redirection turned back off successfully");
  redirectionSwitched_ = false;
}

bool FileInstaller::SwitchRedirectionFor(InstallItem& item, DllHandling& dll) {
  auto fail = [&](const char16_t* what) {
    WriteLogLine(ctx_, u" - ERROR: 64-bit redirection could not be " + ustring(what) +
                           u".  Install MUST be cancelled as the installation otherwise will not be correct!");
    throw ItemError{kErrRedirection, u"64-bit file-system redirection could not be switched", true};
  };
  if (ContainsNoCase(item.TargetPath, u"<SYSTEMFOLDER32BIT>")) {
    WriteLogLine(ctx_, u" - This system file needs to go in 32-bit system folder");
    item.TargetPath = ReplaceTag(item.TargetPath, u"<SYSTEMFOLDER32BIT>", s_.SystemFolder);
    if (s_.InstallAs64Bit && s_.Is64BitOs) {
      WriteLogLine(ctx_, u" - Turning on 64-bit filesystem redirection");
      if (!RevertFsRedirection(ctx_)) fail(u"enabled");
      WriteLogLine(ctx_, u" - 64-bit filesystem redirection turned on successfully");
      dll.is64Bit = false;
      redirectionSwitched_ = true;
    }
  } else if (ContainsNoCase(item.TargetPath, u"<SYSTEMFOLDER64BIT>")) {
    WriteLogLine(ctx_, u" - This system file needs to go in 64-bit system folder");
    if (!s_.Is64BitOs) {
      WriteLogLine(ctx_, u" - This OS is only 32-bit and thus this file cannot go to the 64-bit system folder as it "
                         u"doesn't exist!");
      return false;
    }
    item.TargetPath = ReplaceTag(item.TargetPath, u"<SYSTEMFOLDER64BIT>", s_.SystemFolder);
    if (!s_.InstallAs64Bit) {
      WriteLogLine(ctx_, u" - Turning off 64-bit filesystem redirection");
      if (!DisableFsRedirection(ctx_)) fail(u"disabled");
      WriteLogLine(ctx_, u" - 64-bit filesystem redirection turned off successfully");
      redirectionSwitched_ = true;
      dll.is64Bit = true;
    }
  }
  return true;
}

void FileInstaller::InstallSystemFile(InstallItem item) {
  WriteLogLine(ctx_, u" - File is a system file");
  DllHandling handling;
  handling.register_ = item.RegisterMode != 1;
  handling.is64Bit = s_.InstallAs64Bit;
  if (!SwitchRedirectionFor(item, handling)) return;
  const ustring& target = item.TargetPath;
  VersionedFile file{Versioned::SystemFile, item.SourcePath, target, handling, IsDllOrOcx(target)};
  if (FileExistsU(ctx_, target)) {
    WriteLogLine(ctx_, u" - The system file already exists");
    return InstallByVersion(item, file);
  }
  WriteLogLine(ctx_, u" - File does not already exist in system folder");
  WriteLogLine(ctx_, u" - Copying file");
  // A system file is the computer's, not the product's: only a counted
  // DLL/OCX is listed for the uninstaller, which removes it by its count.
  Change record{ChangeKind::InstalledFile, target};
  record.is64Bit = handling.is64Bit;
  record.forUninstall = false;
  record.marked = file.counted;
  record.register_ = file.counted && handling.register_;
  size_t recordIndex = CopyNew(item, item.SourcePath, std::move(record));
  if (file.counted && CountDll(target, handling, false)) s_.Journal.RecordListed(recordIndex);
  if (handling.register_)
    RegisterDll(target, handling);
  else
    WriteLogLine(ctx_, u" - Skipping registration of file since Registration Mode is not enabled");
}

std::optional<int> FileInstaller::CompareWithExisting(const VersionedFile& file) {
  const bool system = file.kind == Versioned::SystemFile;
  // A diagnostic setting replaces system files whatever their versions.
  const bool always = system && s_.InstDiagSysFile;
  if (file.kind != Versioned::DllOfMany) WriteLogLine(ctx_, u" - Getting source file version info");
  // One side's version, logged; nullopt when it cannot be read (and counts).
  auto read = [&](const ustring& path, const char16_t* side) -> std::optional<FileVersionInfo> {
    FileVersionInfo version = GetFileVersion(ctx_, path);
    if (!version.found && !always) {
      WriteLogLine(ctx_, system ? u" - Cannot get version info for the " + ustring(side) + u" file...file NOT copied!!!"
                                : u" Error: Could not get " + ustring(side) + u" file version info");
      return std::nullopt;
    }
    WriteLogLine(ctx_, (side == ustring(u"source") ? u" - Source version: " : u" - Target version: ") + version.Text());
    return version;
  };
  std::optional<FileVersionInfo> source = read(file.source, u"source");
  if (!source) return std::nullopt;
  WriteLogLine(ctx_, u" - Getting file version info on already existing file");
  std::optional<FileVersionInfo> target = read(file.target, u"target");
  if (!target) return std::nullopt;
  if (always) return kVersionSourceNewer;
  return CompareVersions(ctx_, source->Text(), target->Text(), false).result;
}

void FileInstaller::InstallByVersion(const InstallItem& item, const VersionedFile& file) {
  std::optional<int> comparison = CompareWithExisting(file);
  if (!comparison) return;
  if (*comparison == kVersionSame || *comparison == kVersionSourceOlder) return KeepExisting(file, *comparison);
  if (*comparison == kVersionSourceNewer) ReplaceExisting(item, file);
}

void FileInstaller::KeepExisting(const VersionedFile& file, int comparison) {
  WriteLogLine(ctx_, comparison == kVersionSame ? u" - The file versions are the same so don't copy"
                                                : u" - The source is older than the already existing file - don't copy");
  if (file.dll.register_ && !s_.AlwaysRegisterOff) {
    WriteLogLine(ctx_, u" - Attempt to register existing file just in case it is not currently registered");
    RegisterDll(file.target, file.dll, false);
  }
  // This product uses the file too: counted, and listed so that its
  // uninstaller lowers the count again.
  if (!file.counted || !CountDll(file.target, file.dll, true)) return;
  Change kept{ChangeKind::InstalledFile, file.target};
  kept.marked = true;
  kept.is64Bit = file.dll.is64Bit;
  kept.register_ = file.dll.register_;
  kept.wasThere = true;
  s_.Journal.Record(std::move(kept));
}

void FileInstaller::ReplaceExisting(const InstallItem& item, const VersionedFile& file) {
  const ustring& target = file.target;
  const bool is64Bit = file.dll.is64Bit;
  WriteLogLine(ctx_, u" - The source version is greater than the one already existing");
  // The original is backed up and its record on the disk before anything
  // is done to it (unregistered, its attributes changed, deleted): from
  // then on a reversal, or the next run after a crash, puts it back as it
  // was and registers it again.
  BackupOutcome backup = BackupSystemFile(ctx_, backups_, target, is64Bit);
  ctx_.os.dialogs.ProcessPendingMessages();
  if (!backup.ok()) {
    FileError error = backup.error.value_or(FileError(kErrPathFileAccess));
    throw ItemError{error.code, u"The existing file " + target + u" could not be backed up, so it is not replaced"};
  }
  Change replaced{ChangeKind::ReplacedFile, target};
  replaced.backupPath = backup.record->backupPath;
  replaced.marked = true;
  replaced.is64Bit = is64Bit;
  replaced.register_ = file.dll.register_;
  replaced.wasRegistered = file.dll.register_;
  replaced.forUninstall = false;
  const size_t replacedRecord = s_.Journal.Record(std::move(replaced), Durability::Durable);

  bool wasRegistered = false;
  if (file.dll.register_) {
    WriteLogLine(ctx_, is64Bit ? u" - Unregister existing file (64-bit)" : u" - Unregister existing file (32-bit)");
    wasRegistered = UnregisterFile(ctx_, target, is64Bit).ok;
  } else {
    WriteLogLine(ctx_, u" - Skipping Unregister of existing file since Registration Mode is not enabled");
  }
  WriteLogLine(ctx_, u" - Get existing file attributes");
  uint32_t oldAttributes = kNormalAttributes;
  try {
    oldAttributes = GetAttr(ctx_, target);
  } catch (const FileError&) {
  }
  WriteLogLine(ctx_, u" - Set existing file attribute to normal");
  auto setAttributes = [&](uint32_t attributes) {
    try {
      SetAttrU(ctx_, target, attributes);
    } catch (const FileError&) {
      // Attributes are put back where they can be; they never stop the item.
    }
  };
  setAttributes(kNormalAttributes);
  // Until the new file is in place, a failure leaves the original as it was.
  auto keepOriginal = [&] {
    setAttributes(oldAttributes);
    if (wasRegistered) RegisterFile(ctx_, target, is64Bit);
  };

  WriteLogLine(ctx_, u" - Delete the existing file");
  try {
    RemoveForReplacement(target);
  } catch (FileInUse& inUse) {
    keepOriginal();
    inUse.systemOrDll = true;
    inUse.is64Bit = is64Bit;
    inUse.noRegistration = !file.dll.register_;
    // The helper counts a shared DLL after the restart: listed, the
    // uninstaller lowers the count again. A system file of Windows' own is not
    // the product's.
    inUse.listed = file.counted || file.dll.inside;
    return ReplaceAtRestart(file.source, target, inUse);
  }
  WriteLogLine(ctx_, file.kind == Versioned::DllOfMany
                         ? u" - Copy file: " + file.source + u"<TO>" + target + u" (DLL/OCX file)"
                         : ustring(u" - Copy the source file to target"));
  try {
    Copy(item, file.source, target);
  } catch (const ItemError&) {
    // The original is gone and its successor did not come: it comes back
    // from its backup at once, not only at a reversal.
    RestoreSystemFile(ctx_, backups_, *backup.record);
    keepOriginal();
    s_.Journal.RecordAbandoned(replacedRecord);
    throw;
  }
  ctx_.os.dialogs.ProcessPendingMessages();
  if (uint32_t(item.Attributes) != kKeepAttributes) {
    WriteLogLine(ctx_, u" - Set the file attributes of the target to match the file that already existed");
    setAttributes(oldAttributes);
  }
  if (file.counted && CountDll(target, file.dll, true)) s_.Journal.RecordListed(replacedRecord);
  if (!file.dll.register_) {
    WriteLogLine(ctx_, u" - Skipping registration of file since Registration Mode is not enabled");
    return;
  }
  RegisterReplacement(file, wasRegistered, *backup.record, oldAttributes);
  WriteLogLine(ctx_, u" - Done processing this file");
}

void FileInstaller::RegisterReplacement(const VersionedFile& file, bool wasRegistered, const BackupRecord& backup,
                                        uint32_t oldAttributes) {
  const ustring& target = file.target;
  const bool is64Bit = file.dll.is64Bit;
  const char16_t* registerLine = is64Bit ? u" - Register the file (64-bit)" : u" - Register the file (32-bit)";
  WriteLogLine(ctx_, registerLine);
  size_t registration = RecordRegistration(target, is64Bit);
  bool registered = RegisterFile(ctx_, target, is64Bit).ok;
  // Should the original come back below, it is registered as it was: an
  // undo must not unregister it.
  if (!registered) s_.Journal.RecordAbandoned(registration);
  if (!registered && wasRegistered) {
    // The new file cannot take the old one's place in the registry: the
    // old one comes back.
    WriteLogLine(ctx_, u" - Registration failed but the original file WAS originally registered - there is a "
                       u"problem so we'll try to restore the original file from the backup");
    WriteLogLine(ctx_, u" - Set the target file attribute to normal");
    ctx_.os.files.SetAttributes(target, kNormalAttributes);
    WriteLogLine(ctx_, u" - Delete the target file");
    ctx_.os.files.DeleteFile(target);
    RestoreSystemFile(ctx_, backups_, backup);
    ctx_.os.dialogs.ProcessPendingMessages();
    WriteLogLine(ctx_, u" - Set the file attributes back to the original attributes");
    ctx_.os.files.SetAttributes(target, oldAttributes);
    WriteLogLine(ctx_, u" - Try to register the restored file");
    WriteLogLine(ctx_, registerLine);
    registered = RegisterFile(ctx_, target, is64Bit).ok;
    if (!registered) {
      WriteLogLine(ctx_, u" - Registration failed again - this means that the file which was originally registered "
                         u"on the system is no longer registered...this isn't good");
      bool system = file.kind == Versioned::SystemFile;
      WriteLogLine(ctx_, system ? u" - Original file may be corrupt. Display message to user and then continue "
                                  u"installation"
                                : u" - Original file may be corrupt. Display message to user (if non-silent mode) and "
                                  u"then continue installation");
      s_.MessageText = u"ERROR: A serious problem occurred!  The " + ustring(system ? u"SYSTEM file: " : u"file: ") +
                       target + u" may be corrupted! Installation will now continue" +
                       (file.kind == Versioned::DllOfMany ? u"." : u"!");
      if (s_.Quiet == QuietMode::Interactive) s_.PendingNotices.push_back(s_.MessageText);
    }
  }
  if (!registered) {
    WriteLogLine(ctx_, u" - File registration failed (the file may not be self-registration capable in which case "
                       u"this is OK)");
    return;
  }
  WriteLogLine(ctx_, u" - File registration succeeded");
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
  // A folder the uninstall data cannot name would outlive the uninstall:
  // the item fails before it is made.
  size_t room = kMaxRecordedFolders - std::min(kMaxRecordedFolders, foldersRecorded_);
  if (MissingFolderLevels(ctx_, folder).size() > room)
    throw ItemError{kErrPrimitiveFailure,
                    u"Error: Too many folders encountered. QEL Setup can only handle creating up to 30,000 folders."};
  FolderPathOutcome made = CreateRecordedFolderPath(ctx_, folder, setAttributes, attributes);
  foldersRecorded_ += made.created.size();
  // Fatal in error mode 1; an item whose errors may be skipped is skipped.
  if (!made.ok) throw ItemError{kErrFolderNotFound, u"The folder " + folder + u" could not be created"};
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
  DllHandling dll = PlanDll(s_, item.RegisterMode, Inside(item.TargetPath));
  if (FileExistsU(ctx_, item.TargetPath)) {
    WriteLogLine(ctx_, u" - File already exists");
    return InstallByVersion(item, {Versioned::SingleDll, item.SourcePath, item.TargetPath, dll, !dll.inside});
  }
  WriteLogLine(ctx_, u" - File does not already exist");
  WriteLogLine(ctx_, u" - Copying file");
  InstallNewDll(item, item.SourcePath, item.TargetPath, dll, true);
  WriteLogLine(ctx_, u" - Done processing this file");
}

void FileInstaller::InstallNewDll(const InstallItem& item, const ustring& source, const ustring& target,
                                  const DllHandling& dll, bool single) {
  Change file{ChangeKind::InstalledFile, target};
  file.marked = true;
  file.is64Bit = dll.is64Bit;
  file.register_ = dll.register_;
  // A shared file is listed for the uninstaller only once its count is
  // written: the uninstaller removes what it lists by that count.
  file.forUninstall = dll.inside;
  size_t record = CopyNew(item, source, std::move(file));
  if (single) WriteLogLine(ctx_, u" - File copied successfully");
  if (!dll.inside && CountDll(target, dll, false)) s_.Journal.RecordListed(record);
  if (dll.register_)
    RegisterDll(target, dll);
  else
    WriteLogLine(ctx_, u" - Skipping registration of file since Registration Mode is not enabled");
}

bool FileInstaller::CountDll(const ustring& target, const DllHandling& dll, bool preExisting) {
  WriteLogLine(ctx_, u" - Creating/Modifying DLL reference counter");
  const ustring valueName = SystemFileLocation(s_, target, dll.is64Bit);
  // The count is another installation's too: it is on the disk, with the
  // count it had, before it is raised, so that an undo lowers it to that.
  std::optional<uint32_t> before = ReadSharedDllCount(ctx_, valueName, dll.is64Bit);
  Change change{ChangeKind::SharedCountRaised, target};
  change.is64Bit = dll.is64Bit;
  change.register_ = dll.register_;
  change.wasThere = preExisting;
  change.forUninstall = false;
  change.number = before ? int64_t(*before) : kNoCountBefore;
  size_t record = s_.Journal.Record(std::move(change), Durability::Durable);
  SharedCountChange count = UpdateSharedDllCount(ctx_, valueName, dll.is64Bit, SharedCountMode::Add, preExisting);
  if (count.result != kSharedCountWritten) {
    s_.Journal.RecordAbandoned(record);
    WriteLogLine(ctx_, u" - Failure in creating/modifying DLL reference counter");
    return false;
  }
  WriteLogLine(ctx_, u" - Success in creating/modifying DLL reference counter");
  return true;
}

bool FileInstaller::RegisterDll(const ustring& target, const DllHandling& dll, bool record) {
  WriteLogLine(ctx_, dll.is64Bit ? u" - Register the file (64-bit)" : u" - Register the file (32-bit)");
  std::optional<size_t> registration;
  if (record) registration = RecordRegistration(target, dll.is64Bit);
  RegistrationOutcome outcome = RegisterFile(ctx_, target, dll.is64Bit);
  // A file that does not register itself may simply not be able to: that
  // never stops the install.
  if (!outcome.ok) {
    if (registration) s_.Journal.RecordAbandoned(*registration);
    WriteLogLine(ctx_, u" - File registration failed (the file may not be self-registration capable in which case "
                       u"this is OK)");
    return false;
  }
  WriteLogLine(ctx_, u" - File registration succeeded");
  return true;
}

// A registration writes what other programs may have written before: it is
// on the disk before the file registers itself.
size_t FileInstaller::RecordRegistration(const ustring& target, bool is64Bit) {
  Change change{ChangeKind::Registered, target};
  change.is64Bit = is64Bit;
  change.forUninstall = false;
  return s_.Journal.Record(std::move(change), Durability::Durable);
}

void FileInstaller::RemoveForReplacement(const ustring& target) {
  try {
    UniRemoveFile(ctx_, target);
  } catch (const FileError& error) {
    throw FileInUse{error.windowsError};
  }
}

void FileInstaller::ReplaceAtRestart(const ustring& source, const ustring& target, const FileInUse& inUse) {
  if (s_.InstallScope == kScopeCurrentUser)
    throw ItemError{kErrPermissionDenied, u"The file " + target + u" is in use and could not be replaced", true,
                    inUse.windowsError};
  if (inUse.systemOrDll)
    WriteLogLine(ctx_, inUse.is64Bit ? u" - Call InUseProcess (64-bit)" : u" - Call InUseProcess (32-bit)");
  InUseFile file{++inUseCount_, source, target, inUse.systemOrDll, inUse.is64Bit, inUse.noRegistration, inUse.listed};
  switch (InUseProcess(ctx_, file)) {
    case InUseOutcome::Staged: break;
    case InUseOutcome::NotStaged:
      throw ItemError{kErrPathFileAccess,
                      u"The file " + target + u" is in use and could not be set up for its replacement at the restart",
                      false, inUse.windowsError};
    case InUseOutcome::NoFolder:
      throw ItemError{kErrNoInUseFolder, u"No folder could be created for the files in use", true};
  }
  WriteLogLine(ctx_, u" - Done processing this file");
}

void FileInstaller::Copy(const InstallItem& item, const ustring& source, const ustring& target) {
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
    throw ItemError{kErrPathFileAccess, u"The file " + source + u" could not be copied to " + target, false,
                    ctx_.os.system.LastError()};
  }
}

size_t FileInstaller::CopyNew(const InstallItem& item, const ustring& source, Change record) {
  const ustring target = record.path;
  size_t index = s_.Journal.Record(std::move(record));
  try {
    Copy(item, source, target);
  } catch (const ItemError&) {
    // What a failed copy left (a full disk) is no file of anyone's.
    ctx_.os.files.SetAttributes(target, kNormalAttributes);
    ctx_.os.files.DeleteFile(target);
    s_.Journal.RecordAbandoned(index);
    throw;
  }
  return index;
}

void FileInstaller::CopyAndRecord(const InstallItem& item, const ustring& source, const ustring& target,
                                  std::optional<size_t> replacedRecord) {
  if (!replacedRecord) {
    CopyNew(item, source, {ChangeKind::InstalledFile, target});
    return;
  }
  Copy(item, source, target);
  s_.Journal.RecordListed(*replacedRecord);
}

void FileInstaller::AddFont(const ustring& target, bool single) {
  FontInstallOutcome font = InstallFont(ctx_, target, NameOf(target));
  if (font.result > 0)
    WriteLogLine(ctx_, single ? u" - Font was seemingly successfully added/registered."
                              : u" - Font was seemingly successfully added.");
  else if (font.result == kFontAlreadyInstalled)
    WriteLogLine(ctx_, u" - Note: Font was already seemingly installed in the system font table, so install was "
                       u"not attempted.");
  else
    WriteLogLine(ctx_, single ? u" - Warning: Font was seemingly NOT added/registered."
                              : u" - Warning: Font was seemingly NOT added.");
  // Whatever went into the font table or the Fonts key is the run's to undo.
  if (font.result > 0 || !font.entries.empty()) {
    Change change{ChangeKind::FontAdded, target};
    change.text = font.faceName;
    change.forUninstall = false;
    s_.Journal.Record(std::move(change));
  }
  // The uninstaller takes the Fonts key entries away again.
  for (const FontRegistryEntry& entry : font.entries) {
    Change value{ChangeKind::RegistryUndo, u""};
    value.text = entry.uninstallStatement;
    value.is64Bit = s_.Is64BitOs;
    s_.Journal.Record(std::move(value));
  }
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
  std::optional<size_t> replaced;
  uint32_t oldAttributes = 0;
  try {
    if (exists && item.OverwriteMode == 1) {
      WriteLogLine(ctx_, u" - The file already exists but this is either a patch install or overwriting has "
                         u"otherwise been enabled or allowed");
      replaced = BackUpForReplacement(item.TargetPath, &oldAttributes);
    } else if (exists) {
      RemoveForReplacement(item.TargetPath);
    }
  } catch (const FileInUse& inUse) {
    return ReplaceAtRestart(item.SourcePath, item.TargetPath, inUse);
  }
  WriteLogLine(ctx_, u" - Copying file");
  CopyAndRecord(item, item.SourcePath, item.TargetPath, replaced);
  WriteLogLine(ctx_, u" - File copied successfully");
  if (replaced && s_.DefinedInstallType == u"Patch")
    MatchReplacedAttributes(item, item.TargetPath, oldAttributes, false);
  if (fontsMode_) AddFont(item.TargetPath, true);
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
      LetWindowsRespond();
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
    DllHandling dll = PlanDll(s_, item.RegisterMode, baseInside);
    if (FileExistsU(ctx_, target)) {
      WriteLogLine(ctx_, u" - File " + source +
                             u" is a DLL/OCX that's not going to system folder and it already exists in the target");
      return InstallByVersion(item, {Versioned::DllOfMany, source, target, dll, !dll.inside});
    }
    WriteLogLine(ctx_, u" - Copy file: " + source + u"<TO>" + target + u" (DLL/OCX file)");
    InstallNewDll(item, source, target, dll, false);
    return;
  }
  bool patch = s_.DefinedInstallType == u"Patch";
  std::optional<size_t> replaced;
  uint32_t oldAttributes = 0;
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
    try {
      replaced = BackUpForReplacement(target, &oldAttributes);
    } catch (const FileInUse& inUse) {
      return ReplaceAtRestart(source, target, inUse);
    }
  }
  WriteLogLine(ctx_, (patch ? u" - Patch Copy file: " : u" - Copy file: ") + source + u"<TO>" + target);
  CopyAndRecord(item, source, target, replaced);
  if (replaced && patch) MatchReplacedAttributes(item, target, oldAttributes, true);
  if (fontsMode_) AddFont(target, false);
}

void FileInstaller::InstallUninstaller(const InstallItem& item) {
  WriteLogLine(ctx_, u" - This is the uninstall file");
  WriteLogLine(ctx_, u" - Check to see if uninstall file already exists");
  if (FileExistsU(ctx_, item.TargetPath)) {
    WriteLogLine(ctx_, u" - Uninstall file already exists");
    CopyNewerUninstaller(item);
  } else {
    WriteLogLine(ctx_, u" - Uninstall file does not already exist");
    WriteLogLine(ctx_, u" - Copy the source Uninstall file to the target");
    CopyRequest request{item.SourcePath, item.TargetPath};
    Change change{ChangeKind::InstalledFile, item.TargetPath};
    change.forUninstall = false;  // the uninstall data names the uninstaller itself
    size_t record = s_.Journal.Record(std::move(change));
    bool copied = false;
    try {
      copied = BestFileCopy(ctx_, request);
    } catch (const FileError&) {
    }
    if (!copied) {
      WriteLogLine(ctx_, u" - Warning: File was not copied successfully.");
      ctx_.os.files.DeleteFile(item.TargetPath);
      s_.Journal.RecordAbandoned(record);
    }
  }
  uint32_t copyError = ctx_.os.system.LastError();
  ctx_.os.dialogs.ProcessPendingMessages();
  if (!FileExistsU(ctx_, item.TargetPath)) {
    CloseBackups(false);
    RefuseMissingUninstaller(ctx_, item.TargetPath, copyError);
  }
  WriteLogLine(ctx_, u" - Uninstall file processed successfully");
  WriteLogLine(ctx_, u" - Removing source uninstall file");
  ctx_.os.files.DeleteFile(item.SourcePath);
}

// An uninstaller already in the folder (of another product, or an earlier
// installation) gives way only to a newer one; it serves every product
// that names it.
void FileInstaller::CopyNewerUninstaller(const InstallItem& item) {
  WriteLogLine(ctx_, u" - Getting version info of the SOURCE Uninstall file");
  FileVersionInfo source = GetFileVersion(ctx_, item.SourcePath);
  if (!source.found) return;
  WriteLogLine(ctx_, u" - Source version: " + source.Text());
  WriteLogLine(ctx_, u" - Getting version info of the already existing Uninstall file");
  FileVersionInfo target = GetFileVersion(ctx_, item.TargetPath);
  if (!target.found) return;
  WriteLogLine(ctx_, u" - Target version: " + target.Text());
  int comparison = CompareVersions(ctx_, source.Text(), target.Text(), false).result;
  if (comparison == kVersionSame) return WriteLogLine(ctx_, u" - They are the same versions - don't copy this file");
  if (comparison != kVersionSourceNewer)
    return WriteLogLine(ctx_, u" - The source is older than the already existing file - don't copy");
  WriteLogLine(ctx_, u" - The source Uninstall file is a greater version than the already existing one");
  WriteLogLine(ctx_, u" - Set file attributes of already existing Uninstall file to normal");
  ctx_.os.files.SetAttributes(item.TargetPath, kNormalAttributes);
  WriteLogLine(ctx_, u" - Delete the already existing Uninstall file");
  ctx_.os.files.DeleteFile(item.TargetPath);
  ctx_.os.dialogs.ProcessPendingMessages();
  WriteLogLine(ctx_, u" - Copy the source Uninstall file to the target");
  CopyRequest request{item.SourcePath, item.TargetPath};
  bool copied = false;
  try {
    copied = BestFileCopy(ctx_, request);
  } catch (const FileError&) {
  }
  if (!copied) WriteLogLine(ctx_, u" - Warning: File was not copied successfully.");
}

void FileInstaller::FailFatally(const ItemError& error, const InstallItem* item) {
  CloseBackups(false);
  WriteCriticalErrorBlock(ctx_, error.number, error.description);
  // The silent error file says which file failed and why, in the system's
  // words where Windows gave a reason.
  Refusal refusal = MakeRefusal(LangText(s_, 37), u"An error occurred while trying to install.", 3);
  ustring reason = error.windowsError ? ctx_.os.system.ErrorText(error.windowsError) : FileErrorMeaning(error.number);
  refusal.detail = (item ? item->SourcePath + u" <TO> " + item->TargetPath + u"\r\n" : u"") + u"Error " +
                   ToText(error.number) + u": " + error.description + (reason.empty() ? u"" : u"\r\n" + reason);
  Refuse(std::move(refusal));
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

void RefuseMissingUninstaller(SetupContext& ctx, const ustring& path, uint32_t windowsError) {
  ustring reason = windowsError ? ctx.os.system.ErrorText(windowsError) : ustring();
  ustring text = u"ERROR: The uninstaller could not be written to " + path + u" and the install cannot continue." +
                 (reason.empty() ? u"" : u" " + reason);
  WriteLogLine(ctx, u" - " + text);
  Refusal refusal = MakeRefusal(text + u" When you click OK, Setup will end.", text, 28);
  refusal.detail.clear();
  Refuse(std::move(refusal));
}

}  // namespace qel

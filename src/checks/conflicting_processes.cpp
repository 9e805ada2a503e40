#include "checks/conflicting_processes.h"

#include "common/paths.h"
#include "core/log_writer.h"
#include "core/refusal.h"
#include "i18n/language.h"
#include "install/files/folder_scan.h"
#include "install/files/path_queries.h"
#include "install/patch/patched_uninstall_data.h"
#include "install/upgrade/earlier_version_removal.h"

namespace qel {

namespace {

constexpr size_t kRegistrationBatch = 1000;
constexpr size_t kScanMaximumFiles = 100000, kScanMaximumFolders = 40000;
constexpr uint32_t kMoreData = 234, kRebootRequired = 350;
constexpr int kQuestionText = 83, kAdviceText = 84, kAskText = 85;
constexpr char16_t kDebugPrivilege[] = u"SeDebugPrivilege";
constexpr char16_t kInterfering[] = u" - Interferring Process: ";

constexpr char16_t kNotEndedMessage[] =
    u"One or more of the processes that needed to be closed for install to be successful, couldn't be ended. It is "
    u"recommended that you manually close all of your non-Setup-related open programs before clicking OK.";
constexpr char16_t kNotEndedSilent[] =
    u"One or more of your open processes needed to be closed for install to be successful, but couldn't be "
    u"automatically ended.";
constexpr char16_t kSameFolderMessage[] =
    u"Because of the nature of this upgrade, since you chose not to end the interferring processes, the upgrade "
    u"cannot continue.  You should manually close all open programs and then try again.";

bool ContainsExe(const ustring& path) { return ContainsNoCase(path, u".EXE"); }

// 64-bit Windows XP and Server 2003: a 32-bit listing of 64-bit processes
// gives bare executable names, so programs are matched by name as well.
bool NamesOnlyListing(const SetupState& s) { return s.Is64BitOs && s.OsMajor == 5 && s.OsMinor > 0; }

ustring ReplaceFirstNoCase(const ustring& text, const ustring& what, const ustring& with) {
  size_t at = FindNoCase(text, what);
  if (what.empty() || at == ustring::npos) return text;
  return text.substr(0, at) + with + text.substr(at + what.size());
}

// The folder a pattern item's files go into: a target ending in the pattern
// loses it; a target that names a folder (upgrade items may) stays.
ustring PatternTargetFolder(const ustring& target) {
  return NameOf(target).find(u"*.") != ustring::npos ? FolderOf(target) : target;
}

// One run of the check: the process list, the kill list, the Restart
// Manager session and what the user is shown.
class ConflictCheck {
 public:
  explicit ConflictCheck(UiContext& ctx) : ctx_(ctx), s_(ctx.state) {}
  bool Run();

 private:
  // ---- listing and matching
  bool ListProcesses();
  void LogListing(const char16_t* begin, const char16_t* end);
  bool MatchExact(const ustring& path);
  void MatchInFolder(const ustring& folder);
  void CheckProgramsInFolder(const ustring& folder, bool inInstallFolder);
  bool AddToKillList(size_t process, bool evenTwice = false);
  void ReportConflict(const ustring& path, bool inInstallFolder);
  void ReportAddedSince(size_t killCountBefore, bool inInstallFolder);
  std::vector<ustring> FilesIn(const ustring& folder, const ustring& pattern, bool recurse);

  // ---- the files about to be written
  void CheckItem(ustring source, ustring target, bool keywordTargets);
  void CheckInstallItems();
  void CheckUpgradeItems();
  void CheckUpdateCloseProcess();
  void CheckInstallFolder();
  void CheckEarlierVersionFolder();

  // ---- Restart Manager
  bool RmBegin();
  void Register(const ustring& path);
  bool RmAddFiles();
  void HandOverBatch();
  int RmQueryAffected();
  void RmLogAffected();
  int RmShutdownAll(bool force);
  void RmFinish();
  void QueryRestartManager();

  // ---- closing
  bool Ask();
  bool CloseProcesses();
  bool KillListedProcesses();
  bool AfterDeclining();
  void WaitServingWindows(uint32_t milliseconds);

  UiContext& ctx_;
  SetupState& s_;
  std::vector<RunningProcess> running_;
  std::vector<ConflictingProcess> kills_;
  ustring display_;
  bool inFolderConflict_ = false;
  bool rmActive_ = false;
  bool rmSession_ = false;
  uint32_t rmHandle_ = 0;
  ustring rmKey_;
  std::vector<ustring> batch_;
  std::vector<RestartManagerApp> rmAffected_;
  ustring rmRebootReasons_;
};

// ---- Listing and matching ----------------------------------------------------

bool ConflictCheck::ListProcesses() {
  running_.clear();
  if (s_.OsPlatformId != 2) return false;
  Accounts& accounts = ctx_.os.accounts;
  // Windows NT 4 lists without the privilege; later systems need it to see
  // other users' processes.
  bool privileged = s_.OsMajor != 4;
  if (privileged) accounts.EnablePrivilege(kDebugPrivilege);
  // 64-bit Windows from XP on: the snapshot, which sees 64-bit processes too.
  bool snapshot = s_.Is64BitOs && (s_.OsMajor > 5 || (s_.OsMajor == 5 && s_.OsMinor > 0));
  running_ = ctx_.os.processes.ListProcesses(snapshot ? ProcessListing::SnapshotPaths
                                                      : ProcessListing::StatusFunctions);
  if (privileged) accounts.DisablePrivilege(kDebugPrivilege);
  return !running_.empty();
}

void ConflictCheck::LogListing(const char16_t* begin, const char16_t* end) {
  WriteLogLine(ctx_, begin);
  for (const RunningProcess& process : running_)
    WriteLogLine(ctx_, u" - " + process.image + u"    ProcID:" + ToText(process.id));
  WriteLogLine(ctx_, end);
}

bool ConflictCheck::AddToKillList(size_t process, bool evenTwice) {
  const RunningProcess& p = running_[process];
  if (!evenTwice)
    for (const ConflictingProcess& listed : kills_)
      if (listed.id == p.id) return false;
  kills_.push_back({p.id, p.image});
  return true;
}

bool ConflictCheck::MatchExact(const ustring& path) {
  bool grew = false;
  for (size_t i : MatchingProcesses(running_, path, MatchKind::Exact, NamesOnlyListing(s_)))
    grew = AddToKillList(i) || grew;
  return grew;
}

void ConflictCheck::MatchInFolder(const ustring& folder) {
  for (size_t i : MatchingProcesses(running_, folder, MatchKind::InFolder, false)) AddToKillList(i);
}

void ConflictCheck::ReportConflict(const ustring& path, bool inInstallFolder) {
  WriteLogLine(ctx_, kInterfering + path);
  display_ += path + u"\r\n";
  if (inInstallFolder) inFolderConflict_ = true;
}

void ConflictCheck::ReportAddedSince(size_t killCountBefore, bool inInstallFolder) {
  for (size_t i = killCountBefore; i < kills_.size(); ++i) ReportConflict(kills_[i].image, inInstallFolder);
}

std::vector<ustring> ConflictCheck::FilesIn(const ustring& folder, const ustring& pattern, bool recurse) {
  ScanRequest request{RemoveTrailingBackslash(folder), pattern, kScanFiles};
  request.recurse = recurse;
  request.maximumFiles = kScanMaximumFiles;
  request.maximumFolders = kScanMaximumFolders;
  return ScanFolder(ctx_, request).paths;
}

// ---- The files about to be written ---------------------------------------------

void ConflictCheck::CheckItem(ustring source, ustring target, bool keywordTargets) {
  if (target.empty()) return;
  // A 32-bit product's system files go to the 32-bit system folder.
  if (!s_.SystemFolder.empty() && s_.Is64BitOs && !s_.InstallAs64Bit)
    target = ReplaceFirstNoCase(target, s_.SystemFolder, s_.SysWow64Folder);
  if (keywordTargets && ContainsNoCase(target, u"<SYSTEMFOLDER")) {
    target = ReplaceFirstNoCase(target, u"<SYSTEMFOLDER32BIT>", s_.Is64BitOs ? s_.SysWow64Folder : s_.SystemFolder);
    if (s_.Is64BitOs) target = ReplaceFirstNoCase(target, u"<SYSTEMFOLDER64BIT>", s_.SystemFolder);
  }
  const ustring installFolder = s_.InstallFolder;
  auto report = [&](const ustring& path) {
    if (MatchExact(path)) ReportConflict(path, !installFolder.empty() && ContainsNoCase(path, installFolder));
  };
  if (source.find(u"*.") == ustring::npos) {
    Register(target);
    report(target);
    return;
  }
  ustring pattern = NameOf(source);
  ustring sourceFolder = RemoveTrailingBackslash(FolderOf(source));
  ustring targetFolder = RemoveTrailingBackslash(PatternTargetFolder(target));
  size_t recursive = FindNoCase(pattern, u"<RECURSIVE>");
  if (recursive != ustring::npos) pattern.erase(recursive);
  for (const ustring& file : FilesIn(sourceFolder, pattern, recursive != ustring::npos)) {
    ustring candidate = targetFolder + u"\\" + file.substr(sourceFolder.size() + 1);
    if (!FileExistsU(ctx_, candidate)) continue;
    Register(candidate);
    if (ContainsExe(candidate)) report(candidate);
  }
}

void ConflictCheck::CheckInstallItems() {
  WriteLogLine(ctx_, u" - Check to see if any files specified in the target install paths are running");
  for (const InstallItem& item : s_.InstallItems) CheckItem(item.SourcePath, item.TargetPath, true);
}

void ConflictCheck::CheckUpgradeItems() {
  if (!IsUpgradeRun(s_) || s_.UpgradeItems.empty()) return;
  WriteLogLine(ctx_, u" - Check to see if any files specified in the upgradefiles target paths are running");
  for (const UpgradeItem& item : s_.UpgradeItems)
    CheckItem(item.Source + (item.Recursive ? u"<RECURSIVE>" : u""), item.Destination, false);
}

void ConflictCheck::CheckUpdateCloseProcess() {
  const ustring& name = s_.UpdateCloseProcess;
  if (name.empty() || s_.InstallType != u"Patch" || (rmActive_ && !s_.ProcessCloseAll)) return;
  WriteLogEmptyLine(ctx_);
  WriteLogLine(ctx_, u" - Now checking for any instances of: " + name);
  for (size_t i = 0; i < running_.size(); ++i) {
    if (!ContainsNoCase(running_[i].image, name)) continue;
    ReportConflict(running_[i].image, false);
    AddToKillList(i, true);
  }
}

// Programs running in or below a folder; where the listing gives bare
// names, the folder's programs are looked for by name instead.
void ConflictCheck::CheckProgramsInFolder(const ustring& folder, bool inInstallFolder) {
  if (NamesOnlyListing(s_)) {
    WriteLogLine(ctx_, u" - XP x64/2003 x64 special process test code is being used");
    for (const ustring& file : FilesIn(folder, u"*.*", true))
      if (ContainsExe(file) && MatchExact(file)) ReportConflict(file, inInstallFolder);
    return;
  }
  size_t before = kills_.size();
  MatchInFolder(folder);
  ReportAddedSince(before, inInstallFolder);
}

void ConflictCheck::CheckInstallFolder() {
  if (!s_.ProcessCloseAll) return;
  WriteLogLine(ctx_, u" - Check for any running programs in/under the install folder");
  CheckProgramsInFolder(s_.InstallFolder, true);
}

void ConflictCheck::CheckEarlierVersionFolder() {
  bool patchClosingAll = IsPatchRun(s_) && s_.ProcessCloseAll;
  if (!(patchClosingAll || IsUpgradeRun(s_))) return;
  if (EqualsNoCase(RemoveTrailingBackslash(s_.InstallFolder), RemoveTrailingBackslash(s_.FoundVersionFolder))) return;
  WriteLogLine(ctx_, u" - Check if any patch/upgrade path files are currently running processes");
  CheckProgramsInFolder(s_.FoundVersionFolder, false);
  if (rmActive_ && !NamesOnlyListing(s_))
    for (const ustring& file : FilesIn(s_.FoundVersionFolder, u"*.*", false)) Register(file);
}

// ---- Restart Manager -------------------------------------------------------------

bool ConflictCheck::RmBegin() {
  uint32_t handle = 0;
  ustring key;
  if (ctx_.os.processes.RmStartSession(handle, key) != 0) return false;
  rmSession_ = true;
  rmHandle_ = handle;
  rmKey_ = key;
  return true;
}

void ConflictCheck::Register(const ustring& path) {
  if (!rmActive_ || !RegistersWithRestartManager(s_.ProcessCloseMode, path)) return;
  batch_.push_back(path);
  if (batch_.size() >= kRegistrationBatch) HandOverBatch();
}

bool ConflictCheck::RmAddFiles() {
  if (!rmSession_) return false;
  std::vector<ustring> files;
  for (const ustring& file : batch_)
    if (!file.empty()) files.push_back(file);
  return ctx_.os.processes.RmRegisterFiles(rmHandle_, files) == 0;
}

// A registration the Restart Manager refuses ends its part: the own
// matching goes on alone.
void ConflictCheck::HandOverBatch() {
  if (!RmAddFiles()) {
    rmActive_ = false;
    RmFinish();
  }
  batch_.clear();
}

int ConflictCheck::RmQueryAffected() {
  if (!rmSession_) return 0;
  s_.RmAffectedCount = 0;
  rmRebootReasons_.clear();
  rmAffected_.clear();
  Processes& processes = ctx_.os.processes;
  RestartManagerList first = processes.RmGetList(rmHandle_, 0);
  if ((first.error != 0 && first.error != kMoreData) || first.needed == 0) return 0;
  s_.RmAffectedCount = int(first.needed);
  RestartManagerList list = processes.RmGetList(rmHandle_, first.needed);
  if (list.error != 0) return 0;
  rmAffected_ = std::move(list.apps);
  static const std::pair<uint32_t, const char16_t*> kReasons[] = {
      {1, u"Permission Denied/Insufficient user rights."},
      {2, u"One or more processes are running in another session."},
      {4, u"One or more processes are critical processes and cannot be stopped."},
      {8, u"One or more services are critical services and cannot be stopped."},
      {16, u"The current process (self) must be shutdown."},
  };
  for (const auto& [flag, text] : kReasons)
    if (list.rebootReasons & flag) rmRebootReasons_ += text;
  return list.rebootReasons != 0 ? 2 : 1;
}

void ConflictCheck::RmLogAffected() {
  if (s_.RmAffectedCount <= 0) return;
  WriteLogLine(ctx_, u" - Check for any other running processes affected by files to install");
  for (const RestartManagerApp& app : rmAffected_) {
    bool listed = false;
    for (const ConflictingProcess& kill : kills_) listed = listed || kill.id == app.processId;
    if (listed) continue;
    ustring id = ToText(app.processId);
    WriteLogLine(ctx_, kInterfering + app.appName + u" - Process ID: " + id);
    display_ += app.appName + u" (Process ID: " + id + u")\r\n";
  }
}

int ConflictCheck::RmShutdownAll(bool force) {
  if (!rmSession_ || s_.RmAffectedCount == 0) return 0;
  uint32_t result = ctx_.os.processes.RmShutdown(rmHandle_, force);
  return result == 0 ? 1 : result == kRebootRequired ? 2 : 0;
}

void ConflictCheck::RmFinish() {
  if (rmSession_ && ctx_.os.processes.RmEndSession(rmHandle_) == 0) rmSession_ = false;
}

void ConflictCheck::QueryRestartManager() {
  if (!rmActive_) return;
  int found = RmQueryAffected();
  if (found > 0) RmLogAffected();
  if (found == 0) {
    WriteLogEmptyLine(ctx_);
    WriteLogLine(ctx_, u" - Note: No conflicting processes were found via RM.");
  }
  if (found == 2 && !rmRebootReasons_.empty()) {
    WriteLogEmptyLine(ctx_);
    WriteLogLine(ctx_, u" - WARNING: It has been determined that one or more of the processes to be closed cannot be "
                       u"closed now and might require a reboot. The reasons given for this are as follows: " +
                           rmRebootReasons_);
    WriteLogLine(ctx_, u" - RM processing suspended. Will continue with non-RM-process code.");
  }
  if (found == 0 || found == 2 || !UsesRestartManager(s_.ProcessCloseMode, s_.OsMajor)) {
    rmActive_ = false;
    RmFinish();
  }
}

// ---- Closing -------------------------------------------------------------------------

// Nobody is asked in passive and silent runs: the close mode has decided.
bool ConflictCheck::Ask() {
  if (s_.Quiet != QuietMode::Interactive) return true;
  if (ctx_.ui.closeProcess) return ctx_.ui.closeProcess->AskToClose(s_, display_);
  s_.MessageText = LangText(s_, kQuestionText) + u"\r\n\r\n" + display_ + u"\r\n" + LangText(s_, kAdviceText) +
                   u"\r\n\r\n" + LangText(s_, kAskText);
  return ctx_.ui.notice.MsgBoxCustom(s_, NoticeButtons::YesNo) == kAnswerYes;
}

void ConflictCheck::WaitServingWindows(uint32_t milliseconds) {
  constexpr uint32_t kSlice = 100;
  for (uint32_t waited = 0; waited < milliseconds; waited += kSlice) {
    ctx_.os.dialogs.ProcessPendingMessages();
    ctx_.os.system.Pause(kSlice);
  }
}

// Ends each listed process that still runs as the program it was listed
// as: an id Windows has since given to another program is left alone. Every
// process ended, or not, is named in the log.
bool ConflictCheck::KillListedProcesses() {
  if (kills_.empty()) return false;
  ListProcesses();
  Accounts& accounts = ctx_.os.accounts;
  accounts.EnablePrivilege(kDebugPrivilege);
  bool allEnded = true;
  for (const ConflictingProcess& kill : kills_) {
    bool running = false;
    for (const RunningProcess& process : running_)
      running = running || (process.id == kill.id && EqualsNoCase(process.image, kill.image));
    if (!running) continue;
    ustring named = kill.image + u"    ProcID:" + ToText(kill.id);
    if (ctx_.os.processes.TerminateProcessById(kill.id, 0)) {
      WriteLogLine(ctx_, u" - Process ended: " + named);
    } else {
      WriteLogLine(ctx_, u" - Process could not be ended: " + named);
      allEnded = false;
    }
  }
  accounts.DisablePrivilege(kDebugPrivilege);
  return allEnded;
}

bool ConflictCheck::CloseProcesses() {
  WriteLogLine(ctx_, u" - User wants them to end or this is a silent install, so we'll kill the processes");
  bool rmClosedAll = false;
  if (rmActive_) {
    if (s_.ShowProgressBar && ctx_.progress) ctx_.progress->UpdateProgBar(s_);
    WaitServingWindows(300);
    WriteLogLine(ctx_, u" - Attempting to use RM to gracefully (or forcefully if need be) shutdown conflicting "
                       u"processes.");
    rmClosedAll = RmShutdownAll(true) == 1;
    if (rmClosedAll) {
      for (const RestartManagerApp& app : rmAffected_)
        WriteLogLine(ctx_, u" - Closed by the Restart Manager: " + app.appName + u" - Process ID: " +
                               ToText(app.processId));
      WriteLogLine(ctx_, u" - RM shutdown of processes succeeded. Will continue with non-RM-process code.");
    } else {
      WriteLogLine(ctx_, u" - WARNING: RM shutdown of processes seemed to partially or fully fail. Will continue "
                         u"with non-RM-process code.");
    }
    RmFinish();
  }
  if (kills_.empty()) return true;
  WriteLogLine(ctx_, u" - Now attempting non-RM-process stop.");
  if (KillListedProcesses()) {
    WriteLogLine(ctx_, u" - Processes killed successfully - now continuing");
    WaitServingWindows(rmClosedAll && s_.ProcessCloseMode == 1 ? 3000 : 6000);
    return true;
  }
  WriteLogLine(ctx_, u" - One or more processes couldn't be stopped - trying again");
  WriteLogLine(ctx_, u" - Trying again.");
  if (KillListedProcesses()) {
    WriteLogLine(ctx_, u" - Retry seemed to work. Continuing on.");
    return true;
  }
  WriteLogLine(ctx_, u" - Still failed.  Will alert user to close their programs manually, then continue.");
  WriteLogLine(ctx_, u" - Updated list of running processes is below to help in aiding what processes may still be "
                     u"conflicting.");
  LogListing(u" - **BEGIN UPDATED LIST OF RUNNING PROCESSES**", u" - **END UPDATED LIST OF RUNNING PROCESSES**");
  s_.MessageText = kNotEndedMessage;
  if (s_.IsSilent()) {
    if (IsPatchRun(s_)) {
      WriteSilentError(ctx_, kNotEndedSilent, u"");
      return false;
    }
    // Nobody can close them by hand: the log keeps the advice, the run goes on.
    WriteLogLine(ctx_, u" - " + s_.MessageText);
    return true;
  }
  ctx_.ui.notice.MsgBoxCustom(s_, NoticeButtons::Ok);
  return true;
}

bool ConflictCheck::AfterDeclining() {
  if (rmActive_) RmFinish();
  bool sameFolder = EqualsNoCase(RemoveTrailingBackslash(s_.InstallFolder),
                                 RemoveTrailingBackslash(s_.FoundVersionFolder));
  if (inFolderConflict_ && IsUpgradeRun(s_) && sameFolder) {
    WriteLogLine(ctx_, u" - The user doesn't want them to end, but this is an upgrade where the OLD folder and NEW "
                       u"folder are the same and one of the processes is in the folder - cannot continue.");
    s_.MessageText = kSameFolderMessage;
    ctx_.ui.notice.MsgBoxCustom(s_, NoticeButtons::Ok);
    return false;
  }
  WriteLogLine(ctx_, u" - User doesn't want them to end, so we'll leave the processes alone");
  return true;
}

bool ConflictCheck::Run() {
  WriteLogLine(ctx_, u" - Get the running processes");
  WriteLogLine(ctx_, u" - ProcessCloseMode is " + ToText(s_.ProcessCloseMode));
  if (ListProcesses()) {
    LogListing(u" - **BEGIN LISTING RUNNING PROCESSES**", u" - **END LISTING RUNNING PROCESSES**");
    WriteLogEmptyLine(ctx_);
  }
  if (UsesRestartManager(s_.ProcessCloseMode, s_.OsMajor)) rmActive_ = RmBegin();
  CheckInstallItems();
  CheckUpgradeItems();
  CheckUpdateCloseProcess();
  CheckInstallFolder();
  CheckEarlierVersionFolder();
  if (rmActive_ && !batch_.empty()) HandOverBatch();
  batch_.clear();
  QueryRestartManager();

  bool goOn = true;
  if (s_.ProcessCloseMode < 1) {
    WriteLogLine(ctx_, u" - WARNING: Due to developer choice, any conflicting processes as listed above will NOT be "
                       u"closed. This may greatly increase the chance of a reboot being required and/or errors "
                       u"occuring during install.");
  } else if (rmActive_ || !kills_.empty()) {
    WriteLogLine(ctx_, u" - One or more interferring currently running processes found - prompt user to end them");
    goOn = Ask() ? CloseProcesses() : AfterDeclining();
  } else {
    WriteLogLine(ctx_, u" - No problematic currently running processes found.");
  }
  // The session never outlives the check.
  RmFinish();
  if (goOn) WriteLogEmptyLine(ctx_);
  return goOn;
}

}  // namespace

bool IsSetupProgramName(const ustring& upperName) {
  for (const char16_t* own : {u"SETUP.EXE", u"SETUPPROGRAM.EXE", u"ZSET1.EXE", u"ZSET2.EXE",
                              u"PROGRAMUPDATERMAIN.EXE", u"QELINTERNETUPDATERX.EXE"})
    if (upperName == own) return true;
  return false;
}

std::vector<size_t> MatchingProcesses(const std::vector<RunningProcess>& running, const ustring& path,
                                      MatchKind kind, bool namesOnlyListing) {
  std::vector<size_t> found;
  if (path.empty()) return found;
  // A folder matches what lies in it, not a folder whose name merely begins
  // the same ("C:\Prog" is not "C:\Program Files").
  const ustring folder = RemoveTrailingBackslash(path) + u"\\";
  const ustring name = ToUpper(NameOf(path));
  for (size_t i = 0; i < running.size(); ++i) {
    const ustring& image = running[i].image;
    bool match = false;
    if (kind == MatchKind::InFolder) {
      match = ContainsNoCase(image, folder);
    } else if (EqualsNoCase(image, path)) {
      match = true;
    } else if (namesOnlyListing) {
      ustring listedName = ToUpper(Trim(image));
      match = listedName == name && !IsSetupProgramName(listedName);
    }
    if (match) found.push_back(i);
  }
  return found;
}

bool UsesRestartManager(int closeMode, int osMajor) { return (closeMode == 1 || closeMode == 2) && osMajor > 5; }

bool RegistersWithRestartManager(int closeMode, const ustring& path) {
  if (ContainsNoCase(path, u"QELINTERNETUPDATER.EXE")) return false;
  return closeMode == 1 || (closeMode == 2 && !ContainsExe(path));
}

bool CheckConflictingProcesses(UiContext& ctx) { return ConflictCheck(ctx).Run(); }

}  // namespace qel

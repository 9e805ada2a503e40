#pragma once
// The one record of a Setup run. Created by the program's entry, passed to
// every part; nothing in the engine keeps state of its own elsewhere.
// Flags are bool; settings read as numbers keep their number.
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "common/text.h"
#include "core/journal.h"
#include "platform/platform.h"

namespace qel {

enum class QuietMode : int16_t { Interactive = 0, Passive = 1, Silent = 2 };

// UsedInstallMode codes, written to the log and to the uninstall data.
enum UsedInstallModeCode : int16_t {
  kModeNotAllowed = 0,
  kModeAdminForUserUserProfile = 1,
  kModeAdminForUserAdminProfile = 2,
  kModeAdminForUserAllUsersLinks = 3,
  kModeAdmin = 100,
  kModeNonAdmin = 101,
  kModeNonAdminTreated = 102,
};

// UacState is 3 x the UAC setting (0 off, 1 on, 2 unknown) + the elevation
// (0 not elevated, 1 elevated, 2 unknown); both unknown is kUacUnknown.
inline constexpr int16_t kUacUnknown = -1;
inline constexpr int16_t kUacOnNotElevated = 3, kUacOnElevated = 4, kUacOnElevationUnknown = 5;
inline constexpr int16_t kUacSettingUnknownNotElevated = 6;

// NetUserInfoResult before the account's privilege was asked for (the log
// shows the number as it stands).
inline constexpr int32_t kNetUserInfoNotAsked = -991213;

// The install scope: where per-machine or per-user things go.
enum InstallScopeCode : int16_t { kScopeUndecided = 0, kScopeAllUsers = 1, kScopeCurrentUser = 2 };

struct LanguageInfo {
  ustring name, primaryLanguageIds, subLanguageIds, fontName;
  int16_t fontMode = 0;
  int16_t charset = 1;
  int32_t seriesNumber = 0;
};

// One file line of the INSTALL section: a file or file group to install.
// One slot of the file table of the file primitives.
struct FileSlot {
  FileHandle handle = 0;  // 0: the slot is free
  int64_t size = -1;      // bytes at open time, -1 unknown
  int codePage = 0;       // of text read and written through the slot
  bool write = false;     // opened for writing (flushed when closed)
};

// One line of the upgrade section: a file of the earlier installation (or a
// "*." pattern, or a whole folder tree) and where it goes in the new one.
struct UpgradeItem {
  ustring Source, Destination;
  bool Recursive = false;  // the source ended in "<RECURSIVE>": the folder tree below it
  bool Wildcard = false;   // the source's last element is a "*." pattern
  // 0 undecided (saved and put back), 1 left in place by editing the earlier
  // uninstall data, 2 saved and put back, 3 being examined for the former.
  int16_t Mode = 0;
};

struct InstallItem {
  // Setup folder + source text; may end in a wildcard name ("*.") with
  // "<RECURSIVE>" after it.
  ustring SourcePath;
  // Target without its tags; keeps "<PROGRAMFOLDER>" and the other late
  // keywords until the install folder is known.
  ustring TargetPath;
  int16_t SourceErrorMode = 1, TargetErrorMode = 1;  // 0: errors with this file are ignored
  int16_t OverwriteMode = 0;
  int16_t RegisterMode = 0;  // 0 default, 1 none, 2 32-bit, 3 64-bit, 4 register
  int16_t NoUpgrade = 0;
  int16_t Attributes = -1;  // -1 leave as they are; else 1 read-only + 2 hidden, 0 normal
  int16_t AccessBits = 0;   // 0 always; 32 or 64: only with an Access of that bitness
  int DefinitionLine = 0;   // its line in DefinitionLines (1-based), 0 for the uninstaller's slot
};

// A setting value the parser did not take as written: not a number where a
// number is read, not one of the setting's words, or a blank after the colon
// that stays in the value. The packing command warns about each.
struct ValueNote {
  enum class Kind {
    NotAFlag,     // read as a number, 0 = off
    NotANumber,   // read as its leading number, 0 without one
    UnknownWord,  // not one of `choices`: `takenAs` instead
    BlankKept,    // the blank after the colon stays in the text
  };
  Kind kind;
  int line = 0;     // in DefinitionLines, 1-based
  ustring key;      // "DESKTOPCHECKVALUE:"
  ustring written;  // the value as written
  ustring takenAs;  // what Setup uses
  ustring choices;  // UnknownWord: the values the setting knows
};

// One line of the RUNPROGRAMS section: a program run near the end of the
// installation.
struct RunProgramItem {
  // Program, optionally with its arguments; the full command once resolved
  // against the Setup folder.
  ustring Command;
  bool Wait = true;            // false with "<NOWAIT>"
  bool RunAsNonAdmin = false;  // "<NARUNASNA>": as the logged-on user when installing on that user's behalf
};

// One FILETYPEASSOCIATE: line: files of the extension open with the command.
struct FileTypeAssociation {
  ustring extension;  // with its ".", and " <DISABLEDBYUSER>" once the user unticked it
  ustring command, icon;
  bool askUser = false;  // "<USERCHOICE>": a box on the wizard's settings screen
};

// One line of the LINKS section: a shortcut (.lnk) or web link (.url).
struct LinkItem {
  // A file path, "<UNINSTALLPROGRAM>" or a web address.
  ustring Target;
  // A location keyword (DESKTOPUSER, PROGRAMSALL, ...) followed by a
  // subfolder, or a folder path.
  ustring Location;
  ustring Name;
  ustring Arguments;
  // "<ICON>" file and index as written; without "<ICON>" a shortcut shows
  // its target's first icon and a web link none.
  bool HasIcon = false;
  ustring IconFile, IconIndex;
  int16_t WindowState = 5;  // 3 maximized, 5 normal, 7 minimized
  bool NoConsent = false;   // "<NOUAC>"
};

// One ACLITEM block of the MISCELLANEOUS section: a change of a file's,
// folder's or registry key's permissions made through the ACL tool.
struct AclItem {
  ustring ObjectType;  // FILE/FOLDER, FILE, FOLDER, REGISTRY, REG or CUSTOM, as written
  // UNINSTALL: the change is handed to the uninstaller; anything else: made
  // now. RESTORE once the change was made with the earlier permissions saved.
  ustring When;
  ustring Trustee, Mode, Permission;
  ustring ObjectPath;  // without a final backslash
  // CUSTOM: the author's complete tool command; UNINSTALL: the command the
  // uninstaller runs.
  ustring CustomLine;
};

// One MODIFYRIGHTS line: a user right or privilege added to or removed from
// an account in the local security policy.
struct ModifyRightsItem {
  ustring Account;
  bool Add = true;
  ustring Right;
  bool NoUninstall = false;  // the change is not undone at uninstallation
};

// One TASKSCHEDULERITEM block of the MISCELLANEOUS section: a scheduled
// task created, deleted or run by the installation, or handed on to the
// uninstaller (the UNINSTALL kinds).
struct TaskSchedulerItem {
  // The text after "TASKSCHEDULERITEM:" as written; "CREATE" (also when
  // empty), "DELETE", "RUN", "UNINSTALLCREATE", "UNINSTALLDELETE" or
  // "UNINSTALLRUN" in any case.
  ustring Kind;
  // The block's lines, each trimmed and preceded by CR LF.
  ustring Text;
  int16_t AppliesTo = 0;  // 0 every install, 1 only as administrator, 2 only as a standard user
  // An administrator installing for a standard user: 1 works under the
  // administrator's identity, 0 and 2 under the user's.
  int16_t NaDoWhere = 0;
  bool Created = false;  // the task was created, deleted or run
  int DefinitionLine = 0;  // the opening line (1-based)
  // The "<NOUAC>" links (indexes into Links) whose program the task starts.
  std::vector<size_t> LinkIndexes;
};

struct SetupState {
  // ---- Invocation and run mode
  ustring CommandLine;
  QuietMode Quiet = QuietMode::Interactive;
  int32_t ExitCode = 0;
  ustring MessageText;
  // Warnings a step raised that do not stop Setup; the startup shows them
  // (outside silent runs) once the step is done.
  std::vector<ustring> PendingNotices;
  ustring SetupFolder, SetupFolderTrimmed;
  ustring OwnExeFolder, OwnExeName;
  ustring DefinitionRedirectFolder;
  bool RunningFromTempFolder = false;
  // Setup carries its definition (a packed Setup): files beside it that could
  // replace what it carries are ignored.
  bool CarriesDefinition = false;
  // Decisions taken before the install log exists, for its header.
  std::vector<ustring> StartupNotes;
  int OwnVersionMajor = 0, OwnVersionMinor = 0, OwnVersionRevision = 0;
  ustring RuntimeVersionText;
  ustring LangForceName;
  bool RestartRequired = false;
  // The next notice offers to restart Windows (check box "do not restart now").
  bool RestartOffer = false;
  int16_t AudioState = 0;  // 0 none, 1 playing, 2 start after the initial load
  bool AnimationOff = true, AnimationUnavailable = false;
  ustring ApplicationTitle = u"Setup";
  bool CdFlagPresent = false;  // installed files lose their read-only attribute

  // ---- Windows
  int OsMajor = 0, OsMinor = 0, OsBuild = 0;
  ustring ServicePackText, OsName;
  int OsPlatformId = 2;
  bool IsNtPlatform = true, Is64BitOs = false;
  int ServicePackMajor = 0, ServicePackMinor = 0, OsSuiteMask = 0, OsProductType = 1;
  static constexpr int NewestOsMajor = 11, NewestOsMinor = 9;
  bool ThemeActive = false;
  int16_t DepState = 2;  // 0 off or opt-in, 1 always on or opt-out, 2 unknown
  int DepPolicy = -1;    // the system DEP policy as Windows reports it, -1 unknown
  int16_t UacState = kUacUnknown;
  // 64-bit file-system redirection is switched off (system-folder paths reach
  // the 64-bit system folder) until it is reverted.
  bool FsRedirectionOff = false;

  // ---- Accounts and install mode
  bool IsAdmin = false;
  int16_t InstallScope = kScopeUndecided;
  ustring ProcessUserAccount, LoggedOnUser;
  int16_t LoggedOnUserPrivilege = 2;  // 0 standard, 1 administrator, 2 unknown
  int32_t NetUserInfoResult = kNetUserInfoNotAsked;
  bool ImpersonateUser = false, ImpersonationActive = false;
  bool UserTokenReady = false, UserTokenRevertFailed = false;
  ustring UserTempFolder;
  bool AdminTreatedAsNonAdmin = false;
  int16_t AllowNonAdminDefined = 0;
  int16_t UsedInstallMode = kModeNotAllowed;
  bool OnBehalfOfStandardUser = false;
  // An administrator acting for a standard user with ADMINBYNONADMIN:3: all
  // shortcuts are made for all users.
  bool AllUsersShortcutsForUser = false;
  // The mode settings as the decision left them; restored after the second
  // parse of the definition.
  int16_t DecidedAllowNonAdmin = 0, DecidedAdminByNonAdmin = 1;
  bool DecidedTreatAdminAsNonAdmin = false;

  // ---- Registry view
  uint32_t RegistryWriteAccess = 0x3F, RegistryReadAccess = 0x20019;
  int RegistryBitness = 32;
  RootKey ScopeRootKey = RootKey::LocalMachine;

  // ---- Install type
  ustring DefinedInstallType = u"Application", InstallType = u"Application";
  // The earlier installation an upgrade or patch works on, chosen at
  // startup: its display name and program folder (both empty when none was
  // chosen), and what its removal or patching needs.
  ustring FoundVersionText, FoundVersionFolder;
  ustring FoundUninstallCommand, FoundQuietUninstallCommand;
  ustring FoundUninstallFilePath, FoundUninstallerPath;
  RootKey FoundRootKey = RootKey::LocalMachine;
  // Its installed-programs entry: the key below ...\Uninstall and the view.
  ustring FoundEntryKeyName;
  RegistryView FoundEntryView = RegistryView::Bits32;
  int FoundUninstallFileCodePage = 0;
  // Read from its uninstall definition file: its NAME:, whether it created
  // its program folder (REMPROGFOLDER:1), its ACCESSOFFICEFIRSTRUNADDED:.
  ustring FoundProgramName;
  bool FoundCreatedProgramFolder = false;
  ustring FoundAccessOfficeFirstRunAdded;
  // The external upgrade program ("<RUN>") of the UPGRADETHIS: or
  // PATCHTHIS: name that matched; empty when none.
  ustring FoundUpgradeProgram;
  // Applications the Restart Manager listed as using files of the install
  // (0 when it was not used); each one lengthens the wait for the earlier
  // version's uninstaller.
  int RmAffectedCount = 0;

  // ---- Folders
  ustring TempFolder, DesignatedTempFolder, WindowsFolder, SystemFolder, SysWow64Folder, FontsFolder;
  ustring CommonAppDataFolder, LocalAppDataFolder, ProgramFilesFolder, CommonFilesFolder, UserBaseFolder;
  bool UsesSystemFolders = false;
  // Setup's own folder in the temp folder (core/own_folders.h), removed with
  // its content when Setup ends; empty until made.
  ustring CleanupFolderAtExit;
  bool OwnTempFolderFailed = false;
  // The Access program folder and its bitness ("32", "64" or empty) once found.
  ustring AccessFolder, AccessBitness;
  ustring BaseFolder, ProgramFolder, InstallFolder;

  // ---- Definition
  std::vector<ustring> DefinitionLines;  // 0-based here; line n of the file is [n-1]
  int DefinitionEncoding = 0;
  int DefaultTextCodePage = 0;
  std::vector<ustring> UpgradeFilesLines;
  // The upgrade lines as items (install/upgrade/upgrade_items.h), and the
  // folder their files are saved in while the earlier version goes: Setup's
  // own, under a random name, empty until made.
  std::vector<UpgradeItem> UpgradeItems;
  ustring UpgradeStagingFolder;
  // The earlier uninstall definition files that could remove kept files
  // (install/upgrade/qelun_method.h), in order: file n (from 1) has its
  // edited copy "qelun-aff-<n>.dat" in Setup's own temp folder when it
  // needs one.
  std::vector<ustring> QelunAffectedFiles;
  ustring UninstallerFileName, CompactProgramName;
  bool DropUpgradeFolderLines = false;
  // Line of the definition file each kept line came from (after the
  // IFCONDITION: filter the two differ), and the line the parser is reading
  // (1-based index into DefinitionLines, 0 outside a walk): the packing
  // command names them in its messages.
  std::vector<int> DefinitionLineNumbers;
  int ParsingLine = 0;
  // Values the parse passes read other than written, by line and key.
  std::map<std::pair<int, ustring>, ValueNote> ValueNotes;
  // Lines of the UPGRADEFILES section: all are counted, the first 999 kept;
  // -1 when the definition has no such section.
  int UpgradeFilesLineCount = -1;
  // Section bounds: the line numbers (1-based) of the start and end markers,
  // 0 when absent. The message blocks start at their key line.
  int ProgramInfoStart = 0, ProgramInfoEnd = 0, InstallStart = 0, InstallEnd = 0;
  int PrerequisitesStart = 0, PrerequisitesEnd = 0, GuiStart = 0, GuiEnd = 0;
  int MiscellaneousStart = 0, MiscellaneousEnd = 0, UpgradeFilesStart = 0, UpgradeFilesEnd = 0;
  int LinksStart = 0, LinksEnd = 0, RegistryStart = 0, RegistryEnd = 0;
  int UninstallFilesStart = 0, UninstallFilesEnd = 0, UninstallRegistryStart = 0, UninstallRegistryEnd = 0;
  int RunProgramsStart = 0, RunProgramsEnd = 0, UninstallRunProgramsStart = 0, UninstallRunProgramsEnd = 0;
  int DisclaimerStart = 0, DisclaimerEnd = 0, PublisherInfoStart = 0, PublisherInfoEnd = 0;
  int DistributionStart = 0, DistributionEnd = 0;
  int StartupMessageStart = 0, StartupMessageEnd = 0;
  int FolderChangeMessageStart = 0, FolderChangeMessageEnd = 0;
  int SuccessEndMessageStart = 0, SuccessEndMessageEnd = 0;

  // ---- Settings of the definition used during startup (others are added
  // with the parts that execute them)
  ustring ProgramName, ProgramVersion, InitialFolder, InitialBasePath;
  bool InstallAs64Bit = false, ProcessRegistryAs64Bit = false;
  bool BypassAdminCheck = false;
  int16_t AllowNonAdmin = 0;
  int16_t AdminByNonAdmin = 1, AdminByNonAdminBackup = 3;
  bool TreatAdminAsNonAdmin = false;
  bool NaBypassChecks = false, FontNonAdmin = false;
  ustring NoInstallOs;
  bool NoLimitOs = false;
  // Hardware requirements (RAM:, HD: and CPU: keep the author's upper-cased
  // text, number and unit; empty or 0 means none).
  ustring RequiredRam, RequiredDiskSpace, RequiredCpuSpeed;
  bool CpuSpeedAllCores = false;  // CPUALL: compares the total of all cores
  int RequiredCpuCount = 0;
  int RequiredScreenWidth = 0, RequiredScreenHeight = 0, RequiredColorBits = 0;
  ustring GuiType = u"AUTO";
  ustring UseLanguage;
  ustring OsDiag;
  bool ShowWelcome = false, WelcomeVersion = false, ShowLinkChangeOption = false;
  bool AudioPlay = false;
  ustring StartupMessage;
  bool InstallIu = true;

  // ---- Further settings of the definition, by section. Each pass of the
  // settings parser resets the ones its key table marks "each pass"; the
  // others keep the value the first pass read.
  // PROGRAMINFO
  int16_t UninstallSupport = 1;  // 1: the uninstaller is installed
  ustring PatchInfo;
  // PATCHTHIS: and UPGRADETHIS: names in line order (at most 149), with the
  // program each UPGRADETHIS: names after "<RUN>" (empty for PATCHTHIS:).
  std::vector<ustring> UpgradeThisNames, UpgradeThisRunPaths;
  bool PatchNoUninstallLink = false, UpgradeForceCopy = false;
  bool UpgradeLeaveOld = false, UpgradeLeaveOldRegistry = false, UpgradeRemoveOfb = true;
  int16_t UpgradeFolderMode = 1;  // 1 to 3
  bool Patch5xFormatFlag = true;  // a patch takes its program name from VERSION:
  bool LongPathInstall = false, AllowMultipleVersions = false, ProgramFolderOverwrite = true;
  // PREREQUISITES
  bool RequiresElevatedAdmin = false;
  ustring ProvidedUrlMain, ProvidedUrlAccess, ProvidedUrlWebRoot, ProvidedUrlAccessWebRoot;
  // Start and end line of each CUSTOMPREREQUISITE: block, read by the
  // prerequisite checks.
  std::vector<std::pair<int, int>> CustomPrerequisiteBlocks;
  // GUI
  bool ShowAboutButton = false;
  bool ProgramsCheckVisible = false, ProgramsCheckValue = true;
  bool DesktopCheckVisible = true, DesktopCheckValue = true;
  bool StartMenuCheckVisible = false, StartMenuCheckValue = true;
  int16_t HiResolutionScale = 1, DisplayVersion = 1;
  bool ShowProgressBar = true, ForceOldProgressBar = false, ShowTaskProgressBar = true;
  ustring FolderChangeMessage, SuccessEndMessage;
  // MISCELLANEOUS
  bool AudioLoop = false;
  ustring OpenProgram, OpenReadme;
  bool OpenProgramChecked = true, OpenReadmeChecked = true;
  ustring OpenUrlInstall;
  int16_t OpenUrlInstallOneIn = 0;  // "<RANDOM>" n: the address is opened for one install in n
  ustring OpenUrlUninstall, SetInstalledPatch, SetInstalledPatchIfExist;
  bool ShowSuccessful = true;
  bool LinkUacAdmin = false;
  int16_t LinkUacMethod = 0;
  bool NaNoUpgradeAdmin = false;
  bool AlwaysRegisterOff = false;  // ALWAYSREGISTER:0
  ustring AccessTl;
  bool AccessOfficeFirstRun = true, AccessOfficeFirstRunOnUpg = true;
  // FILETYPEASSOCIATE: lines, in definition order; FileTypeChoicePresent
  // when one of them asks the user (the wizard's settings screen).
  std::vector<FileTypeAssociation> FileTypeAssociations;
  bool FileTypeChoicePresent = false;
  // The Office versions given first-run values, each followed by ",".
  ustring OfficeFirstRunAdded;
  bool NoWriteQelFiles = false;
  int32_t AutoKeepExtraFiles = 0;
  int16_t AllowInstallFileMoves = 30;
  bool InstDiagSysFile = false;  // INSTDIAG: holds "SYSFILE"
  ustring UninstDiag;
  bool ForceShellUpdate = true;
  bool DisableQelProg = false, DisableQelProgB = false, PNoRand = false, OverrideOperation = false;
  ustring ArpIcon, UpdateCloseProcess;
  bool ProcessCloseAll = false;
  int16_t ProcessCloseMode = 1;
  int16_t UninstallShellRefresh = 0;
  bool NoVirtualStoreProcess = false, NoSystemRestore = false;
  bool InstallIntermediary = false;
  bool AclNoAutoRestore = false, AclShowError = true, AclForce64Use = false, AclForce32Use = false;
  // The ACLITEM blocks and MODIFYRIGHTS lines, in definition order.
  std::vector<AclItem> AclItems;
  std::vector<ModifyRightsItem> ModifyRightsItems;
  // DISCLAIMER (read in the second pass)
  ustring DisclaimerText, DisclaimerFile;
  int16_t DisclaimerType = -1, DisclaimerTextType = 0;
  // PUBLISHERINFO and DISTRIBUTION, for the installed-programs entry
  ustring Publisher, PublisherUrl, SupportUrl, CompanyName, DistributionComments;
  // The file lines of the INSTALL section. UninstallerItemIndex is 1 when
  // the first item is reserved for the uninstaller, else 0 (1-based, as the
  // uninstall data counts items).
  std::vector<InstallItem> InstallItems;
  int UninstallerItemIndex = 0;
  // Keys of the registry statements, read by the feasibility test of a
  // current-user install.
  std::vector<ustring> RegistryStatementKeys;
  // The REGISTRY section's statements, each from its keyword on.
  std::vector<ustring> RegistryLines;
  // The LINKS section, in line order.
  std::vector<LinkItem> Links;
  // The TASKSCHEDULERITEM blocks in definition order.
  std::vector<TaskSchedulerItem> TaskSchedulerItems;
  // "ALL" or "USER" when the links use those location keywords ("USER"
  // when both), for the wizard's link-scope box; "" otherwise.
  ustring LinkScope;

  // ---- Language
  std::array<ustring, 201> LangText{};
  ustring LanguageName = u"ENGLISH";
  bool LanguageIsEnglish = true;
  int16_t LanguageFontMode = 0, LanguageCharset = 1;
  ustring LanguageFont, LanguageFallbackFont;
  int32_t LanguageSeries = 1000;
  std::vector<LanguageInfo> Languages;

  // ---- Log
  ustring LogFileName, LogFilePath;
  // "/LOG=": a copy of the install log is written there whatever becomes of
  // the log itself; empty when not asked for.
  ustring RequestedLogPath;
  std::vector<uint8_t> LogKeptForCopy;  // the text of a log deleted before the end
  bool LogOpen = false;
  ustring LogBuffer;  // lines not yet written to the file
  int LogCodePage = 0;
  bool AuthoringToolKeyPresent = false;
  bool KeepLogFile = true, ShowLogAtEnd = false;

  // ---- Computer measurements for the log and the requirements (texts as
  // the log shows them; empty when not measured)
  int ScreenWidth = 0, ScreenHeight = 0, ColorBits = 0;
  int CpuCount = 0;
  ustring CpuSpeedFirstText, CpuSpeedAllText;
  ustring DiskTotalText, DiskFreeText, MemoryTotalText, MemoryFreeText;
  // Result texts of the custom prerequisite checks, for the log header.
  std::vector<ustring> PrerequisiteResultTexts;
  bool HasCustomPrerequisites = false;

  // ---- Wizard look (recorded in the log)
  bool Wizard4Style = false, Wizard5Style = false, Wizard6Style = false;
  ustring WizardLeftImage, WizardSmallImage;

  // ---- Diagnostic run ("/DIAG")
  bool DiagnosticRun = false;

  // ---- File primitives
  // Open files by slot number; slots count from 1, [0] is never used.
  std::array<FileSlot, 33> FileTable{};
  // Paths get the long-path prefix once startup has begun (LongPathInstall
  // decides it for targets).
  bool LongPathMode = true;
  // Kilobytes of every file BestFileCopy copied and verified (EstimatedSize).
  double InstalledKilobytes = 0;

  // ---- Running programs
  // The RUNPROGRAMS items in line order (an upgrade may put one in front),
  // and the UNINSTALLRUNPROGRAMS lines kept for the uninstall data.
  std::vector<RunProgramItem> RunProgramItems;
  std::vector<ustring> UninstallRunLines;
  // 0 nothing pending; 1 a caller wants one progress step given during the
  // next wait; 2 that step was given.
  int16_t WaitProgressStep = 0;
  // "asInvoker", "highestAvailable", "requireAdministrator" or empty: what
  // the manifest of the program to open at the end asks for.
  ustring RequestedExecutionLevel;

  // ---- Installation (the driver and the steps it runs)
  // Every change the run made to the computer, in order.
  InstallJournal Journal;
  // The user asked to cancel; the driver acts on it between steps.
  bool CancelRequested = false;
  // The journal's file while the run changes the computer; empty otherwise.
  ustring JournalPath;
  bool InstallRunning = false, InstallSucceeded = false;
  // Whether a cancel may still reverse the run, and whether the uninstall
  // data exists (from then on a cancel runs the uninstaller).
  bool CancelAllowed = true, UninstallDataWritten = false;
  bool FileInstallFailed = false;
  // The files already in the program folder that refused the installation.
  std::vector<ustring> FilesInTheWay;
  // BestFileCopy's move threshold: 0 always copy, 1 try a move for every
  // file, larger: try a move for files larger than this many bytes.
  int64_t MoveThresholdBytes = 0;
  ustring UninstallerTempPath, UninstallerTargetPath;
  // The internet update module as Setup staged it; empty when it did not.
  ustring UpdateModulePath;
  bool WizardLoaded = false;
  // What the uninstall data records besides the journal: files the author
  // keeps (KEEP:, at most ten) or adds (UNINSTALLFILES), the registry lines
  // the uninstaller carries out, and the folders made with the program folder.
  std::vector<ustring> KeptFiles, ExtraUninstallFiles, UninstallRegistryStatements;
  bool InstallFolderCreatedBySetup = false;
  std::vector<ustring> ProgramParentFoldersCreated;
  // The uninstall definition file of this install and its number (0 for
  // QELun.dat, n for QELun<n>.dat).
  ustring UninstallFilePath;
  int UninstallFileNumber = 0;
  // The SHA-256 (hexadecimal) of the uninstall data file as written; the
  // installed-programs entry stores it.
  ustring UninstallFileChecksum;
  // The numbered backup folders of this install that hold backups (0: none).
  int OverwriteBackupFolderNumber = 0, SystemBackupFolderNumber = 0;
  // The user asked for a System Restore point (the wizard's hidden key).
  bool RestorePointRequested = false;
  // Sequence number of the restore point this run began; 0 when none is open.
  int64_t RestorePointSequence = 0;

  // ---- Files in use, replaced at the next restart
  // The run's numbered folder under ...\InUseProcessing (0 until the first
  // file in use; a reversal sets it back to 0).
  int InUseFolderNumber = 0;
  ustring InUseBaseFolder, InUseFolder;
  // 1: the run made the processing folder; 2: the platform folder above it too.
  int InUseFoldersCreated = 0;
  // A system file or DLL/OCX waits for its registration after the restart.
  bool InUseRegistration = false;
  // The helper that registers them after the restart is arranged.
  bool InUseHelperScheduled = false;

  bool IsSilent() const { return Quiet == QuietMode::Silent; }
};

}  // namespace qel

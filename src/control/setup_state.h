#pragma once
// The one record of a Setup run. Created by the program's entry, passed to
// every part; nothing in the engine keeps state of its own elsewhere.
// Flags are bool; settings read as numbers keep their number.
#include <array>
#include <cstdint>
#include <vector>

#include "common/text.h"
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

// The install scope: where per-machine or per-user things go.
enum InstallScopeCode : int16_t { kScopeUndecided = 0, kScopeAllUsers = 1, kScopeCurrentUser = 2 };

struct LanguageInfo {
  ustring name, primaryLanguageIds, subLanguageIds, fontName;
  int16_t fontMode = 0;
  int16_t charset = 1;
  int32_t seriesNumber = 0;
};

struct SetupState {
  // ---- Invocation and run mode
  ustring CommandLine;
  QuietMode Quiet = QuietMode::Interactive;
  int32_t ExitCode = 0;
  ustring MessageText;
  ustring SetupFolder, SetupFolderTrimmed;
  ustring OwnExeFolder, OwnExeName;
  ustring DefinitionRedirectFolder;
  bool RunningFromTempFolder = false;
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
  int16_t UacState = -1;

  // ---- Accounts and install mode
  bool IsAdmin = false;
  int16_t InstallScope = kScopeUndecided;
  ustring ProcessUserAccount, LoggedOnUser;
  int16_t LoggedOnUserPrivilege = 2;  // 0 standard, 1 administrator, 2 unknown
  int32_t NetUserInfoResult = -991213;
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
  // Shortcut scope decided with the install mode: 0 as defined, 1 current user, 2 all users.
  int16_t ShortcutScope = 0;

  // ---- Registry view
  uint32_t RegistryWriteAccess = 0x3F, RegistryReadAccess = 0x20019;
  int RegistryBitness = 32;
  RootKey ScopeRootKey = RootKey::LocalMachine;

  // ---- Install type
  ustring DefinedInstallType = u"Application", InstallType = u"Application";
  ustring FoundVersionText, FoundVersionFolder;

  // ---- Folders
  ustring TempFolder, DesignatedTempFolder, WindowsFolder, SystemFolder, SysWow64Folder, FontsFolder;
  ustring CommonAppDataFolder, LocalAppDataFolder, ProgramFilesFolder, CommonFilesFolder, UserBaseFolder;
  bool UsesSystemFolders = false, CleanupFolderAtExit = false;
  ustring BaseFolder, ProgramFolder, InstallFolder;

  // ---- Definition
  std::vector<ustring> DefinitionLines;  // 0-based here; line n of the file is [n-1]
  int DefinitionEncoding = 0;
  int DefaultTextCodePage = 0;
  std::vector<ustring> UpgradeFilesLines;
  ustring UninstallerFileName, CompactProgramName;
  bool DropUpgradeFolderLines = false;
  int ProgramInfoStart = 0, ProgramInfoEnd = 0, InstallStart = 0, InstallEnd = 0;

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
  ustring GuiType = u"AUTO";
  ustring UseLanguage;
  ustring OsDiag;
  bool ShowWelcome = false, WelcomeVersion = false, ShowLinkChangeOption = false;
  bool AudioPlay = false;
  ustring StartupMessage;
  bool InstallIu = true;
  // Targets of the install items and keys of the registry statements, read by
  // the feasibility test of a current-user install.
  std::vector<ustring> InstallTargets;
  std::vector<ustring> RegistryStatementKeys;
  bool ShortcutsDefined = false;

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

  bool IsSilent() const { return Quiet == QuietMode::Silent; }
};

}  // namespace qel

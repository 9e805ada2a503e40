/*
 * Decides who installs for whom and where. DecideInstallMode reads whether the process token is an
 * administrator, who is logged on interactively and that user's privilege, applies the
 * definition's non-admin and admin-by-non-admin settings, reads the UAC state, and records the
 * result in the Decided* fields and UsedInstallMode. RestoreDecidedModeSettings puts those fields
 * back after the second parse of the definition has read the raw settings again. DecideBaseFolder
 * then picks the base folder and shortcut scope and tests write access. Most refusals pass through
 * RefuseUnlessDiagnostic, so a diagnostic run goes on past them.
 */
#include "control/install_mode.h"

#include "core/impersonation.h"
#include "core/log_writer.h"
#include "core/refusal.h"
#include "core/switches.h"
#include "definition/definition_errors.h"
#include "core/registry_view.h"
#include "i18n/language.h"
#include "install/files/write_access.h"
#include "install/links/link_locations.h"

namespace qel {

namespace {

constexpr char16_t kAdminRequiredShort[] = u"Administrator account required to install this.";
constexpr char16_t kActingForUserMessage[] =
    u"ERROR: An unexpected error occurred trying to run install as an Administrator under your Non-Admin "
    u"(i.e. Standard) account.  Please re-run Setup from within an actual Administrator account.  (Revert error: ";
constexpr char16_t kUacPolicyKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// A refusal of the decision: skipped in diagnostic runs so that a
// diagnostic log can be written on any computer.
void RefuseUnlessDiagnostic(SetupContext& ctx, const ustring& message, const ustring& shortText, int32_t exitCode) {
  // A diagnostic run returns here and the caller goes on as if the check had passed; every other
  // run ends through Refuse with the given exit code.
  if (IsDiagnosticRun(ctx.state)) return;
  qel::Refuse(message, shortText, exitCode);
}

void RefuseAdminRequired(SetupContext& ctx) {
  RefuseUnlessDiagnostic(ctx, LangText(ctx.state, 64), kAdminRequiredShort, 30);
}

// The mode of an administrator acting for the logged-on standard user with
// that user's profile: needs the user's token.
void TakeLoggedOnUserToken(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Without the privilege no token is requested: the mode falls back to AdminByNonAdminBackup (3
  // by default in the state), which DecideAdministratorRules then handles in its mode-3 block.
  if (!ctx.os.accounts.EnablePrivilege(u"SeDebugPrivilege")) {
    s.AdminByNonAdmin = s.AdminByNonAdminBackup;
    return;
  }
  UserTokenOutcome token = ctx.os.accounts.AcquireLoggedOnUserToken(s.LoggedOnUser);
  s.UserTokenReady = token.tokenReady;
  // Result 2 marks a failed revert; result 1 is the only one that allows impersonation below. An
  // empty temp folder from the call keeps the one already in the state.
  s.UserTokenRevertFailed = token.result == 2;
  if (!token.userTempFolder.empty()) s.UserTempFolder = token.userTempFolder;
  if (token.result == 2) {
    ustring message = kActingForUserMessage + ToText(ctx.os.system.LastError()) + u")";
    RefuseUnlessDiagnostic(ctx, message, u"Administrator account required to install this. (Revert error under non-admin account)",
           30);
  }
  // Impersonation needs all three: result 1, a ready token and a non-blank temp folder. Otherwise
  // the mode falls back to the backup value, as when the privilege was missing.
  s.ImpersonateUser = token.result == 1 && s.UserTokenReady && !Trim(s.UserTempFolder).empty();
  if (!s.ImpersonateUser) s.AdminByNonAdmin = s.AdminByNonAdminBackup;
}

// Only called with AllowNonAdmin 0. The blocks run in order and each reads the mode an earlier one
// may have changed: an administrator acting for himself turns mode 1 into 2, which the last block
// then checks, and a token fallback turns 1 into 3, which the middle block handles. Example: mode
// 1, administrator, standard user logged on, no debug privilege: the mode becomes 3 and
// AllUsersShortcutsForUser is set.
void DecideAdministratorRules(SetupContext& ctx) {
  SetupState& s = ctx.state;
  bool forUser = s.OnBehalfOfStandardUser;
  if (s.AdminByNonAdmin == 1) {
    if (!s.IsAdmin)
      RefuseAdminRequired(ctx);
    else if (!forUser)
      s.AdminByNonAdmin = 2;
    else
      TakeLoggedOnUserToken(ctx);
  }
  if (s.AdminByNonAdmin == 3) {
    if (!s.IsAdmin)
      RefuseAdminRequired(ctx);
    else if (forUser)
      s.AllUsersShortcutsForUser = true;
  }
  if (s.AdminByNonAdmin == 2 || s.AdminByNonAdmin == 0) {
    if (!s.IsAdmin) {
      RefuseAdminRequired(ctx);
    } else if (s.AdminByNonAdmin == 0 && forUser) {
      // AllowNonAdminDefined still holds the definition's value from before DecideInstallMode
      // cleared AllowNonAdmin for an administrator acting for a standard user, so a definition
      // that allowed non-admins gets exit 37 and the advice to run as non-admin; any other gets
      // exit 30.
      if (s.AllowNonAdminDefined == 1)
        RefuseUnlessDiagnostic(ctx, LangText(s, 26),
               u"Cannot run as Administrator from non-admin account - simply re-run as a non-admin.", 37);
      else
        RefuseUnlessDiagnostic(ctx, LangText(s, 27),
               u"Cannot run as Administrator from non-admin account - you must run it directly from Administrator "
               u"account.",
               30);
    }
  }
}

void DecideTreatAdminAsNonAdmin(SetupState& s) {
  // Applies only when non-admins are allowed and the setting asks for it, on a major version above
  // 5, for an administrator whose UAC state is one of the three listed. IsAdmin is then cleared so
  // the rest of the run installs as a standard user; in every other case both flags are cleared,
  // so the recorded setting shows it was not used.
  bool wanted = s.AllowNonAdmin == 1 && s.TreatAdminAsNonAdmin && s.OsMajor > 5;
  if (wanted && s.IsAdmin && (s.UacState == kUacOnNotElevated || s.UacState == kUacOnElevationUnknown ||
                                s.UacState == kUacSettingUnknownNotElevated)) {
    s.AdminTreatedAsNonAdmin = true;
    s.IsAdmin = false;
  } else {
    s.TreatAdminAsNonAdmin = false;
    s.AdminTreatedAsNonAdmin = false;
  }
}

void DecideUsedInstallMode(SetupState& s) {
  // A mode already set is kept. A standard user gets 101, or 102 when an administrator is treated
  // as one; an administrator gets 100, or the AdminByNonAdmin number when acting for a standard
  // user. A standard user without AllowNonAdmin 1 keeps 0.
  if (s.UsedInstallMode != kModeNotAllowed) return;
  if (!s.IsAdmin && s.AllowNonAdmin == 1)
    s.UsedInstallMode = s.AdminTreatedAsNonAdmin ? kModeNonAdminTreated : kModeNonAdmin;
  else if (s.IsAdmin)
    s.UsedInstallMode = s.OnBehalfOfStandardUser ? s.AdminByNonAdmin : int16_t(kModeAdmin);
}

// Every path of the decision ends here, so the mode logged and recorded is
// the one the run uses (a bypassed check included).
void FinishDecision(SetupState& s) {
  // An administrator always installs for all users; a standard user's scope is set later by
  // DecideBaseFolder.
  if (s.IsAdmin) s.InstallScope = kScopeAllUsers;
  DecideUsedInstallMode(s);
  // Snapshot for RestoreDecidedModeSettings, taken after every change of the decision.
  s.DecidedAllowNonAdmin = s.AllowNonAdmin;
  s.DecidedAdminByNonAdmin = s.AdminByNonAdmin;
  s.DecidedTreatAdminAsNonAdmin = s.TreatAdminAsNonAdmin;
}

void DetermineAccounts(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.IsAdmin = IsAdminToken(ctx);
  // Before major version 5 there is no logged-on-user lookup and the privilege stays unknown (2).
  if (s.OsMajor < 5) {
    s.LoggedOnUser.clear();
    s.LoggedOnUserPrivilege = 2;
  } else if (GetLoggedOnUser(ctx)) {
    if (!s.LoggedOnUser.empty())
      s.LoggedOnUserPrivilege = GetLoggedOnUserPrivilege(ctx);
    else
      s.LoggedOnUserPrivilege = (s.OsMajor == 5 && s.OsMinor == 0 && s.IsAdmin) ? 0 : 2;
  } else {
    s.LoggedOnUserPrivilege = 2;
  }
  // Needs a standard logged-on user other than the process account, compared case-insensitively:
  // process PC\admin and logged-on PC\kid with privilege 0 gives true.
  s.OnBehalfOfStandardUser = s.LoggedOnUserPrivilege == 0 && !EqualsNoCase(s.LoggedOnUser, s.ProcessUserAccount);
}

}  // namespace

bool IsAdminToken(SetupContext& ctx) {
  // Fills ProcessUserAccount as a side effect, which DetermineAccounts compares with the logged-on
  // user.
  GetProcessUserAccount(ctx);
  return ctx.os.accounts.ProcessTokenIsAdministrator();
}

void GetProcessUserAccount(SetupContext& ctx) {
  if (auto name = ctx.os.accounts.GetSamUserName()) {
    // The SAM name is cut at the first NUL; the fallback is USERDOMAIN\USERNAME, and the account
    // stays empty when either variable is empty.
    ctx.state.ProcessUserAccount = name->substr(0, name->find(u'\0'));
    return;
  }
  ustring domain = ctx.os.system.GetEnvironmentVariable(u"USERDOMAIN");
  ustring user = ctx.os.system.GetEnvironmentVariable(u"USERNAME");
  ctx.state.ProcessUserAccount = (domain.empty() || user.empty()) ? ustring() : domain + u"\\" + user;
}

bool GetLoggedOnUser(SetupContext& ctx) {
  ctx.state.LoggedOnUser.clear();
  std::optional<ustring> name = ctx.os.accounts.QueryInteractiveUserName();
  if (!name) return false;
  ustring user = name->substr(0, name->find(u'\0'));
  // Some systems report "COMPUTER\COMPUTER\user"; the account is the last two.
  std::vector<ustring> parts = Split(user, u'\\');
  // PC\PC\kid becomes PC\kid; PC\OTHER\kid stays as it is.
  if (parts.size() == 3 && EqualsNoCase(parts[0], parts[1])) user = parts[1] + u"\\" + parts[2];
  ctx.state.LoggedOnUser = user;
  return true;
}

int16_t GetLoggedOnUserPrivilege(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Reset first, so a call without a name leaves the not-asked value rather than an older result.
  s.NetUserInfoResult = kNetUserInfoNotAsked;
  if (s.LoggedOnUser.empty()) return 2;
  // The name splits at the first backslash into server and user, e.g. PC\kid asks server PC about
  // kid; a name without a backslash is all server with an empty user.
  size_t slash = s.LoggedOnUser.find(u'\\');
  ustring server = s.LoggedOnUser.substr(0, slash);
  ustring user = slash == ustring::npos ? ustring() : s.LoggedOnUser.substr(slash + 1);
  NetUserInfo info = ctx.os.accounts.GetNetUserInfo(server, user);
  s.NetUserInfoResult = int32_t(info.status);
  // Any nonzero status makes the privilege unknown (2); otherwise privilege level 2 maps to 1
  // (administrator) and every other level to 0 (standard).
  if (info.status != 0) return 2;
  constexpr uint32_t kUserPrivAdmin = 2;
  return info.privilege == kUserPrivAdmin ? 1 : 0;
}

int16_t GetUacState(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Below major version 6 there is no UAC state to read.
  if (s.OsMajor < 6) return kUacUnknown;
  UseInstallRegistryView(s);
  auto lua = ctx.os.registry.QueryValue(RootKey::LocalMachine, kUacPolicyKey, u"EnableLUA", CurrentRegistryView(s));
  // l is 2 when EnableLUA cannot be read, 1 when nonzero, 0 when zero. e is the shell's answer,
  // where 2 becomes 1 when the probe account can write to Program Files.
  int l = !lua ? 2 : (lua->number != 0 ? 1 : 0);
  int e = ctx.os.accounts.ShellIsUserAnAdmin();
  if (e == 2 && TestWriteAccess(ctx, s.ProgramFilesFolder, kProbeAccount)) e = 1;
  if (l == 2 && e == 2) return kUacUnknown;
  // Both unknown gives kUacUnknown; otherwise the pair is packed as 3*l+e, e.g. EnableLUA 1 and e
  // 0 give 3.
  return int16_t(3 * l + e);
}

void DecideInstallMode(SetupContext& ctx) {
  SetupState& s = ctx.state;
  UseInstallRegistryView(s);
  // Recorded only while still 0, so the definition's value survives the clearing of AllowNonAdmin
  // below and later runs of the decision.
  if (s.AllowNonAdminDefined == 0) s.AllowNonAdminDefined = s.AllowNonAdmin;

  // The bypass, from the definition or the /BYPASSADMINCHECK switch, forces administrator and all
  // users without looking at any account; a definition that also allows non-admins only gets a
  // notice.
  if (s.BypassAdminCheck || HasSwitch(s, u"/BYPASSADMINCHECK")) {
    s.BypassAdminCheck = true;
    s.InstallScope = kScopeAllUsers;
    s.IsAdmin = true;
    if (s.AllowNonAdmin == 1)
      DefinitionErrorNotice(
          u"QELSET.DAT ERROR: You cannot use the BYPASSADMINCHECK:1 setting if you also use the ALLOWNONADMIN:1 "
          u"setting.  If you want to allow a non-admin to install, just use the ALLOWNONADMIN:1 setting and remove "
          u"the BYPASSADMINCHECK:1 setting.");
    FinishDecision(s);
    return;
  }

  s.LoggedOnUserPrivilege = 2;
  s.NetUserInfoResult = kNetUserInfoNotAsked;
  // Platform ids other than 2 skip the account checks; there a major version below 5 counts as
  // administrator.
  if (s.OsPlatformId != 2) {
    if (s.OsMajor < 5) s.IsAdmin = true;
    FinishDecision(s);
    return;
  }

  DetermineAccounts(ctx);
  // An administrator acting for a standard user may not use the non-admin mode, so the
  // administrator rules apply to him.
  if (s.AllowNonAdmin == 1 && s.IsAdmin && s.OnBehalfOfStandardUser) s.AllowNonAdmin = 0;
  if (s.AllowNonAdmin == 0) DecideAdministratorRules(ctx);
  // Read after the administrator rules and needed by the treat-as-non-admin decision that follows.
  s.UacState = GetUacState(ctx);
  DecideTreatAdminAsNonAdmin(s);
  FinishDecision(s);
}

void RestoreDecidedModeSettings(SetupState& s) {
  // The second parse sets these settings from the definition again; this puts back what the
  // decision made of them, e.g. a cleared AllowNonAdmin.
  s.AllowNonAdmin = s.DecidedAllowNonAdmin;
  s.AdminByNonAdmin = s.DecidedAdminByNonAdmin;
  s.TreatAdminAsNonAdmin = s.DecidedTreatAdminAsNonAdmin;
}

bool CanInstallAsNonAdmin(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // A definition that uses system folders can never install for the current user.
  if (s.UsesSystemFolders) return false;
  // The base folder is Program Files when the probe account can write there, else the local
  // application-data folder as the logged-on user sees it.
  if (TestWriteAccess(ctx, s.ProgramFilesFolder, kProbeAccount)) {
    s.UserBaseFolder = s.ProgramFilesFolder;
  } else {
    AsLoggedOnUser(ctx, [&] { s.UserBaseFolder = s.LocalAppDataFolder; });
  }
  if (Trim(s.UserBaseFolder).empty()) return false;
  // A folder of an earlier version that was found must also be writable.
  if (!s.FoundVersionFolder.empty() && !TestWriteAccess(ctx, s.FoundVersionFolder, kProbeAccount)) return false;
  // Unless NaBypassChecks is set, the folder of every item target must be writable and every
  // registry statement key must lie under HKEY_CURRENT_USER\. Skipped targets: blank ones, those
  // with <PROGRAMFOLDER>, and those in the fonts folder when FontNonAdmin is set.
  if (!s.NaBypassChecks) {
    for (const InstallItem& item : s.InstallItems) {
      const ustring& target = item.TargetPath;
      if (Trim(target).empty() || ContainsNoCase(target, u"<PROGRAMFOLDER>")) continue;
      if (s.FontNonAdmin && !s.FontsFolder.empty() && ContainsNoCase(target, s.FontsFolder)) continue;
      size_t slash = target.rfind(u'\\');
      // A target C:\Tools\a.exe tests C:\Tools; a target without a backslash is tested whole.
      ustring folder = slash == ustring::npos ? target : target.substr(0, slash);
      if (!TestWriteAccess(ctx, folder, kProbeAccount)) return false;
    }
    for (const ustring& key : s.RegistryStatementKeys)
      if (!StartsWithNoCase(key, u"HKEY_CURRENT_USER\\")) return false;
  }
  // Shortcuts are moved with argument 1, the same one the /CURRENTUSER switch uses in
  // DecideBaseFolder.
  if (!s.Links.empty()) ConvertLinkLocations(ctx, 1);
  return true;
}

void DecideBaseFolder(SetupContext& ctx) {
  SetupState& s = ctx.state;
  ustring chosen;
  // Administrators, and standard users whose definition does not allow non-admins, use
  // InitialBasePath when that folder exists, else Program Files.
  if (s.AllowNonAdmin != 1 || s.IsAdmin) {
    chosen = (!s.InitialBasePath.empty() && ctx.os.files.FolderExists(s.InitialBasePath)) ? s.InitialBasePath
                                                                                         : s.ProgramFilesFolder;
  } else {
    // A standard-user install: refused with exit 30 when not feasible or when the requested path
    // lies in the Windows or system folder. The requested path is used only if it exists and is
    // not inside Program Files; otherwise UserBaseFolder, filled by CanInstallAsNonAdmin.
    s.InstallScope = kScopeCurrentUser;
    if (!CanInstallAsNonAdmin(ctx)) RefuseAdminRequired(ctx);
    if (!s.InitialBasePath.empty()) {
      if (ContainsNoCase(s.InitialBasePath, s.WindowsFolder) || ContainsNoCase(s.InitialBasePath, s.SystemFolder))
        RefuseAdminRequired(ctx);
      bool usable = ctx.os.files.FolderExists(s.InitialBasePath) &&
                    !ContainsNoCase(s.InitialBasePath, s.ProgramFilesFolder);
      chosen = usable ? s.InitialBasePath : s.UserBaseFolder;
    } else {
      chosen = s.UserBaseFolder;
    }
  }

  // An administrator acting for a standard user with mode 3 gets all-users shortcuts and no
  // choice. In an all-users install the switches move the shortcuts; with both given, /ALLUSERS
  // converts last.
  if (s.AllUsersShortcutsForUser) {
    ConvertLinkLocations(ctx, 2);
    s.ShowLinkChangeOption = false;
  } else if (s.InstallScope == kScopeAllUsers) {
    if (HasSwitch(s, u"/CURRENTUSER")) ConvertLinkLocations(ctx, 1);
    if (HasSwitch(s, u"/ALLUSERS")) ConvertLinkLocations(ctx, 2);
    if (s.ShowLinkChangeOption) CheckLinkLocationMix(ctx);
  }

  UpdateScopeRootKey(s);
  // Fallbacks for an empty choice: the trimmed setup folder, then the literal C:\Program Files.
  // The trailing backslash is removed before the folder-and-file write test, which refuses with
  // exit 30 on failure.
  if (chosen.empty()) chosen = s.SetupFolderTrimmed;
  if (chosen.empty()) chosen = u"C:\\Program Files";
  s.BaseFolder = RemoveTrailingBackslash(chosen);
  if (!TestWriteAccess(ctx, s.BaseFolder, kProbeFolderAndFile))
    Refuse(LangText(s, 8),
           u"Insufficient user rights. This program can only be installed through an Administrator account.", 30);
}

}  // namespace qel

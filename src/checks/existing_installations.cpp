/*
 * Finds earlier installations of the program in the uninstall entries of the registry and decides
 * whether one blocks this install, must be removed first, or becomes the target of an upgrade or
 * patch. DetectExistingInstallations clears the target fields, then Detect collects entries
 * through FindInstalledVersions, SearchOnePlace and ReadEntry into a Detection whose pointers pick
 * the same version and the upgrade candidate. A same version outside patch mode is offered for
 * removal, and after removal detection runs again. Otherwise CheckBlockingVersions may refuse,
 * CheckAdministrator may drop or refuse the candidate, and UseChosen copies it into the state's
 * Found fields and reads its uninstall definition file. Refuse does not return, and each finding
 * is appended to StartupNotes.
 */
#include "checks/existing_installations.h"

#include <map>
#include <optional>

#include "common/paths.h"
#include "companions/companions.h"
#include "core/end_setup.h"
#include "core/impersonation.h"
#include "core/refusal.h"
#include "core/switches.h"
#include "core/text_codec.h"
#include "i18n/language.h"
#include "install/files/versions.h"
#include "install/run_program.h"
#include "install/split_command.h"
#include "install/uninstall/uninstall_data.h"

namespace qel {

namespace {

constexpr int32_t kOldUninstallInfoExitCode = 8;
constexpr int32_t kSameVersionExitCode = 12;
constexpr int32_t kAdminRequiredExitCode = 30;
constexpr int32_t kOtherVersionExitCode = 36;
constexpr int32_t kWrongAccountExitCode = 37;
// An entry whose display name contains this mark is skipped by ReadEntry, so patch entries are
// never taken for installations.
constexpr char16_t kPatchEntryMark[] = u"- UPDATE: ";
constexpr char16_t kOtherVersionShort[] = u"Another version of the software is already installed.";
constexpr char16_t kUninstallerMissing[] =
    u"Error: The uninstaller could not be found and could not be repaired. If you have any security software "
    u"running, you may wish to try temporarily disabling it and trying again in case it is wrongly interferring.";

void Note(SetupContext& ctx, const ustring& line) { ctx.state.StartupNotes.push_back(line); }

ustring RootName(RootKey root) { return root == RootKey::CurrentUser ? u"HKCU" : u"HKLM"; }

ustring Describe(const FoundInstallation& e) {
  return e.displayName + u" (" + RootName(e.root) + u"\\" + kInstalledProgramsKey + u"\\" + e.keyName + u", " +
         (e.view == RegistryView::Bits64 ? u"64" : u"32") + u"-bit view)";
}

// Removes every double quote, not only those at the ends: "\"C:\\A\"" gives C:\A.
ustring Unquoted(ustring text) {
  ustring out;
  for (char16_t c : text)
    if (c != u'"') out.push_back(c);
  return out;
}

// ---- Reading one entry -----------------------------------------------------

ustring TextValue(SetupContext& ctx, RootKey root, const ustring& key, const ustring& name, RegistryView view) {
  // A missing value gives empty text, and DWORD or QWORD values become decimal text, so a numeric
  // install mode reads like a text one.
  std::optional<RegistryValue> value = ctx.os.registry.QueryValue(root, key, name, view);
  if (!value) return {};
  if (value->type == RegistryValue::Type::Dword || value->type == RegistryValue::Type::Qword)
    return ToText(static_cast<long long>(value->number));
  return value->text;
}

// The PROGRAMINFO values of an uninstall definition file, by key (upper
// case, with its colon); empty when the file cannot be read.
std::map<ustring, ustring> ReadProgramInfo(SetupContext& ctx, const ustring& path, int* codePage = nullptr) {
  std::map<ustring, ustring> values;
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(path);
  if (!bytes) return values;
  // The code page the text was decoded with is passed back through codePage when the caller asks
  // for it.
  ustring text = DecodeBuffer(ctx.os.system, *bytes, -1, codePage);
  for (ustring& raw : Split(text, u'\n')) {
    if (raw.ends_with(u'\r')) raw.pop_back();
    ustring line = Trim(raw);
    // Reading stops at the closing tag, so keys after the section are ignored.
    if (ContainsNoCase(line, u"</PROGRAMINFO>")) break;
    size_t colon = line.find(u':');
    if (colon == ustring::npos) continue;
    // The key keeps its colon and is upper-cased, while the value is everything after the colon,
    // so "Name: Foo" gives key NAME: and value " Foo" with its leading space.
    ustring key = ToUpper(line.substr(0, colon + 1));
    // On a duplicate key the first line wins.
    if (!values.count(key)) values[key] = line.substr(colon + 1);
  }
  return values;
}

// The InstallLocation value wins when set; otherwise an own entry uses the folder of its
// definition file and a foreign one the folder part of its uninstall command.
ustring InstallFolderOf(const FoundInstallation& e, const ustring& installLocation) {
  ustring folder = RemoveTrailingBackslash(Unquoted(Trim(installLocation)));
  if (!folder.empty()) return folder;
  if (e.own) return FolderOf(e.uninstallFilePath);
  return Unquoted(SplitCommandLine(e.uninstallCommand).folder);
}

// Who the entry was installed for: the entry's own values, else the ones
// its uninstall definition file records.
void ReadInstallAccounts(SetupContext& ctx, FoundInstallation& e, const ustring& key) {
  ustring mode = TextValue(ctx, e.root, key, u"QELSetupInstallMode", e.view);
  e.installUser = TextValue(ctx, e.root, key, u"QELSetupInstallUser", e.view);
  e.loggedOnUser = TextValue(ctx, e.root, key, u"QELSetupInstallLOUser", e.view);
  // Only own entries have a definition file to fill values the registry entry lacks.
  if (e.own && (mode.empty() || e.installUser.empty() || e.loggedOnUser.empty())) {
    std::map<ustring, ustring> info = ReadProgramInfo(ctx, e.uninstallFilePath);
    if (mode.empty()) mode = info[u"USEDINSTALLMODE:"];
    if (e.installUser.empty()) e.installUser = info[u"INSTALLED_UNDER_USER:"];
    if (e.loggedOnUser.empty()) e.loggedOnUser = info[u"LOGGEDON_USER_ACCOUNT:"];
  }
  // Only the leading number of the mode text is used; with no mode at all installMode keeps its
  // default.
  if (!Trim(mode).empty()) e.installMode = static_cast<int>(ReadLeadingNumber(Trim(mode)));
}

// Gives nothing for entries without a display name, with a patch mark, with a blank
// UninstallString, or whose display name does not start with the searched name.
std::optional<FoundInstallation> ReadEntry(SetupContext& ctx, RootKey root, RegistryView view,
                                           const ustring& keyName, const ustring& name) {
  ustring key = kInstalledProgramsKey + (u"\\" + keyName);
  FoundInstallation e;
  e.root = root;
  e.view = view;
  e.keyName = keyName;
  e.displayName = TextValue(ctx, root, key, u"DisplayName", view);
  // The match is a prefix without case, so the name "Prog" also accepts "Program Tools 2".
  if (e.displayName.empty() || !StartsWithNoCase(e.displayName, Trim(name)) ||
      ContainsNoCase(e.displayName, kPatchEntryMark))
    return std::nullopt;
  e.uninstallCommand = TextValue(ctx, root, key, u"UninstallString", view);
  if (Trim(e.uninstallCommand).empty()) return std::nullopt;
  e.displayVersion = TextValue(ctx, root, key, u"DisplayVersion", view);
  e.quietUninstallCommand = TextValue(ctx, root, key, u"QuietUninstallString", view);
  // Only own uninstall commands are split into the uninstaller and its definition file; foreign
  // entries keep both paths empty.
  e.own = IsOwnUninstallCommand(e.uninstallCommand);
  if (e.own) {
    OwnUninstallCommand parts = SplitOwnUninstallCommand(e.uninstallCommand);
    e.uninstallerPath = parts.uninstallerPath;
    e.uninstallFilePath = parts.uninstallFilePath;
  }
  e.installFolder = InstallFolderOf(e, TextValue(ctx, root, key, u"InstallLocation", view));
  ReadInstallAccounts(ctx, e, key);
  return e;
}

// An entry counts only while its install folder exists, and an own entry also needs its definition
// file; ownOnly drops every foreign entry.
bool Retained(SetupContext& ctx, const FoundInstallation& e, bool ownOnly) {
  if (ownOnly && !e.own) return false;
  if (e.installFolder.empty() || !ctx.os.files.FolderExists(e.installFolder)) return false;
  return !e.own || ctx.os.files.FileExists(e.uninstallFilePath);
}

// HKEY_CURRENT_USER\Software is one key in both views: its entries are seen
// once.
bool AlreadyFound(const std::vector<FoundInstallation>& found, const FoundInstallation& e) {
  // Only per-user entries are compared, so per-machine entries seen in the 32-bit and 64-bit views
  // are both kept.
  for (const FoundInstallation& f : found)
    if (f.PerUser() && e.PerUser() && f.impersonated == e.impersonated && EqualsNoCase(f.keyName, e.keyName) &&
        f.uninstallCommand == e.uninstallCommand)
      return true;
  return false;
}

// Holds a reference to the caller's name, so a Search must not outlive that string; exactKey reads
// the name as one key name instead of listing every subkey.
struct Search {
  const ustring& name;
  bool exactKey, ownOnly, impersonated;
};

void SearchOnePlace(SetupContext& ctx, std::vector<FoundInstallation>& found, const Search& search, RootKey root,
                    RegistryView view) {
  std::vector<ustring> keys;
  if (search.exactKey) {
    keys.push_back(Trim(search.name));
  } else if (std::optional<KeyContents> list = ctx.os.registry.ListKey(root, kInstalledProgramsKey, view)) {
    keys = list->subkeys;
  }
  for (const ustring& keyName : keys) {
    // Checked before each entry, so the list stops growing once it holds kMaxFoundInstallations
    // entries.
    if (found.size() >= kMaxFoundInstallations) return;
    std::optional<FoundInstallation> e = ReadEntry(ctx, root, view, keyName, search.name);
    if (!e || !Retained(ctx, *e, search.ownOnly)) continue;
    // Set before the duplicate check so that entries read as the logged-on user are only compared
    // with entries read the same way.
    e->impersonated = search.impersonated;
    if (AlreadyFound(found, *e)) continue;
    Note(ctx, u"Found an installed version: " + Describe(*e) + u" in " + e->installFolder);
    found.push_back(std::move(*e));
  }
}

// ---- The decision ----------------------------------------------------------

bool IsSameVersion(const SetupState& s, const FoundInstallation& e) {
  // Either the display name equals the name and version joined with nothing between, or the name
  // matches and DisplayVersion equals the trimmed version.
  return EqualsNoCase(e.displayName, s.ProgramName + s.ProgramVersion) ||
         (EqualsNoCase(e.displayName, s.ProgramName) && EqualsNoCase(e.displayVersion, Trim(s.ProgramVersion)));
}

bool MatchesUpgradeName(const FoundInstallation& e, const ustring& name) {
  // An entry "Prog" with version "1.0" matches the upgrade names "Prog" and "Prog 1.0".
  return EqualsNoCase(e.displayName, name) || EqualsNoCase(e.displayName + u" " + e.displayVersion, name);
}

// sameVersion and chosen point into found, so found must not change after they are set.
struct Detection {
  std::vector<FoundInstallation> found;
  const FoundInstallation* sameVersion = nullptr;
  const FoundInstallation* chosen = nullptr;
  ustring upgradeProgram;  // "<RUN>" of the name that matched
};

// A per-user entry is taken at once; otherwise the first per-machine one.
template <typename Accept>
const FoundInstallation* PreferPerUser(const std::vector<FoundInstallation>& found, Accept accept) {
  const FoundInstallation* machine = nullptr;
  for (const FoundInstallation& e : found) {
    if (!accept(e)) continue;
    if (e.PerUser()) return &e;
    if (!machine) machine = &e;
  }
  return machine;
}

void FindSameVersion(const SetupState& s, Detection& d) {
  d.sameVersion = PreferPerUser(
      d.found, [&](const FoundInstallation& e) { return IsSameVersion(s, e) && CountsForThisInstall(s, e); });
}

// Names are tried in their listed order; a per-user match ends the search at once, else the
// per-machine match of the earliest matching name is kept. The program comes from the same index
// of UpgradeThisRunPaths, empty when that list is shorter.
void ChooseUpgradeCandidate(const SetupState& s, Detection& d) {
  const FoundInstallation* machine = nullptr;
  ustring machineProgram;
  for (size_t i = 0; i < s.UpgradeThisNames.size(); ++i) {
    const ustring& name = s.UpgradeThisNames[i];
    const FoundInstallation* e =
        PreferPerUser(d.found, [&](const FoundInstallation& f) { return MatchesUpgradeName(f, name); });
    if (!e) continue;
    ustring program = i < s.UpgradeThisRunPaths.size() ? s.UpgradeThisRunPaths[i] : ustring();
    if (e->PerUser()) {
      d.chosen = e;
      d.upgradeProgram = program;
      return;
    }
    if (!machine) machine = e, machineProgram = program;
  }
  d.chosen = machine;
  d.upgradeProgram = machineProgram;
}

// When AdminByNonAdmin is 1 the first refusal ends Setup with text 26; the long message is only
// reached otherwise. Both use exit code 37.
void RefusePerUserPatchTarget(const SetupState& s) {
  if (s.AdminByNonAdmin == 1)
    Refuse(LangText(s, 26), u"Cannot run as Administrator from your account - simply re-run as a non-admin.",
           kWrongAccountExitCode);
  Refuse(u"Error: This update patch detected a version that was installed without administrator credentials (a "
         u"nonadmin installing as themselves) but yet this update patch was created to not allow for the same. This "
         u"version cannot be patched by this update.",
         u"", kWrongAccountExitCode);
}

void DetectPatchTarget(SetupContext& ctx, Detection& d) {
  const SetupState& s = ctx.state;
  for (const ustring& name : s.UpgradeThisNames) {
    // In patch mode each upgrade name is read as a registry key name and only own entries count;
    // the search stops once more than four entries were found.
    FindInstalledVersions(ctx, d.found, name, true, true);
    if (d.found.size() > 4) break;
  }
  d.chosen = PreferPerUser(d.found, [](const FoundInstallation&) { return true; });
  if (!d.chosen) return;
  // A per-user target is refused unless this run is itself a standard-user install.
  if (d.chosen->PerUser() && !IsStandardUserInstall(s)) RefusePerUserPatchTarget(s);
  // The loop does not stop at a match, so with duplicate names the last matching run path is used.
  for (size_t i = 0; i < s.UpgradeThisNames.size(); ++i)
    if (EqualsNoCase(s.UpgradeThisNames[i], d.chosen->keyName) && i < s.UpgradeThisRunPaths.size())
      d.upgradeProgram = s.UpgradeThisRunPaths[i];
}

Detection Detect(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  Detection d;
  // Patch mode looks only for the patch target and never for a same version.
  if (s.DefinedInstallType == u"Patch") {
    DetectPatchTarget(ctx, d);
    return d;
  }
  FindInstalledVersions(ctx, d.found, s.ProgramName, false, false);
  bool upgrades = s.DefinedInstallType == u"ApplicationWithUpgradeSupport" || s.DefinedInstallType == u"UpgradeOnly";
  if (upgrades)
    for (const ustring& name : s.UpgradeThisNames)
      if (!StartsWithNoCase(name, s.ProgramName)) FindInstalledVersions(ctx, d.found, name, false, false);
  FindSameVersion(s, d);
  // A found same version leaves chosen empty, so no upgrade candidate is picked beside it.
  if (upgrades && !d.sameVersion) ChooseUpgradeCandidate(s, d);
  return d;
}

// ---- Blocking checks -------------------------------------------------------

ustring NamedForMessage(const FoundInstallation& e) {
  // "Prog" with version "1.0" gives "Prog [1.0]", while "Prog 1.0" with "1.0" stays "Prog 1.0".
  if (e.displayVersion.empty() || ContainsNoCase(e.displayName, e.displayVersion)) return e.displayName;
  return e.displayName + u" [" + e.displayVersion + u"]";
}

[[noreturn]] void RefuseOtherVersion(SetupContext& ctx, int text, const FoundInstallation& e) {
  Note(ctx, u"Another version is installed and blocks this install: " + Describe(e));
  Refuse(ReplaceAll(LangText(ctx.state, text), u"%1", NamedForMessage(e)), kOtherVersionShort,
         kOtherVersionExitCode);
}

void CheckBlockingVersions(SetupContext& ctx, const Detection& d) {
  const SetupState& s = ctx.state;
  if (d.sameVersion || d.found.empty()) return;
  if (s.AllowMultipleVersions || HasSwitch(s, u"/BYPASSCHECKS") || HasSwitch(s, u"/NOVERSBLOCK")) {
    Note(ctx, u"Other installed versions do not block this install (multiple versions allowed or checks bypassed)");
    return;
  }
  ustring version = Trim(s.ProgramVersion);
  // An installation that counts for this install and whose version compares as kVersionSourceNewer
  // against this version refuses with text 98, even when an upgrade candidate exists.
  if (s.DefinedInstallType != u"Patch" && !version.empty())
    for (const FoundInstallation& e : d.found)
      if (CountsForThisInstall(s, e) && !Trim(e.displayVersion).empty() &&
          CompareVersionTexts(Trim(e.displayVersion), version).result == kVersionSourceNewer)
        RefuseOtherVersion(ctx, 98, e);
  // With a candidate chosen, other versions do not block; without one, the first installation that
  // counts refuses with text 99.
  if (d.chosen) return;
  for (const FoundInstallation& e : d.found)
    if (CountsForThisInstall(s, e)) RefuseOtherVersion(ctx, 99, e);
}

// ---- Removing the same version ---------------------------------------------

// Puts the uninstaller Setup carries back where the entry expects it.
bool RepairUninstaller(SetupContext& ctx, const ustring& uninstallerPath) {
  // An existing file is taken as it is; otherwise the embedded uninstaller is written, and a
  // failed load or write both show up as a missing file.
  if (ctx.os.files.FileExists(uninstallerPath)) return true;
  Note(ctx, u"The uninstaller is missing and is written again: " + uninstallerPath);
  std::optional<std::vector<uint8_t>> bytes = ctx.os.resources.LoadOwnResource(kRcData, kUninstallerResourceId);
  if (bytes) ctx.os.files.WriteFile(uninstallerPath, *bytes);
  return ctx.os.files.FileExists(uninstallerPath);
}

// Only own entries with both paths can be removed by Setup; for the others the same-version
// refusal ends Setup.
bool AsksToRemove(const FoundInstallation& e) {
  return e.own && !e.uninstallerPath.empty() && !e.uninstallFilePath.empty();
}

// The first pause gives the uninstaller time to create its mutex. Then each second the mutex is
// checked and window messages are handled, and after the limit Setup ends with code 12: a
// 120000-byte definition file gives 360 seconds.
void WaitForUninstallerToFinish(UiContext& ctx, uint64_t uninstallFileBytes) {
  int limit = UninstallWaitLimitSeconds(uninstallFileBytes);
  ctx.os.system.Pause(1000);
  for (int waited = 0; ctx.os.processes.NamedMutexExists(kUninstallMutexName); ++waited) {
    if (waited >= limit)
      Refuse(u"Error: The uninstall seems to be taking a long time and may have crashed.", u"",
             kSameVersionExitCode, RefusalWindow::ErrorBox);
    ctx.os.dialogs.ProcessPendingMessages();
    ctx.os.system.Pause(1000);
  }
}

// The uninstaller of the same version runs with its own definition file:
// the command is built from the two paths checked here, not taken as the
// entry's text, so nothing else written into the entry is run.
void RemoveSameVersion(UiContext& ctx, const FoundInstallation& e) {
  if (!RepairUninstaller(ctx, e.uninstallerPath)) Refuse(kUninstallerMissing, u"", kSameVersionExitCode);
  if (!ctx.os.files.FileExists(e.uninstallFilePath))
    Refuse(u"Error: The uninstaller definition file could not be found.", u"", kSameVersionExitCode,
           RefusalWindow::ErrorBox);
  std::optional<FileFacts> facts = ctx.os.files.GetFacts(e.uninstallFilePath);
  RunRequest request;
  request.program = u"\"" + e.uninstallerPath + u"\"";
  request.arguments = u"\"" + e.uninstallFilePath + u"\"";
  request.wait = true;
  request.method = kStartShell;
  // Elevation is asked only for a per-machine entry removed from a standard-user install.
  request.elevate = !e.PerUser() && IsStandardUserInstall(ctx.state);
  Note(ctx, u"Removing the installed same version: " + request.program + u" " + request.arguments);
  RunOutcome outcome = RunProgram(ctx, request);
  // Only exit code 2 is a failure here; other nonzero codes go on to the wait.
  if (!outcome.started || outcome.exitCode == 2)
    Refuse(u"Error: The uninstall could not be started or at least partially failed.", u"", kSameVersionExitCode,
           RefusalWindow::ErrorBox);
  // Unreadable file facts count as 0 bytes, which gives the shortest limit of 240 seconds.
  WaitForUninstallerToFinish(ctx, facts ? facts->size : 0);
  Note(ctx, u"The installed same version was removed; looking for installed versions again");
}

// Returns after the same version was removed; otherwise Setup ends.
void HandleSameVersion(UiContext& ctx, const FoundInstallation& e) {
  SetupState& s = ctx.state;
  Note(ctx, u"The same version is already installed: " + Describe(e));
  Refusal refusal =
      MakeRefusal(LangText(s, 68), u"This appears to already have been installed on your computer.", kSameVersionExitCode);
  // Silent runs never ask: they end with the same-version refusal.
  if (!AsksToRemove(e) || s.IsSilent()) Refuse(std::move(refusal));
  s.MessageText = LangText(s, 68) + u"\r\n\r\n" + ReplaceAll(LangText(s, 96), u"%1", e.displayName);
  // Any answer but Yes ends Setup with code 12.
  if (ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::YesNo) != kAnswerYes) {
    Note(ctx, u"The user chose not to remove the installed same version");
    EndSetupWith(s, kSameVersionExitCode);
  }
  RemoveSameVersion(ctx, e);
}

// ---- The chosen installation -----------------------------------------------

bool BelongsToThisUser(const SetupState& s, const FoundInstallation& e) {
  // Foreign entries always count as this user's. Modes 1 to 3 need the same logged-on user;
  // failing that, only a run in kModeNonAdminTreated accepts mode 3, or modes 2 and 100 installed
  // under this process account.
  if (!e.own) return true;
  bool sameLoggedOn = EqualsNoCase(e.loggedOnUser, s.LoggedOnUser);
  if ((e.installMode == 1 || e.installMode == 2 || e.installMode == 3) && sameLoggedOn) return true;
  if (s.UsedInstallMode != kModeNonAdminTreated) return false;
  return e.installMode == 3 ||
         ((e.installMode == 2 || e.installMode == 100) && EqualsNoCase(e.installUser, s.ProcessUserAccount));
}

// A per-machine installation of this user's cannot be upgraded or patched
// without administrator rights; one of someone else's is left alone.
const FoundInstallation* CheckAdministrator(SetupContext& ctx, const FoundInstallation* chosen) {
  const SetupState& s = ctx.state;
  // No candidate, a per-user candidate, or an administrator run leaves the choice unchanged.
  if (!chosen || chosen->PerUser() || s.IsAdmin) return chosen;
  if (!BelongsToThisUser(s, *chosen)) {
    Note(ctx, u"Not upgraded: the installed version belongs to another user: " + Describe(*chosen));
    return nullptr;
  }
  // This user's per-machine installation without administrator rights ends Setup with code 30.
  Refuse(LangText(s, 64), u"Administrator account required to install this.", kAdminRequiredExitCode);
}

void KeepTarget(SetupContext& ctx, const FoundInstallation& e, const ustring& upgradeProgram) {
  SetupState& s = ctx.state;
  s.FoundVersionText = e.displayName;
  s.FoundVersionFolder = e.installFolder;
  s.FoundUninstallCommand = e.uninstallCommand;
  s.FoundQuietUninstallCommand = e.quietUninstallCommand;
  s.FoundUninstallFilePath = e.uninstallFilePath;
  s.FoundUninstallerPath = e.uninstallerPath;
  s.FoundRootKey = e.root;
  s.FoundEntryKeyName = e.keyName;
  s.FoundEntryView = e.view;
  s.FoundUpgradeProgram = upgradeProgram;
  Note(ctx, u"Chosen to upgrade or patch: " + Describe(e) + u" in " + e.installFolder);
}

void UseChosen(SetupContext& ctx, const Detection& d, const FoundInstallation* chosen) {
  if (!chosen) {
    if (!d.found.empty()) Note(ctx, u"No installed version is upgraded or patched");
    return;
  }
  // An entry of another installer is never made the target; Setup goes on without one.
  if (!chosen->own) {
    Note(ctx, u"Not upgraded: the installed version was made by another installer: " + Describe(*chosen));
    return;
  }
  KeepTarget(ctx, *chosen, d.upgradeProgram);
  // ReadOldUninstallInfo reads FoundUninstallFilePath, so KeepTarget must run before it.
  ReadOldUninstallInfo(ctx);
  if (RepairUninstaller(ctx, chosen->uninstallerPath)) return;
  Refuse(chosen->displayName +
             u" was found to upgrade or patch, however the uninstaller for that version could not be found and an "
             u"attempted uninstaller replacement failed. If you have any security software running, you may wish to "
             u"try temporarily disabling it and trying again in case it is wrongly interferring. This install cannot "
             u"proceed.",
         u"", kOldUninstallInfoExitCode);
}

// Empties the Found fields so a pass that finds no target leaves none from an earlier pass.
void ClearTarget(SetupState& s) {
  s.FoundVersionText.clear();
  s.FoundVersionFolder.clear();
  s.FoundUninstallCommand.clear();
  s.FoundQuietUninstallCommand.clear();
  s.FoundUninstallFilePath.clear();
  s.FoundUninstallerPath.clear();
  s.FoundEntryKeyName.clear();
  s.FoundProgramName.clear();
  s.FoundAccessOfficeFirstRunAdded.clear();
  s.FoundUpgradeProgram.clear();
  s.FoundCreatedProgramFolder = false;
}

}  // namespace

// Both texts may appear anywhere in the command, in any case.
bool IsOwnUninstallCommand(const ustring& command) {
  return ContainsNoCase(command, u"qelun") && ContainsNoCase(command, u".dat");
}

// "\"C:\\P\\qelun.exe\" \"C:\\P\\x.dat\"" gives C:\P\qelun.exe and C:\P\x.dat; the unquoted
// "C:\\P\\qelun.exe C:\\P\\x.dat" gives the same. Without ".exe" both paths stay empty.
OwnUninstallCommand SplitOwnUninstallCommand(const ustring& command) {
  size_t exe = FindNoCase(command, u".exe");
  if (exe == ustring::npos) return {};
  OwnUninstallCommand parts;
  parts.uninstallerPath = Trim(Unquoted(command.substr(0, exe + 4)));
  ustring rest = command.substr(exe + 4);
  if (rest.starts_with(u'"')) rest.erase(0, 1);  // the quote that closes the program
  rest = Trim(rest);
  if (rest.starts_with(u'"')) {
    size_t close = rest.find(u'"', 1);
    // A quoted file path without its closing quote keeps the rest of the text.
    rest = rest.substr(1, close == ustring::npos ? ustring::npos : close - 1);
  }
  parts.uninstallFilePath = Trim(rest);
  return parts;
}

void FindInstalledVersions(SetupContext& ctx, std::vector<FoundInstallation>& found, const ustring& name,
                           bool exactKey, bool ownOnly) {
  // A blank name finds nothing and leaves found unchanged; otherwise results are appended without
  // clearing.
  if (Trim(name).empty()) return;
  Search search{name, exactKey, ownOnly, false};
  std::vector<RegistryView> views{RegistryView::Bits32};
  if (ctx.state.Is64BitOs) views.push_back(RegistryView::Bits64);
  // HKLM then HKCU in the 32-bit view, then both again in the 64-bit view on a 64-bit system.
  for (RegistryView view : views)
    for (RootKey root : {RootKey::LocalMachine, RootKey::CurrentUser}) SearchOnePlace(ctx, found, search, root, view);
  // When impersonating, the logged-on user's HKCU is also read, and its entries are marked
  // impersonated.
  if (!ctx.state.ImpersonateUser) return;
  search.impersonated = true;
  AsLoggedOnUser(ctx, [&] {
    for (RegistryView view : views) SearchOnePlace(ctx, found, search, RootKey::CurrentUser, view);
  });
}

bool IsStandardUserInstall(const SetupState& s) {
  return s.UsedInstallMode == kModeNonAdmin || s.UsedInstallMode == kModeNonAdminTreated;
}

// Only standard-user installs filter: per-user entries always count, and a per-machine entry
// counts when installed in mode 3, in mode 1 by the same logged-on user, or in mode 2 or 100 by
// this process account during a kModeNonAdminTreated run.
bool CountsForThisInstall(const SetupState& s, const FoundInstallation& e) {
  if (!IsStandardUserInstall(s) || e.PerUser()) return true;
  if (e.installMode == 3 || (e.installMode == 1 && EqualsNoCase(e.loggedOnUser, s.LoggedOnUser))) return true;
  return s.UsedInstallMode == kModeNonAdminTreated && (e.installMode == 2 || e.installMode == 100) &&
         EqualsNoCase(e.installUser, s.ProcessUserAccount);
}

// Later tests override earlier ones: 20000 bytes gives 300 seconds and 12000 bytes gives 275, so
// 315 holds only from 35001 to 69999 bytes.
int UninstallWaitLimitSeconds(uint64_t bytes) {
  int limit = 315;
  if (bytes >= 70000) limit = 335;
  if (bytes >= 100000) limit = 360;
  if (bytes >= 150000) limit = 410;
  if (bytes >= 300000) limit = 500;
  if (bytes <= 35000) limit = 300;
  if (bytes <= 15000) limit = 275;
  if (bytes <= 10000) limit = 255;
  if (bytes <= 7000) limit = 240;
  return limit;
}

void DetectExistingInstallations(UiContext& ctx) {
  SetupState& s = ctx.state;
  ClearTarget(s);
  // After a same version is removed, detection starts again; if its entry is still found, the user
  // is asked once more.
  for (;;) {
    Detection d = Detect(ctx);
    if (d.sameVersion && s.DefinedInstallType != u"Patch") {
      HandleSameVersion(ctx, *d.sameVersion);
      continue;
    }
    CheckBlockingVersions(ctx, d);
    UseChosen(ctx, d, CheckAdministrator(ctx, d.chosen));
    return;
  }
}

void ReadOldUninstallInfo(SetupContext& ctx) {
  SetupState& s = ctx.state;
  int codePage = 0;
  std::map<ustring, ustring> info = ReadProgramInfo(ctx, s.FoundUninstallFilePath, &codePage);
  s.FoundUninstallFileCodePage = codePage;
  // An unreadable file gives an empty map and also ends Setup here with code 8.
  if (!info.count(u"NAME:"))
    Refuse(u"Error: The OLD version's uninstall information could not be accessed.  The patch or upgrade has failed.  "
           u"You may wish to try backing up all your important data relating to this program and then try removing "
           u"the old version manually. Then re-run this setup program.",
           u"The OLD version's uninstall information could not be accessed.", kOldUninstallInfoExitCode);
  s.FoundProgramName = info[u"NAME:"];
  // The folder flag is true only when the trimmed value is exactly "1".
  s.FoundCreatedProgramFolder = Trim(info[u"REMPROGFOLDER:"]) == u"1";
  s.FoundAccessOfficeFirstRunAdded = info[u"ACCESSOFFICEFIRSTRUNADDED:"];
  Note(ctx, u"Earlier version's uninstall information read: NAME:" + s.FoundProgramName);
}

}  // namespace qel

#include "companions/companions.h"

#include <algorithm>

#include "core/log_writer.h"
#include "core/own_folders.h"
#include "core/switches.h"

namespace qel {

namespace {

// The compact name is part of file names (the install log, the
// uninstaller): besides the blanks and marks it always loses, nothing
// Windows refuses in a file name may stay, the bar and control characters
// (a tab, a line break) included.
bool IsDroppedFromCompactName(char16_t c) {
  static constexpr char16_t kDropped[] = u" .<>}{[]()!@#$%^&*;:,?/\\'+~`\"|";
  return c < 0x20 || ustring_view(kDropped).find(c) != ustring_view::npos;
}

ustring BesideSetup(const SetupState& s, const ustring& name) { return s.OwnExeFolder + u"\\" + name; }

// The bytes of a companion program: a test copy beside an unpacked Setup,
// else the carried resource. Read once, so what is written is what was
// judged.
std::optional<std::vector<uint8_t>> CompanionBytes(SetupContext& ctx, const ustring& besideName, int resourceId) {
  if (!besideName.empty())
    if (std::optional<ustring> beside = TrustedSideFile(ctx, besideName)) return ctx.os.files.ReadFile(*beside);
  return ctx.os.resources.LoadOwnResource(kRcData, resourceId);
}

// Writes a companion program into Setup's own temp folder; empty on failure.
ustring StageCompanion(SetupContext& ctx, const ustring& besideName, int resourceId, const ustring& fileName) {
  std::optional<ustring> folder = OwnTempFolder(ctx);
  if (!folder) return {};
  std::optional<std::vector<uint8_t>> bytes = CompanionBytes(ctx, besideName, resourceId);
  ustring target = *folder + u"\\" + fileName;
  return bytes && ctx.os.files.WriteFile(target, *bytes) ? target : ustring();
}

}  // namespace

void NoteIgnoredSideFile(SetupContext& ctx, const ustring& name) {
  SetupState& s = ctx.state;
  ustring line = IgnoredSideFileLine(name);
  if (std::find(s.StartupNotes.begin(), s.StartupNotes.end(), line) != s.StartupNotes.end()) return;
  s.StartupNotes.push_back(line);
  if (s.LogOpen) WriteLogLine(ctx, u" - " + line);
}

ustring IgnoredSideFileLine(const ustring& name) {
  return name + u" beside Setup was ignored: this Setup uses only the files it carries";
}

std::optional<ustring> TrustedSideFile(SetupContext& ctx, const ustring& name) {
  ustring path = BesideSetup(ctx.state, name);
  if (!ctx.os.files.FileExists(path)) return std::nullopt;
  if (!ctx.state.CarriesDefinition) return path;
  NoteIgnoredSideFile(ctx, name);
  return std::nullopt;
}

ustring MakeCompactName(const ustring& programName) {
  ustring out;
  for (char16_t c : programName)
    if (!IsDroppedFromCompactName(c)) out.push_back(c);
  return out;
}

ustring UninstallerFileName(const ustring& compactName) { return u"Uninstall-" + compactName + u".exe"; }

ustring StageUninstaller(SetupContext& ctx, const ustring& fileName) {
  return StageCompanion(ctx, u"QELUninstaller.exe", kUninstallerResourceId, u"S-" + fileName);
}

ustring UninstallAfterCancelCommand(const ustring& uninstallerPath, const ustring& definitionPath) {
  return Quoted(uninstallerPath) + u" " + definitionPath + u" /AUTO";
}

ustring UninstallEarlierVersionCommand(const ustring& uninstallCommand, bool keepOldRegistry) {
  return uninstallCommand + (keepOldRegistry ? u" /AUTO /NS /NR" : u" /AUTO /NS");
}

ustring GetAclToolCommand(const ustring& uninstallerPath, const ustring& folder) {
  return Quoted(uninstallerPath) + u" /GETSETACL " + Quoted(folder);
}

ustring ProcessRegistrationCommand(const ustring& extraProcPath, const ustring& folder) {
  return Quoted(extraProcPath) + u" /PROCREG:" + folder;
}

bool PlaceIntermediary(SetupContext& ctx, const ustring& programFolder) {
  ustring target = programFolder + u"\\QELIntermediary.exe";
  if (ctx.os.files.FileExists(target)) ctx.os.files.DeleteFile(target);
  auto bytes = ctx.os.resources.LoadOwnResource(kIntermediaryResourceType, kIntermediaryResourceId);
  return bytes && ctx.os.files.WriteFile(target, *bytes);
}

void PlaceInternetUpdater(SetupContext& ctx) {
  // The carried module wins over one beside Setup.
  SetupState& s = ctx.state;
  s.UpdateModulePath.clear();
  if (ctx.os.resources.LoadOwnResource(kRcData, kInternetUpdaterResourceId))
    s.UpdateModulePath = StageCompanion(ctx, u"", kInternetUpdaterResourceId, u"QELIU.exe");
  else if (TrustedSideFile(ctx, u"QELInternetUpdater.exe"))
    s.UpdateModulePath = StageCompanion(ctx, u"QELInternetUpdater.exe", kInternetUpdaterResourceId, u"QELIU.exe");
}

bool ShouldInstallInternetUpdater(const SetupState& state) {
  return state.InstallIu && !HasSwitch(state, u"/PS");
}

ustring DownloaderArguments(const ustring& address, const ustring& item) {
  bool hasDl = ContainsNoCase(item, u"/DL:");
  return u"/URL:" + address + (hasDl ? u" /RMODE /DL:" : u" /DL:") + item;
}

void PrepareAnimation(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.AnimationOff) {
    s.AnimationUnavailable = true;
    return;
  }
  std::optional<ustring> beside = TrustedSideFile(ctx, u"QELAnimSupport.exe");
  ustring helper = beside ? *beside : StageCompanion(ctx, u"", kAnimationSupportResourceId, u"QELAnimSupport.exe");
  bool ran = !helper.empty() && ctx.os.processes.Run(Quoted(helper) + u" " + Quoted(s.SystemFolder), true, true).started;
  bool ready = ran && ctx.os.files.FileExists(s.SystemFolder + u"\\Gif89.dll") &&
               ctx.os.files.FileExists(s.TempFolder + u"\\QELTEMP.GIF");
  if (!ready) {
    s.AnimationUnavailable = true;
    s.AnimationOff = true;
  }
}

void DeleteStagedCompanions(SetupContext& ctx) {
  SetupState& s = ctx.state;
  for (const ustring* staged : {&s.UninstallerTempPath, &s.UpdateModulePath})
    if (!staged->empty()) ctx.os.files.DeleteFile(*staged);
  // Written by the companions themselves where they are known to look.
  if (!s.TempFolder.empty())
    for (const char16_t* name : {u"QELTEMP.GIF", u"QEL-SetACL.exe"}) ctx.os.files.DeleteFile(s.TempFolder + u"\\" + name);
  if (!Trim(s.UserTempFolder).empty()) ctx.os.files.DeleteFile(s.UserTempFolder + u"\\QEL-SetACL.exe");
}

ustring LauncherReturnFile(const SetupState& state) {
  // "/IBS" comes from the update module's launcher (which adds "/IU"); it
  // decides the hand-back on its own, as the open-at-end mode does.
  if (HasSwitch(state, u"/IBS")) return state.TempFolder + u"\\QELIUBSreturn.dat";
  if (HasSwitch(state, u"/BS")) return state.TempFolder + u"\\QELBSreturn.dat";
  return {};
}

void WriteLauncherReturnFile(SetupContext& ctx, const ustring& command) {
  ustring path = LauncherReturnFile(ctx.state);
  if (path.empty()) return;
  std::string ansi = ctx.os.system.EncodeAnsi(command + u"\r\n");
  ctx.os.files.WriteFile(path, std::vector<uint8_t>(ansi.begin(), ansi.end()));
}

}  // namespace qel

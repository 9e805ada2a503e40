#include "companions/companions.h"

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

// Copies `besideName` from Setup's folder, or else writes the carried
// resource, to `target`.
bool PlaceCompanion(SetupContext& ctx, const ustring& besideName, int resourceId, const ustring& target) {
  ustring beside = BesideSetup(ctx.state, besideName);
  if (ctx.os.files.FileExists(beside)) return ctx.os.files.CopyFile(beside, target);
  auto bytes = ctx.os.resources.LoadOwnResource(kRcData, resourceId);
  return bytes && ctx.os.files.WriteFile(target, *bytes);
}

ustring Quoted(const ustring& path) { return u"\"" + path + u"\""; }

}  // namespace

ustring MakeCompactName(const ustring& programName) {
  ustring out;
  for (char16_t c : programName)
    if (!IsDroppedFromCompactName(c)) out.push_back(c);
  return out;
}

ustring UninstallerFileName(const ustring& compactName) { return u"Uninstall-" + compactName + u".exe"; }

ustring StageUninstaller(SetupContext& ctx, const ustring& fileName) {
  ustring target = ctx.state.TempFolder + u"\\S-" + fileName;
  ctx.os.files.DeleteFile(target);
  return PlaceCompanion(ctx, u"QELUninstaller.exe", kUninstallerResourceId, target) ? target : ustring();
}

ustring UninstallAfterCancelCommand(const ustring& uninstallerPath, const ustring& definitionPath) {
  return Quoted(uninstallerPath) + u" " + definitionPath + u" /AUTO";
}

ustring UninstallEarlierVersionCommand(const ustring& uninstallCommand, bool keepOldRegistry) {
  return uninstallCommand + (keepOldRegistry ? u" /AUTO /NS /NR" : u" /AUTO /NS");
}

ustring GetAclToolCommand(const ustring& uninstallerPath) { return Quoted(uninstallerPath) + u" /GETSETACL"; }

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
  ustring target = ctx.state.TempFolder + u"\\QELIU.exe";
  if (auto bytes = ctx.os.resources.LoadOwnResource(kRcData, kInternetUpdaterResourceId)) {
    ctx.os.files.WriteFile(target, *bytes);
    return;
  }
  ustring beside = BesideSetup(ctx.state, u"QELInternetUpdater.exe");
  if (ctx.os.files.FileExists(beside)) ctx.os.files.CopyFile(beside, target);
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
  ustring helper = BesideSetup(s, u"QELAnimSupport.exe");
  if (!ctx.os.files.FileExists(helper)) {
    helper = s.TempFolder + u"\\QELAnimSupport.exe";
    auto bytes = ctx.os.resources.LoadOwnResource(kRcData, kAnimationSupportResourceId);
    if (!bytes || !ctx.os.files.WriteFile(helper, *bytes)) helper.clear();
  }
  bool ran = !helper.empty() && ctx.os.processes.Run(Quoted(helper) + u" " + Quoted(s.SystemFolder), true, true).started;
  bool ready = ran && ctx.os.files.FileExists(s.SystemFolder + u"\\Gif89.dll") &&
               ctx.os.files.FileExists(s.TempFolder + u"\\QELTEMP.GIF");
  if (!ready) {
    s.AnimationUnavailable = true;
    s.AnimationOff = true;
  }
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

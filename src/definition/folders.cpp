/*
 * Fills the SetupState folder fields that the definition's path keywords name.
 * ResolveSystemFolders first clears the system folders and asks the shell for them. If the shell
 * fails or leaves Windows or system blank, it asks the system calls instead, then fills any gap
 * with a fixed fallback and strips trailing backslashes. ResolveProgramFilesFolders reads Program
 * Files and Common Files from the shell. For a 64-bit install it swaps an "(x86)" answer for the
 * native folder, using the CurrentVersion registry values or the folder name itself.
 */
#include "definition/folders.h"

#include <exception>
#include <optional>

#include "core/registry_view.h"

namespace qel {

namespace {

constexpr char16_t kCurrentVersionKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

void TakeFromSystemCalls(SetupContext& ctx) {
  ctx.state.WindowsFolder = ctx.os.system.GetWindowsFolder();
  ctx.state.SystemFolder = ctx.os.system.GetSystemFolder();
}

void ReadSystemFolders(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.Is64BitOs) s.SysWow64Folder = ctx.os.system.GetSysWow64Folder();
  s.TempFolder = ctx.os.system.GetTempFolder();
  s.WindowsFolder = SpecialFolder(ctx, kCsidlWindows);
  s.SystemFolder = SpecialFolder(ctx, kCsidlSystem);
  s.FontsFolder = SpecialFolder(ctx, kCsidlFonts);
  s.CommonAppDataFolder = SpecialFolder(ctx, kCsidlCommonAppData);
  s.LocalAppDataFolder = SpecialFolder(ctx, kCsidlLocalAppData);
  // The shell may return blank Windows or system paths; the direct system calls then replace both
  // together.
  if (Trim(s.WindowsFolder).empty() || Trim(s.SystemFolder).empty()) TakeFromSystemCalls(ctx);
}

void UseIfEmpty(ustring& folder, const ustring& fallback) {
  if (folder.empty()) folder = fallback;
}

// Only empty folders are filled; SysWow64Folder and LocalAppDataFolder have no fallback and can
// stay empty.
void ApplyFallbacks(SetupState& s) {
  UseIfEmpty(s.TempFolder, u"C:\\WINDOWS\\TEMP");
  UseIfEmpty(s.WindowsFolder, u"C:\\WINDOWS");
  UseIfEmpty(s.SystemFolder, u"C:\\WINDOWS\\SYSTEM");
  UseIfEmpty(s.FontsFolder, u"C:\\WINDOWS\\Fonts");
  UseIfEmpty(s.CommonAppDataFolder,
             s.OsMajor < 6 ? u"C:\\Documents and Settings\\All Users\\Application Data" : u"C:\\ProgramData");
  // Every stored folder ends without a backslash, so callers can append "\name" to any of them.
  for (ustring* folder : {&s.TempFolder, &s.WindowsFolder, &s.SystemFolder, &s.SysWow64Folder, &s.FontsFolder,
                          &s.CommonAppDataFolder, &s.LocalAppDataFolder})
    *folder = RemoveTrailingBackslash(*folder);
}

// The folder a value under CurrentVersion names, in the current registry
// view: nullopt when the value is blank, empty when its folder is missing.
std::optional<ustring> RegistryFolder(SetupContext& ctx, const ustring& name) {
  auto value = ctx.os.registry.QueryValue(RootKey::LocalMachine, kCurrentVersionKey, name,
                                          CurrentRegistryView(ctx.state));
  if (!value || Trim(value->text).empty()) return std::nullopt;
  ustring folder = RemoveTrailingBackslash(value->text);
  return ctx.os.files.FolderExists(folder) ? folder : ustring();
}

// A 64-bit product whose Program Files came back as the (x86) folder.
void UseNativeProgramFiles(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Kept because RegistryFolder sets ProgramFilesFolder to empty when the registry names a missing
  // folder, and the shell's answer is then the only path left to strip.
  ustring shellAnswer = s.ProgramFilesFolder;
  if (auto folder = RegistryFolder(ctx, u"ProgramFilesDir")) s.ProgramFilesFolder = *folder;
  if (auto folder = RegistryFolder(ctx, u"CommonFilesDir")) s.CommonFilesFolder = *folder;
  // The registry gave an existing folder whose name has no "86", so it is taken as the native one.
  if (!s.ProgramFilesFolder.empty() && s.ProgramFilesFolder.find(u"86") == ustring::npos) return;
  // Still the 32-bit folder: its name without " (x86)" is the 64-bit one.
  const ustring& path = s.ProgramFilesFolder.empty() ? shellAnswer : s.ProgramFilesFolder;
  size_t x86 = FindNoCase(path, u"(X86)");
  if (x86 == ustring::npos) return;
  // For "C:\Program Files (x86)" the match is at 17, and the part before it, "C:\Program Files ",
  // trims to "C:\Program Files".
  ustring folder = RemoveTrailingBackslash(Trim(path.substr(0, x86)));
  if (folder.empty() || !ctx.os.files.FolderExists(folder)) return;
  s.ProgramFilesFolder = folder;
  if (ctx.os.files.FolderExists(folder + u"\\Common Files")) s.CommonFilesFolder = folder + u"\\Common Files";
}

}  // namespace

ustring SpecialFolder(SetupContext& ctx, int csidl) { return ctx.os.system.GetSpecialFolder(csidl); }

void ResolveSystemFolders(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Cleared first so a folder found on an earlier run cannot survive when this run cannot read it.
  for (ustring* folder : {&s.TempFolder, &s.DesignatedTempFolder, &s.WindowsFolder, &s.SystemFolder,
                          &s.SysWow64Folder, &s.FontsFolder, &s.CommonAppDataFolder, &s.LocalAppDataFolder})
    folder->clear();
  try {
    ReadSystemFolders(ctx);
  } catch (const std::exception&) {
    // Folders read before the exception keep their values; the rest are left to the fallbacks.
    TakeFromSystemCalls(ctx);
  }
  ApplyFallbacks(s);
  s.DesignatedTempFolder = s.TempFolder.empty() ? s.SystemFolder : s.TempFolder;
}

void ResolveProgramFilesFolders(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.ProgramFilesFolder = RemoveTrailingBackslash(SpecialFolder(ctx, kCsidlProgramFiles));
  s.CommonFilesFolder = RemoveTrailingBackslash(SpecialFolder(ctx, kCsidlProgramFilesCommon));
  // Called before the registry lookups below, which query in CurrentRegistryView.
  UseInstallRegistryView(s);
  // The "86" test matches any path containing those two characters, not only "(x86)".
  if (s.InstallAs64Bit && s.ProgramFilesFolder.find(u"86") != ustring::npos) {
    UseNativeProgramFiles(ctx);
  } else if (s.ProgramFilesFolder.empty()) {
    if (auto folder = RegistryFolder(ctx, u"ProgramFilesDir")) s.ProgramFilesFolder = *folder;
  }
}

}  // namespace qel

#include "definition/folders.h"

namespace qel {

void ResolveSystemFolders(SetupContext& ctx, bool userProfile) {
  SetupState& s = ctx.state;
  s.TempFolder = RemoveTrailingBackslash(ctx.os.system.GetTempFolder());
  ustring windows = ctx.os.system.GetEnvironmentVariable(u"SystemRoot");
  if (windows.empty()) windows = u"C:\\Windows";
  s.WindowsFolder = RemoveTrailingBackslash(windows);
  s.SystemFolder = s.WindowsFolder + u"\\system32";
  s.SysWow64Folder = s.Is64BitOs ? s.WindowsFolder + u"\\SysWOW64" : s.SystemFolder;
  s.FontsFolder = s.WindowsFolder + u"\\Fonts";
  s.LocalAppDataFolder = RemoveTrailingBackslash(ctx.os.system.GetEnvironmentVariable(u"LOCALAPPDATA"));
  s.CommonAppDataFolder = RemoveTrailingBackslash(ctx.os.system.GetEnvironmentVariable(u"ProgramData"));
}

void ResolveProgramFilesFolders(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // A 32-bit product on 64-bit Windows lives in the (x86) folder.
  ustring name = (s.Is64BitOs && !s.InstallAs64Bit) ? u"ProgramFiles(x86)" : u"ProgramW6432";
  ustring folder = ctx.os.system.GetEnvironmentVariable(name);
  if (folder.empty()) folder = ctx.os.system.GetEnvironmentVariable(u"ProgramFiles");
  s.ProgramFilesFolder = RemoveTrailingBackslash(folder);
  s.CommonFilesFolder = s.ProgramFilesFolder.empty() ? ustring() : s.ProgramFilesFolder + u"\\Common Files";
}

void correctfolders(SetupContext& ctx) {}

}  // namespace qel

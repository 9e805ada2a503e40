/*
 * Fills the run's state with the computer's folders and bitness, then starts the log file, whose
 * name comes from the product name.
 */
#include "uninstall/run_basics.h"

#include <algorithm>

#include "checks/windows_identity.h"
#include "core/text_codec.h"

namespace qel {

void LearnTheComputer(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.Is64BitOs = ctx.os.system.Is64BitOs();
  s.WindowsFolder = ctx.os.system.GetWindowsFolder();
  s.SystemFolder = ctx.os.system.GetSystemFolder();
  s.SysWow64Folder = ctx.os.system.GetSysWow64Folder();
  // Temp and Fonts are stored without a trailing backslash, because later paths append "\" and a
  // name.
  s.TempFolder = RemoveTrailingBackslash(ctx.os.system.GetTempFolder());
  constexpr int kCsidlFonts = 0x14;
  s.FontsFolder = RemoveTrailingBackslash(ctx.os.system.GetSpecialFolder(kCsidlFonts));
  if (s.Is64BitOs) DisableFsRedirection(ctx);
}

void OpenRunLog(SetupContext& ctx, const ustring& title, const ustring& productName) {
  SetupState& s = ctx.state;
  // Only what a file name may hold, so that the log stays in the temp folder.
  ustring compact;
  for (char16_t c : productName)
    if (c >= 32 && ustring_view(u" \\/:*?\"<>|").find(c) == ustring_view::npos) compact += c;
  // An empty name, as from an unread definition, or one of dots only, like "...", becomes
  // "Unknown".
  if (compact.empty() || std::all_of(compact.begin(), compact.end(), [](char16_t c) { return c == u'.'; }))
    compact = u"Unknown";
  s.LogCodePage = 1200;
  s.LogFilePath = s.TempFolder + u"\\" + title + u"-" + compact + u".txt";
  // Writing just the byte-order mark replaces any earlier log; LogOpen records whether that
  // worked.
  s.LogOpen = ctx.os.files.WriteFile(s.LogFilePath, ByteOrderMark(s.LogCodePage));
}

}  // namespace qel

// Fonts in the system font table. GetFontResourceInfoW is exported by gdi32
// but not declared by the SDK headers, so it is looked up by name.
#include "platform/win32/font_table.h"

#include "platform/win32/fs_redirection.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"

namespace qel::win32 {
namespace {

using GetFontResourceInfoWFn = BOOL(WINAPI*)(LPCWSTR, LPDWORD, LPVOID, DWORD);
constexpr DWORD kQueryDescription = 1;  // QFR_DESCRIPTION
constexpr DWORD kDescriptionChars = 255;
// How long the broadcast waits for each window.
constexpr UINT kBroadcastTimeout = 1000;  // ms

}  // namespace

std::optional<ustring> DescribeLoadedFont(const ustring& path) {
  auto query = GetProc<GetFontResourceInfoWFn>(GetModuleHandleW(L"gdi32.dll"), "GetFontResourceInfoW");
  if (!query) return std::nullopt;
  wchar_t description[kDescriptionChars + 1] = {};
  DWORD size = kDescriptionChars * sizeof(wchar_t);
  if (!query(W(FileSystemPath(path)), &size, description, kQueryDescription)) return std::nullopt;
  ustring text = U(description);
  if (text.empty()) return std::nullopt;
  return text;
}

int AddFontFile(const ustring& path) { return AddFontResourceW(W(FileSystemPath(path))); }

bool RemoveFontFile(const ustring& path) { return RemoveFontResourceW(W(FileSystemPath(path))) != FALSE; }

void BroadcastFontChange() {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, kBroadcastTimeout, &ignored);
}

}  // namespace qel::win32

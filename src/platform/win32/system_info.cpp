// System facts: Windows version, bitness, own program, version resources,
// environment, folders.
#include "platform/win32/windows_api.h"

#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32/font_table.h"
#include "platform/win32/fs_redirection.h"
#include "platform/win32/library_export.h"
#include "platform/win32/restore_point.h"
#include "platform/win32/sha256.h"
#include "platform/win32/shell_folders.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

using GetFileVersionInfoSizeWFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using GetFileVersionInfoWFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using VerQueryValueWFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// Drops everything from the first NUL on. Version strings can carry their terminating NUL inside
// the reported length.
ustring CutAtNul(ustring s) {
  size_t nul = s.find(u'\0');
  if (nul != ustring::npos) s.resize(nul);
  return s;
}

class Win32SystemInfo final : public SystemInfo {
 public:
  OsVersion GetOsVersion() override {
    OsVersion v;
    // RtlGetVersion reports the real version; GetVersionExW is capped by the
    // manifest's compatibility list.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    auto rtlGetVersion = GetProc<RtlGetVersionFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // When the call is missing or fails, an OsVersion with default fields is returned.
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) return v;
    v.major = static_cast<int>(info.dwMajorVersion);
    v.minor = static_cast<int>(info.dwMinorVersion);
    v.build = static_cast<int>(info.dwBuildNumber);
    v.platformId = static_cast<int>(info.dwPlatformId);
    v.servicePackMajor = info.wServicePackMajor;
    v.servicePackMinor = info.wServicePackMinor;
    v.suiteMask = info.wSuiteMask;
    v.productType = info.wProductType;
    // Forces the last character of the service-pack text to NUL in case the fixed array is full.
    info.szCSDVersion[sizeof(info.szCSDVersion) / sizeof(wchar_t) - 1] = L'\0';
    v.servicePackText = U(info.szCSDVersion);
    return v;
  }

  bool Is64BitOs() override {
#ifdef _WIN64
    return true;
#else
    // A 32-bit program on 64-bit Windows runs under WOW64. IsWow64Process is
    // missing on the oldest systems, which are all 32-bit.
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64 = GetProc<IsWow64ProcessFn>(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    // True only when the function exists, succeeds and reports WOW64.
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
#endif
  }

  ustring GetCommandLine() override { return U(GetCommandLineW()); }

  ustring GetOwnModulePath() override {
    std::vector<wchar_t> buffer(4096);
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // n equal to the buffer size means the path was cut off, so an empty string is returned
    // instead of a shortened path.
    if (n == 0 || n >= buffer.size()) return {};
    return U(buffer.data(), n);
  }

  std::optional<FileVersion> GetFileVersion(const ustring& path) override {
    auto block = ReadVersionBlock(path);
    if (!block) return std::nullopt;
    FileVersion version;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    // Not checked for null because ReadVersionBlock returns a block only after finding all three
    // functions.
    auto query = version_.Get<VerQueryValueWFn>("VerQueryValueW");
    // The root block gives VS_FIXEDFILEINFO. Without it, a version with default fields is returned
    // rather than nullopt. Example: dwFileVersionMS 0x00050001 and LS 0x0A280000 give 5.1.2600.0.
    if (query(block->data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &size) && fixed &&
        size >= sizeof(VS_FIXEDFILEINFO)) {
      version.major = HIWORD(fixed->dwFileVersionMS);
      version.minor = LOWORD(fixed->dwFileVersionMS);
      version.build = HIWORD(fixed->dwFileVersionLS);
      version.revision = LOWORD(fixed->dwFileVersionLS);
    }
    return version;
  }

  std::optional<ustring> GetVersionString(const ustring& path, const ustring& name) override {
    auto block = ReadVersionBlock(path);
    if (!block) return std::nullopt;
    auto query = version_.Get<VerQueryValueWFn>("VerQueryValueW");
    struct Translation {
      WORD language, codePage;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    // Only the first translation is used. A block without one gives nullopt.
    if (!query(block->data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translations), &size) ||
        !translations || size < sizeof(Translation)) {
      return std::nullopt;
    }
    wchar_t table[64];
    // Example: language 0x0409 and code page 0x04b0 give "\StringFileInfo\040904b0\", and the
    // value name is then appended.
    swprintf(table, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language, translations[0].codePage);
    std::wstring subBlock = table + std::wstring(W(name));
    wchar_t* text = nullptr;
    UINT length = 0;
    if (!query(block->data(), subBlock.c_str(), reinterpret_cast<LPVOID*>(&text), &length)) return std::nullopt;
    // An existing but empty value gives an empty string. A missing one gave nullopt above.
    if (!text || length == 0) return ustring();
    return CutAtNul(U(text, length));
  }

  ustring GetEnvironmentVariable(const ustring& name) override {
    // Reads the name a 32-bit program would read for `name`.
    ustring viewName = EnvironmentNameForView(name);
    std::vector<wchar_t> buffer(256);
    for (;;) {
      DWORD n = GetEnvironmentVariableW(W(viewName), buffer.data(), static_cast<DWORD>(buffer.size()));
      // A missing variable returns 0 and gives an empty string. A return at least the buffer size
      // is the size needed including the NUL, so the buffer grows and the call repeats.
      if (n == 0) return {};
      if (n < buffer.size()) return U(buffer.data(), n);
      buffer.resize(n);
    }
  }

  bool IsThemeActive() override {
    auto isThemeActive = uxtheme_.Get<BOOL(WINAPI*)()>("IsThemeActive");
    return isThemeActive && isThemeActive();
  }

  int GetSystemDepPolicy() override {
    // Windows XP SP3 and later.
    using GetSystemDEPPolicyFn = int(WINAPI*)();
    auto getPolicy = GetProc<GetSystemDEPPolicyFn>(GetModuleHandleW(L"kernel32.dll"), "GetSystemDEPPolicy");
    if (!getPolicy) return -1;
    int policy = getPolicy();
    // Values outside 0 to 3 are reported as -1, the same as a missing function.
    return policy >= 0 && policy <= 3 ? policy : -1;
  }

  uint16_t GetSystemDefaultLangId() override { return GetSystemDefaultLangID(); }

  ustring GetCurrentFolder() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      // Grows the buffer the same way: a return at least the buffer size is the size needed.
      DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
      if (n == 0) return {};
      if (n < buffer.size()) return U(buffer.data(), n);
      buffer.resize(n);
    }
  }

  bool SetCurrentFolder(const ustring& path) override { return SetCurrentDirectoryW(W(path)) != FALSE; }

  ustring GetTempFolder() override {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
      DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
      if (n == 0) return {};
      // The temp path comes back with a trailing backslash, which is removed.
      if (n < buffer.size()) return RemoveTrailingBackslash(U(buffer.data(), n));
      buffer.resize(n);
    }
  }

  // Meaningful only directly after a failing call on the same thread, before any other API call.
  uint32_t LastError() override { return GetLastError(); }

  ustring FormatNow() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t date[128] = {}, time[128] = {};
    // The format results are ignored. A failing call leaves its zeroed buffer, which gives an
    // empty date or time part.
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, 128);
    return U(date) + u" " + U(time);
  }

  ustring GetSpecialFolder(int csidl) override { return ShellFolder(csidl); }
  ustring GetWindowsFolder() override { return WindowsDirectory(); }
  ustring GetSystemFolder() override { return SystemDirectory(); }

  LocalTime LocalNow() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  }

  ustring DefaultFontFace() override {
    // DEFAULT_GUI_FONT is a stock object and is not deleted.
    return FaceOf(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  }

  ustring ResolveFontFace(const ustring& face) override {
    LOGFONTW wanted = {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // The name is cut to LF_FACESIZE-1 characters plus NUL. The face the mapper actually picks is
    // returned, so an unknown name gives the face used in its place.
    lstrcpynW(wanted.lfFaceName, W(face), LF_FACESIZE);
    HFONT font = CreateFontIndirectW(&wanted);
    if (!font) return {};
    ustring real = FaceOf(font);
    DeleteObject(font);
    return real;
  }

  std::string EncodeAnsi(const ustring& text) override {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_ACP, 0, W(text), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // A failed size query gives 0 and an empty string. The length is passed explicitly, so the
    // output has no terminating NUL.
    std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, W(text), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
  }

  std::optional<MemoryStatus> GetMemoryStatus() override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    // Only total and available physical memory are reported.
    return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
  }

  std::optional<DiskSpace> GetDiskSpace(const ustring& root) override {
    ULARGE_INTEGER callerFree, total, free;
    if (!GetDiskFreeSpaceExW(W(root), &callerFree, &total, &free)) return std::nullopt;
    // Reports the total and free bytes of the disk. The free space counted against the caller's
    // quota is not returned.
    return DiskSpace{total.QuadPart, free.QuadPart};
  }

  DisplayMetrics GetDisplayMetrics() override {
    DisplayMetrics metrics;
    metrics.width = GetSystemMetrics(SM_CXSCREEN);
    metrics.height = GetSystemMetrics(SM_CYSCREEN);
    if (HDC screen = GetDC(nullptr)) {
      // Colour depth is bits per pixel times planes. If no screen DC is available, bitsPerPixel
      // keeps its default.
      metrics.bitsPerPixel = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
      ReleaseDC(nullptr, screen);
    }
    return metrics;
  }

  ustring DecimalSeparator() override {
    wchar_t separator[8] = {};
    // Falls back to "." when the locale query fails.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) == 0) return u".";
    return U(separator);
  }

  ustring GetSysWow64Folder() override {
    // Missing on Windows 2000; fails on 32-bit Windows.
    using GetSystemWow64DirectoryWFn = UINT(WINAPI*)(LPWSTR, UINT);
    auto getFolder =
        GetProc<GetSystemWow64DirectoryWFn>(GetModuleHandleW(L"kernel32.dll"), "GetSystemWow64DirectoryW");
    if (!getFolder) return {};
    wchar_t folder[MAX_PATH + 1] = {};
    UINT n = getFolder(folder, MAX_PATH + 1);
    // n above MAX_PATH is the size the folder would need, so the folder is treated as unavailable.
    if (n == 0 || n > MAX_PATH) return {};
    return RemoveTrailingBackslash(U(folder, n));
  }

  bool RestartWindows() override {
    // Without the shutdown privilege enabled, the call fails and false is returned.
    return ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION |
                                         SHTDN_REASON_FLAG_PLANNED) != FALSE;
  }

  ustring DecodeCodePage(const std::vector<uint8_t>& bytes, int codePage) override {
    if (bytes.empty()) return {};
    // Code page 0 stands for the ANSI code page.
    UINT page = codePage == 0 ? CP_ACP : UINT(codePage);
    const char* in = reinterpret_cast<const char*>(bytes.data());
    int n = MultiByteToWideChar(page, 0, in, static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(page, 0, in, static_cast<int>(bytes.size()), out.data(), n);
    return U(out);
  }

  std::string EncodeCodePage(const ustring& text, int codePage) override {
    if (text.empty()) return {};
    UINT page = codePage == 0 ? CP_ACP : UINT(codePage);
    int n = WideCharToMultiByte(page, 0, W(text), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(page, 0, W(text), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
  }

  void Pause(uint32_t milliseconds) override { ::Sleep(milliseconds); }

  // Self-registration and fonts (library_export.cpp, font_table.cpp).
  LibraryCallResult RunLibraryExport(const ustring& path, const std::string& entry,
                                     uint32_t milliseconds) override {
    return win32::RunLibraryExport(path, entry, milliseconds);
  }
  std::optional<ustring> DescribeLoadedFont(const ustring& path) override { return win32::DescribeLoadedFont(path); }
  int AddFontFile(const ustring& path) override { return win32::AddFontFile(path); }
  bool RemoveFontFile(const ustring& path) override { return win32::RemoveFontFile(path); }
  void BroadcastFontChange() override { win32::BroadcastFontChange(); }
  ustring ErrorText(uint32_t error) override {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FormatMessageW allocated the text with LocalAlloc; it is freed after being copied.
    if (length == 0 || !text) return {};
    ustring result = U(std::wstring(text, length));
    LocalFree(text);
    // Strips trailing line breaks and spaces. Example: "Access is denied.\r\n" becomes "Access is
    // denied.".
    while (!result.empty() && (result.back() == u'\n' || result.back() == u'\r' || result.back() == u' '))
      result.pop_back();
    return result;
  }
  // SHCNE_ASSOCCHANGED asks the shell to reread associations and icons.
  void NotifyShellOfChanges() override { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }
  std::optional<int64_t> BeginRestorePoint(const ustring& description) override {
    return win32::BeginRestorePoint(description);
  }
  bool EndRestorePoint(int64_t sequence) override { return win32::EndRestorePoint(sequence); }
  bool RemoveRestorePoint(int64_t sequence) override { return win32::RemoveRestorePoint(sequence); }
  // Ends at once: no destructors or exit handlers of this process run.
  void EndAbruptly(uint32_t exitCode) override { TerminateProcess(GetCurrentProcess(), exitCode); }

  std::optional<std::array<uint8_t, 32>> Sha256(const std::vector<uint8_t>& bytes) override {
    return Sha256Of(bytes);
  }

 private:
  // The face the font mapper chose for a font, as a device context reports it.
  static ustring FaceOf(HFONT font) {
    // A memory DC takes the font so GetTextFaceW reports the mapper's choice. The old object is
    // restored before the DC is deleted, and the font stays the caller's to delete.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, old);
    DeleteDC(dc);
    return U(face);
  }

  // The whole version information block of a file; nullopt without one.
  std::optional<std::vector<uint8_t>> ReadVersionBlock(const ustring& path) {
    auto getSize = version_.Get<GetFileVersionInfoSizeWFn>("GetFileVersionInfoSizeW");
    auto getInfo = version_.Get<GetFileVersionInfoWFn>("GetFileVersionInfoW");
    auto query = version_.Get<VerQueryValueWFn>("VerQueryValueW");
    if (!getSize || !getInfo || !query) return std::nullopt;
    // The file the file calls see: a system file of a 32-bit product is
    // read from the 32-bit system folder while redirection is on.
    const ustring file = FileSystemPath(path);
    DWORD ignored = 0;
    // Size 0 means no version resource or no readable file, which gives nullopt.
    DWORD size = getSize(W(file), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<uint8_t> block(size);
    if (!getInfo(W(file), 0, size, block.data())) return std::nullopt;
    return block;
  }

  // Each instance loads its own library handles. Functions are looked up by name on every call.
  SystemLibrary version_{L"version.dll"};
  SystemLibrary uxtheme_{L"uxtheme.dll"};
};

}  // namespace

// Each call makes a new object with its own library handles.
std::unique_ptr<SystemInfo> CreateSystemInfo() { return std::make_unique<Win32SystemInfo>(); }

}  // namespace qel::win32

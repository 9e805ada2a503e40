// Files through the wide-character Win32 calls, so that any Unicode path works.
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

// ReadFile and WriteFile move at most a DWORD at a time; whole megabytes
// keep the number of calls small.
constexpr DWORD kChunk = 1u << 24;

DWORD Attributes(const ustring& path) { return GetFileAttributesW(W(path)); }

class Win32FileSystem final : public FileSystem {
 public:
  bool FileExists(const ustring& path) override {
    DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool FolderExists(const ustring& path) override {
    DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool CreateFolder(const ustring& path) override { return CreateDirectoryW(W(path), nullptr) != FALSE; }

  std::optional<std::vector<uint8_t>> ReadFile(const ustring& path) override {
    Handle file(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return std::nullopt;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return std::nullopt;
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kChunk));
      DWORD got = 0;
      if (!::ReadFile(file.get(), bytes.data() + done, want, &got, nullptr)) return std::nullopt;
      if (got == 0) break;  // the file shrank while we read it
      done += got;
    }
    bytes.resize(done);
    return bytes;
  }

  bool WriteFile(const ustring& path, const std::vector<uint8_t>& bytes) override {
    // OPEN_ALWAYS and truncating afterwards, not CREATE_ALWAYS: that one
    // refuses an existing hidden or system file.
    Handle file(CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kChunk));
      DWORD written = 0;
      if (!::WriteFile(file.get(), bytes.data() + done, want, &written, nullptr)) return false;
      done += written;
    }
    return SetEndOfFile(file.get()) != FALSE;
  }

  bool DeleteFile(const ustring& path) override { return DeleteFileW(W(path)) != FALSE; }

  bool CopyFile(const ustring& from, const ustring& to) override {
    return CopyFileW(W(from), W(to), FALSE) != FALSE;
  }

  bool CanWriteInFolder(const ustring& folder) override { return ProbeWriteInFolder(folder); }

  bool AppendFile(const ustring& path, const std::vector<uint8_t>& bytes) override {
    Handle file(CreateFileW(W(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    for (size_t done = 0; done < bytes.size();) {
      DWORD part = static_cast<DWORD>(std::min<size_t>(kChunk, bytes.size() - done));
      DWORD written = 0;
      if (!::WriteFile(file.get(), bytes.data() + done, part, &written, nullptr) || written != part) return false;
      done += written;
    }
    return true;
  }

  bool SetAttributes(const ustring& path, uint32_t attributes) override {
    return SetFileAttributesW(W(path), attributes) != FALSE;
  }

  bool MoveFile(const ustring& from, const ustring& to) override {
    return MoveFileExW(W(from), W(to), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != FALSE;
  }
};

}  // namespace

bool ProbeWriteInFolder(const ustring& folder) {
  static std::atomic<unsigned> counter{0};
  ustring base = RemoveTrailingBackslash(folder);
  // A few names, in case another process chose the same one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    wchar_t name[64];
    swprintf(name, 64, L"\\~qel%08lx%08lx%04x.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<unsigned long>(GetTickCount()), counter++ & 0xFFFFu);
    ustring probe = base + U(name);
    HANDLE file = CreateFileW(W(probe), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      DeleteFileW(W(probe));
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

std::unique_ptr<FileSystem> CreateFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace qel::win32

#pragma once
// Shared reference counts of DLL and OCX files: how many installations use
// a file, kept by Windows' convention as a REG_DWORD per file path under
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\SharedDLLs. A 64-bit file
// is counted in the 64-bit registry view, a 32-bit file in the 32-bit one.
// The uninstaller removes a file only when its count falls to zero.
#include <cstdint>
#include <optional>

#include "core/setup_context.h"

namespace qel {

inline constexpr char16_t kSharedDllsKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Where a file aimed at `targetPath` really lands on 64-bit Windows: a
// target in the system folder reaches the 64-bit system folder when the file
// is handled as 64-bit (redirection off) and the 32-bit one (SysWOW64)
// otherwise. Other targets, and every target on 32-bit Windows, are
// themselves. This is also the value name of the file's shared count.
ustring SystemFileLocation(const SetupState& state, const ustring& targetPath, bool is64Bit);

// The value name that counts the file installed at `targetPath` while
// file-system redirection is as it is now.
ustring SharedDllValueName(const SetupState& state, const ustring& targetPath);

enum class SharedCountMode {
  Add,      // one more installation uses the file
  Release,  // one installation less
};

// Add: 1 written, 0 failed. Release: 2 the last reference is gone (the value
// was deleted or was never there), 1 lowered, 0 failed.
inline constexpr int kSharedCountFailed = 0;
inline constexpr int kSharedCountWritten = 1;
inline constexpr int kSharedCountGone = 2;

// What UpdateSharedDllCount did, for the caller to record.
struct SharedCountChange {
  int result = kSharedCountFailed;
  ustring valueName;
  RegistryView view = RegistryView::Bits32;
  // The count found (nullopt: no value) and the count stored now (nullopt:
  // no value; after a failed write the count found).
  std::optional<uint32_t> before, after;
};

// The count of `valueName` in the view of `is64Bit`; nullopt when there is
// none (no value, or one that holds no count).
std::optional<uint32_t> ReadSharedDllCount(SetupContext& ctx, const ustring& valueName, bool is64Bit);

// Raises or lowers the count of `valueName` (see SharedDllValueName) in the
// 64-bit view when `is64Bit`, else in the 32-bit view. Adding a file that
// was on the computer before without a count (`preExisting`) counts the
// earlier user too: the absent count becomes 2.
SharedCountChange UpdateSharedDllCount(SetupContext& ctx, const ustring& valueName, bool is64Bit,
                                       SharedCountMode mode, bool preExisting);

}  // namespace qel

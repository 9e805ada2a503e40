/*
 * Reads and updates the SharedDLLs reference counts, and maps system-folder paths to the folder a
 * file really lands in on 64-bit Windows. UpdateSharedDllCount reads the current count through
 * ReadSharedDllCount, which accepts values of any type through CountOf. It then writes the new
 * count back as a REG_DWORD, or deletes the value on the last release. The returned
 * SharedCountChange records the counts before and after for the caller.
 */
#include "install/files/shared_dlls.h"

#include <algorithm>
#include <limits>

namespace qel {

namespace {

// Counts are clamped to this, so a wider value or an addition never wraps when narrowed to 32
// bits.
constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();

// The count a value holds; nullopt for a missing, unreadable or empty value.
// Counts written by other installers are not always REG_DWORD.
std::optional<uint32_t> CountOf(const std::optional<RegistryValue>& value) {
  if (!value) return std::nullopt;
  uint64_t count = 0;
  switch (value->type) {
    case RegistryValue::Type::Dword:
    case RegistryValue::Type::Qword:
      count = value->number;
      break;
    case RegistryValue::Type::String:
    case RegistryValue::Type::ExpandString:
    case RegistryValue::Type::MultiString: {
      if (value->text.empty()) return std::nullopt;
      double number = ReadLeadingNumber(value->text);
      // A reading of zero or below becomes 0, and a fraction is dropped: 2.7 gives 2.
      count = number > 0 ? uint64_t(number) : 0;
      break;
    }
    case RegistryValue::Type::Binary:
      if (value->bytes.empty()) return std::nullopt;
      // Up to the first four bytes are read, lowest first: bytes 05 01 give 0x0105, that is 261.
      for (size_t i = std::min<size_t>(value->bytes.size(), 4); i-- > 0;) count = (count << 8) | value->bytes[i];
      break;
  }
  return uint32_t(std::min(count, kMaxCount));
}

}  // namespace

ustring SystemFileLocation(const SetupState& state, const ustring& targetPath, bool is64Bit) {
  // On 32-bit Windows, or with no system folder known, nothing is redirected.
  if (!state.Is64BitOs || state.SystemFolder.empty()) return targetPath;
  // Only the first match, found ignoring case, is swapped; the rest of the path keeps its own
  // spelling.
  size_t at = FindNoCase(targetPath, state.SystemFolder);
  if (at == ustring::npos) return targetPath;
  const ustring& folder = is64Bit ? state.SystemFolder : state.SysWow64Folder;
  return targetPath.substr(0, at) + folder + targetPath.substr(at + state.SystemFolder.size());
}

ustring SharedDllValueName(const SetupState& state, const ustring& targetPath) {
  // Redirection off means the file goes where a 64-bit path leads, so that flag stands in for the
  // bitness.
  return SystemFileLocation(state, targetPath, state.FsRedirectionOff);
}

std::optional<uint32_t> ReadSharedDllCount(SetupContext& ctx, const ustring& valueName, bool is64Bit) {
  RegistryView view = is64Bit ? RegistryView::Bits64 : RegistryView::Bits32;
  return CountOf(ctx.os.registry.QueryValue(RootKey::LocalMachine, kSharedDllsKey, valueName, view));
}

SharedCountChange UpdateSharedDllCount(SetupContext& ctx, const ustring& valueName, bool is64Bit,
                                       SharedCountMode mode, bool preExisting) {
  Registry& registry = ctx.os.registry;
  SharedCountChange change;
  change.valueName = valueName;
  change.view = is64Bit ? RegistryView::Bits64 : RegistryView::Bits32;
  change.before = ReadSharedDllCount(ctx, valueName, is64Bit);
  change.after = change.before;

  auto write = [&](uint64_t count) {
    uint32_t stored = uint32_t(std::min(count, kMaxCount));
    // after changes only when the write succeeds, so a failure leaves it at the count found.
    if (!registry.SetValue(RootKey::LocalMachine, kSharedDllsKey, valueName, RegistryValue::Dword(stored),
                           change.view))
      return false;
    change.after = stored;
    return true;
  };

  if (mode == SharedCountMode::Add) {
    // A file that was there before without a count has a user we know
    // nothing of: counting it keeps the file when this product goes.
    uint64_t count = uint64_t(change.before.value_or(0)) + (!change.before && preExisting ? 2 : 1);
    change.result = write(count) ? kSharedCountWritten : kSharedCountFailed;
    return change;
  }

  uint32_t current = change.before.value_or(0);
  // At 1, 0 or no value, the value is deleted if there was one. The result is Gone even when the
  // delete fails, and after then stays at the count found.
  if (current <= 1) {
    if (change.before && registry.DeleteValue(RootKey::LocalMachine, kSharedDllsKey, valueName, change.view))
      change.after.reset();
    change.result = kSharedCountGone;
    return change;
  }
  // A count of 3 becomes 2.
  change.result = write(current - 1) ? kSharedCountWritten : kSharedCountFailed;
  return change;
}

}  // namespace qel

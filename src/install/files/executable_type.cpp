/*
 * Reads the first 1000 bytes of a file through the shared file table and reports the machine field
 * of its PE header, found through the offset stored in the DOS header. A file that is short,
 * cannot be opened or has an unknown machine value gives "Unknown".
 */
#include "install/files/executable_type.h"

#include "install/files/file_errors.h"
#include "install/files/file_table.h"

namespace qel {

namespace {

constexpr size_t kHeadBytes = 1000;
constexpr size_t kHeaderOffsetAt = 60;  // e_lfanew of the DOS header

uint32_t LittleEndian(const Bytes& b, size_t at, size_t width) {
  uint32_t value = 0;
  // The bytes are assembled from the highest address down, so the bytes 0x64 0x86 give 0x8664.
  for (size_t i = width; i-- > 0;) value = (value << 8) | b[at + i];
  return value;
}

ustring MachineOf(const Bytes& head) {
  if (head.size() < kHeadBytes || head[0] != 'M' || head[1] != 'Z') return u"Unknown";
  uint64_t header = LittleEndian(head, kHeaderOffsetAt, 4);
  // The 2-byte machine field sits 4 bytes past the header offset, so it must end within the bytes
  // read: an offset of 128 reads bytes 132 and 133.
  if (header + 6 > head.size()) return u"Unknown";
  switch (LittleEndian(head, size_t(header) + 4, 2)) {
    case 0x8664: return u"AMD64";
    case 0x014C: return u"x86";
    case 0x0200: return u"IA64";
    default: return u"Unknown";
  }
}

}  // namespace

ustring GetExeMachineType(SetupContext& ctx, const ustring& path) {
  int slot = FreeFileU(ctx.state);
  if (slot == 0) return u"Unknown";
  try {
    OpenForBinaryInput(ctx, path, slot);
    Bytes head = ctx.state.FileTable[slot].size >= int64_t(kHeadBytes) ? GetBytesU(ctx, slot, kHeadBytes) : Bytes();
    CloseU(ctx, slot);
    return MachineOf(head);
  } catch (const FileError&) {
    CloseU(ctx, slot);
    return u"Unknown";
  }
}

}  // namespace qel

/*
 * Encodes and decodes journal records. EncodeRecord packs a change into a payload and wraps it in
 * a frame carrying the payload's length and CRC-32. The payload is a kind byte, a flag byte, 4
 * bytes of refersTo, 8 bytes of number and three length-prefixed UTF-16 texts, all least
 * significant byte first. DecodeJournal checks the magic header, then walks the frames and stops
 * at the first whose head, length, checksum or contents fail.
 */
#include "journal/journal_format.h"

#include <array>
#include <cstring>
#include <optional>

namespace qel {

namespace {

constexpr char kMagic[] = "QELJRNL1";
constexpr size_t kMagicSize = sizeof(kMagic) - 1;
constexpr size_t kFrameHead = 8;
// No record comes near this; a larger length is a torn or foreign frame.
constexpr uint32_t kLargestRecord = 1u << 20;

enum Flag : uint8_t {
  kMarked = 1,
  kIs64Bit = 2,
  kRegister = 4,
  kForUninstall = 8,
  kWasThere = 16,
  kWasRegistered = 32,
};

// Only the lowest `bytes` bytes of value are written; higher bits are dropped.
void PutNumber(JournalBytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// A text is its UTF-16 unit count in 4 bytes, then 2 bytes per unit: "ab" takes 4 + 4 = 8 bytes.
void PutText(JournalBytes& out, const ustring& text) {
  PutNumber(out, text.size(), 4);
  for (char16_t c : text) PutNumber(out, c, 2);
}

class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool Number(uint64_t& value, int bytes) {
    // Fails without moving when fewer than `bytes` remain; at_ never passes size_, so the
    // subtraction cannot wrap.
    if (size_ - at_ < size_t(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(bytes_[at_ + i]) << (8 * i);
    at_ += size_t(bytes);
    return true;
  }
  bool Text(ustring& text) {
    uint64_t count = 0;
    // The count is checked against the bytes left before resizing, so a corrupt count such as
    // 0xFFFFFFFF fails instead of allocating.
    if (!Number(count, 4) || (size_ - at_) / 2 < count) return false;
    text.resize(size_t(count));
    for (char16_t& c : text) {
      uint64_t unit = 0;
      // This read cannot fail, since the check above reserved 2 bytes per unit.
      Number(unit, 2);
      c = char16_t(unit);
    }
    return true;
  }
  bool AtEnd() const { return at_ == size_; }

 private:
  const uint8_t* bytes_;
  size_t size_, at_ = 0;
};

// Kinds are accepted only within these two ranges of ChangeKind values.
bool KnownKind(uint64_t kind) {
  return (kind >= uint8_t(ChangeKind::CreatedFolder) && kind <= uint8_t(ChangeKind::RestartOperation)) ||
         (kind >= uint8_t(ChangeKind::Began) && kind <= uint8_t(ChangeKind::Committed));
}

std::optional<Change> DecodeRecord(const uint8_t* bytes, size_t size) {
  Reader in(bytes, size);
  uint64_t kind = 0, flags = 0, refersTo = 0, number = 0;
  Change change{ChangeKind::Began, u""};
  // Bytes left after the third text also reject the record: a payload must be exactly one record.
  if (!in.Number(kind, 1) || !KnownKind(kind) || !in.Number(flags, 1) || !in.Number(refersTo, 4) ||
      !in.Number(number, 8) || !in.Text(change.path) || !in.Text(change.backupPath) || !in.Text(change.text) ||
      !in.AtEnd())
    return std::nullopt;
  change.kind = ChangeKind(kind);
  change.marked = flags & kMarked;
  change.is64Bit = flags & kIs64Bit;
  change.register_ = flags & kRegister;
  change.forUninstall = flags & kForUninstall;
  change.wasThere = flags & kWasThere;
  change.wasRegistered = flags & kWasRegistered;
  change.refersTo = uint32_t(refersTo);
  change.number = int64_t(number);
  return change;
}

}  // namespace

uint32_t Crc32(const uint8_t* bytes, size_t count) {
  // Built once, on first use, as the byte-at-a-time lookup table of the reflected CRC-32; the
  // value is inverted before and after.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

JournalBytes JournalHeader() { return JournalBytes(kMagic, kMagic + kMagicSize); }

JournalBytes EncodeRecord(const Change& change) {
  JournalBytes payload;
  payload.push_back(uint8_t(change.kind));
  payload.push_back(uint8_t((change.marked ? kMarked : 0) | (change.is64Bit ? kIs64Bit : 0) |
                            (change.register_ ? kRegister : 0) | (change.forUninstall ? kForUninstall : 0) |
                            (change.wasThere ? kWasThere : 0) | (change.wasRegistered ? kWasRegistered : 0)));
  PutNumber(payload, change.refersTo, 4);
  PutNumber(payload, uint64_t(change.number), 8);
  PutText(payload, change.path);
  PutText(payload, change.backupPath);
  PutText(payload, change.text);
  JournalBytes frame;
  frame.reserve(kFrameHead + payload.size());
  PutNumber(frame, payload.size(), 4);
  PutNumber(frame, Crc32(payload.data(), payload.size()), 4);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

DecodedJournal DecodeJournal(const JournalBytes& bytes) {
  DecodedJournal journal;
  // Without the magic bytes the result has header false and no records.
  if (bytes.size() < kMagicSize || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0) return journal;
  journal.header = true;
  size_t at = kMagicSize;
  while (at < bytes.size()) {
    Reader head(bytes.data() + at, bytes.size() - at);
    uint64_t length = 0, crc = 0;
    // A head shorter than 8 bytes, a length over kLargestRecord, or a length running past the end
    // marks a torn tail. Once the head is read, at + kFrameHead <= size, so the subtraction cannot
    // wrap.
    if (!head.Number(length, 4) || !head.Number(crc, 4) || length > kLargestRecord ||
        bytes.size() - at - kFrameHead < length) {
      journal.torn = true;
      break;
    }
    const uint8_t* payload = bytes.data() + at + kFrameHead;
    std::optional<Change> record;
    // A checksum mismatch leaves record empty, so it is handled like an undecodable payload.
    if (Crc32(payload, size_t(length)) == crc) record = DecodeRecord(payload, size_t(length));
    if (!record) {
      journal.torn = true;
      break;
    }
    journal.records.push_back(std::move(*record));
    at += kFrameHead + size_t(length);
  }
  return journal;
}

}  // namespace qel

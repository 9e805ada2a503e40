/*
 * Packs and unpacks the definition container. EncByteArrayBinary writes the marker as UTF-16 LE
 * units and adds the scramble value to each payload byte modulo 256. DecByteArrayBinary checks for
 * the marker, skips it and subtracts the value, so a non-empty payload comes back unchanged.
 */
#include "definition/container.h"

namespace qel {

namespace {

bool StartsWithMarker(const std::vector<uint8_t>& bytes) {
  // Compares the marker's units, low byte first; callers must supply at least 24 bytes.
  for (std::size_t i = 0; i < kContainerMarkerBytes / 2; ++i) {
    char16_t unit = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (unit != kContainerMarker[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> DecByteArrayBinary(const std::vector<uint8_t>& bytes, bool markerAbsent) {
  std::size_t start = 0;
  if (!markerAbsent) {
    if (bytes.size() <= kContainerMarkerBytes || !StartsWithMarker(bytes)) return bytes;
    start = kContainerMarkerBytes;
  }
  std::vector<uint8_t> out(bytes.begin() + std::ptrdiff_t(start), bytes.end());
  for (uint8_t& b : out) b = uint8_t(b - kContainerScramble);
  return out;
}

std::vector<uint8_t> EncByteArrayBinary(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  out.reserve(kContainerMarkerBytes + payload.size());
  for (std::size_t i = 0; i < kContainerMarkerBytes / 2; ++i) {
    out.push_back(uint8_t(kContainerMarker[i] & 0xFF));
    out.push_back(uint8_t(kContainerMarker[i] >> 8));
  }
  for (uint8_t b : payload) out.push_back(uint8_t(b + kContainerScramble));
  return out;
}

}  // namespace qel

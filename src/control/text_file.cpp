/*
 * Writes the text as UTF-16 little-endian bytes, low byte first, behind the FF FE byte-order mark.
 */
#include "control/text_file.h"

namespace qel {

std::vector<uint8_t> EncodeUtf16LeWithBom(const ustring& text) {
  std::vector<uint8_t> bytes{0xFF, 0xFE};
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(uint8_t(c & 0xFF));
    bytes.push_back(uint8_t(c >> 8));
  }
  return bytes;
}

}  // namespace qel

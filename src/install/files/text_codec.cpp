/*
 * Turns text into the bytes of a code page, and gives that code page's byte order mark and line
 * break for writing a text file. UTF-16 is written by hand in either byte order, UTF-8 comes
 * through ToUtf8, and any other number goes through the system's ANSI encoding.
 */
#include "install/files/text_codec.h"

namespace qel {

namespace {

void AppendUnits(Bytes& out, const ustring& text, bool bigEndian) {
  for (char16_t c : text) {
    // Each UTF-16 unit splits into two bytes: u'A' gives 41 00 little-endian and 00 41 big-endian.
    uint8_t low = uint8_t(c & 0xFF), high = uint8_t(c >> 8);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
}

}  // namespace

Bytes EncodeText(SystemInfo& system, const ustring& text, int codePage) {
  Bytes out;
  switch (codePage) {
    case 1200: AppendUnits(out, text, false); break;
    case 1201: AppendUnits(out, text, true); break;
    case 65001: {
      std::string utf8 = ToUtf8(text);
      out.assign(utf8.begin(), utf8.end());
      break;
    }
    default: {
      std::string ansi = system.EncodeAnsi(text);
      out.assign(ansi.begin(), ansi.end());
    }
  }
  return out;
}

Bytes ByteOrderMark(int codePage) {
  switch (codePage) {
    case 1200: return {0xFF, 0xFE};
    case 1201: return {0xFE, 0xFF};
    case 12000: return {0xFF, 0xFE, 0x00, 0x00};
    case 12001: return {0x00, 0x00, 0xFE, 0xFF};
    case 65001: return {0xEF, 0xBB, 0xBF};
    default: return {};
  }
}

Bytes LineBreak(int codePage) {
  switch (codePage) {
    case 1200: return {0x0D, 0x00, 0x0A, 0x00};
    case 1201: return {0x00, 0x0D, 0x00, 0x0A};
    case 12000: return {0x0D, 0, 0, 0, 0x0A, 0, 0, 0};
    case 12001: return {0, 0, 0, 0x0D, 0, 0, 0, 0x0A};
    default: return {0x0D, 0x0A};
  }
}

}  // namespace qel

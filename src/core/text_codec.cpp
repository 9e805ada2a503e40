/*
 * Converts between text and bytes by code page number. Decoding runs through DecodeBufferWith,
 * which finds and strips a byte-order mark, and DecodeWith, which handles the UTF-16 and UTF-32
 * pages itself and hands every other page to a supplied function: either the platform's converter
 * or the built-in UTF-8 and Windows-1252 reader. Encoding writes a mark and a CR LF after each
 * line, with UTF-32 replaced by UTF-16 LE through WritableTextCodePage. EncodingSniffer guesses
 * the encoding of unmarked text and keeps a small window across Feed calls, so each byte is judged
 * with up to three neighbours on each side.
 */
#include "core/text_codec.h"

#include <algorithm>
#include <functional>

namespace qel {

namespace {

using CodePageDecoder = std::function<ustring(const Bytes&, int)>;

// Each unit becomes two bytes, low byte first unless bigEndian; u'A' (0x0041) gives 41 00, or 00
// 41 big-endian.
void AppendUnits(Bytes& out, const ustring& text, bool bigEndian) {
  out.reserve(out.size() + text.size() * 2);
  for (char16_t c : text) {
    uint8_t low = uint8_t(c & 0xFF), high = uint8_t(c >> 8);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
}

// Pairs the bytes little-endian; size / 2 rounds down, so an odd last byte is dropped, e.g. 5
// bytes give 2 units.
ustring Utf16Le(const uint8_t* b, size_t size) {
  ustring out(size / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = char16_t(b[2 * i] | (b[2 * i + 1] << 8));
  return out;
}

// Each 4-byte unit keeps its first two bytes; a unit beyond the basic plane
// cannot be kept and spoils the whole text.
ustring Utf32Le(const uint8_t* b, size_t size, bool& spoiled) {
  ustring out;
  out.reserve(size / 4);
  // Only whole 4-byte units are read; 1 to 3 trailing bytes are ignored.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    // Nonzero upper bytes mean a code point above 0xFFFF; reading still goes on, but the caller
    // then throws the text away.
    if (b[i + 2] != 0 || b[i + 3] != 0) spoiled = true;
    out.push_back(char16_t(b[i] | (b[i + 1] << 8)));
  }
  return out;
}

ustring DecodeWith(const Bytes& bytes, int codePage, const CodePageDecoder& decode) {
  // Empty input gives empty text for every code page, so the supplied decoder is never called with
  // no bytes.
  if (bytes.empty()) return {};
  switch (codePage) {
    case 1200: return Utf16Le(bytes.data(), bytes.size());
    case 1201: {
      // Read from the end, as the byte order says, so that an odd byte is lost
      // at the start rather than shifting every character.
      Bytes reversed(bytes.rbegin(), bytes.rend());
      // The reversed buffer holds little-endian pairs in reverse order: 00 41 00 42 becomes 42 00
      // 41 00, which reads as "BA" and is turned back into "AB".
      ustring text = Utf16Le(reversed.data(), reversed.size());
      std::reverse(text.begin(), text.end());
      return text;
    }
    case 12000:
    case 12001: {
      bool spoiled = false;
      ustring text;
      if (codePage == 12000) {
        text = Utf32Le(bytes.data(), bytes.size(), spoiled);
      } else {
        // The same reversal as for UTF-16 BE, with 4-byte units; a partial unit is lost at the
        // start of the text.
        Bytes reversed(bytes.rbegin(), bytes.rend());
        text = Utf32Le(reversed.data(), reversed.size(), spoiled);
        std::reverse(text.begin(), text.end());
      }
      // Any unit beyond the basic plane replaces the whole text with the error marker rather than
      // a mangled string.
      if (spoiled) return kUtf32ReadError;
      // A mark still present as the first character, as when DecodeBytes gets marked UTF-32, is
      // dropped.
      if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
      return text;
    }
    default: {
      // Code page 0 (ANSI), 65001 and every Windows code page go to the supplied decoder.
      ustring text = decode(bytes, codePage);
      // Text with NULs inside is not ANSI text (probably UTF-16 without a mark).
      if (codePage == 0 && text.size() > 4 && text.find(u'\0') < text.size() - 4) return kAnsiReadError;
      return text;
    }
  }
}

ustring DecodeBufferWith(const Bytes& bytes, int requested, int* detected, const CodePageDecoder& decode) {
  int codePage = requested;
  ustring text;
  if (requested == -1) {
    auto [markCodePage, markLength] = ClassifyByteOrderMark(bytes.data(), bytes.size());
    // Without a mark the text is taken as ANSI, code page 0.
    codePage = markCodePage == -1 ? 0 : markCodePage;
    // The mark is cut off before decoding: EF BB BF 41 gives mark length 3, and the single byte 41
    // is decoded as UTF-8.
    text = DecodeWith(markLength ? Bytes(bytes.begin() + markLength, bytes.end()) : bytes, codePage, decode);
  } else {
    text = DecodeWith(bytes, codePage, decode);
  }
  // With detection this reports the page the mark chose, or 0; otherwise it echoes the requested
  // page.
  if (detected) *detected = codePage;
  // Everything from the first NUL on is discarded, so text padded with zeros ends where the
  // padding starts.
  size_t nul = text.find(u'\0');
  if (nul != ustring::npos) text.resize(nul);
  return text;
}

// Windows-1252 where it differs from Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// UTF-8 goes to FromUtf8; any other page reaching here is read one byte per character.
ustring DecodeWithoutSystem(const Bytes& bytes, int codePage) {
  if (codePage == 65001) return FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ustring text(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = bytes[i];
    // Bytes 0x80 to 0x9F index the table at b - 0x80; every other byte keeps its value, as in
    // Latin-1.
    text[i] = (b >= 0x80 && b < 0xA0) ? kWindows1252High[b - 0x80] : char16_t(b);
  }
  return text;
}

}  // namespace

// UTF-16 is built here, UTF-8 by ToUtf8, and ANSI and other pages by the platform; UTF-32 yields
// no bytes.
Bytes EncodeText(SystemInfo& system, const ustring& text, int codePage) {
  Bytes out;
  switch (codePage) {
    case 1200: AppendUnits(out, text, false); break;
    case 1201: AppendUnits(out, text, true); break;
    case 12000:
    case 12001: break;
    case 65001: {
      std::string utf8 = ToUtf8(text);
      out.assign(utf8.begin(), utf8.end());
      break;
    }
    case 0: {
      std::string ansi = system.EncodeAnsi(text);
      out.assign(ansi.begin(), ansi.end());
      break;
    }
    default: {
      std::string encoded = system.EncodeCodePage(text, codePage);
      out.assign(encoded.begin(), encoded.end());
    }
  }
  return out;
}

// E.g. 12001 gives 1200; every other page is returned as it is.
int WritableTextCodePage(int codePage) { return codePage == 12000 || codePage == 12001 ? 1200 : codePage; }

// ANSI and the Windows code pages get no mark.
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

// CR and LF are widened to the unit size in the page's byte order; single-byte pages and UTF-8 use
// 0D 0A.
Bytes LineBreak(int codePage) {
  switch (codePage) {
    case 1200: return {0x0D, 0x00, 0x0A, 0x00};
    case 1201: return {0x00, 0x0D, 0x00, 0x0A};
    case 12000: return {0x0D, 0, 0, 0, 0x0A, 0, 0, 0};
    case 12001: return {0, 0, 0, 0x0D, 0, 0, 0, 0x0A};
    default: return {0x0D, 0x0A};
  }
}

// Every line, the last included, is followed by a line break; an empty list gives just the mark.
Bytes EncodeLines(SystemInfo& system, const std::vector<ustring>& lines, int codePage) {
  int writable = WritableTextCodePage(codePage);
  Bytes bytes = ByteOrderMark(writable);
  Bytes lineBreak = LineBreak(writable);
  for (const ustring& line : lines) {
    Bytes encoded = EncodeText(system, line, writable);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    bytes.insert(bytes.end(), lineBreak.begin(), lineBreak.end());
  }
  return bytes;
}

std::pair<int, size_t> ClassifyByteOrderMark(const uint8_t* b, size_t size) {
  // Nothing beyond four bytes matters, and a shorter buffer limits which marks can match.
  size = std::min<size_t>(size, 4);
  auto starts = [&](std::initializer_list<uint8_t> mark) {
    // The length test keeps std::equal from reading past a buffer that is shorter than the mark.
    return mark.size() <= size && std::equal(mark.begin(), mark.end(), b);
  };
  // UTF-32 LE is tried before UTF-16 LE because FF FE starts both; FF FE 41 00 fails the first
  // test and gives {1200, 2}.
  if (starts({0xFF, 0xFE, 0x00, 0x00})) return {12000, 4};
  if (starts({0xFF, 0xFE})) return {1200, 2};
  if (starts({0xFE, 0xFF})) return {1201, 2};
  if (starts({0xEF, 0xBB, 0xBF})) return {65001, 3};
  if (starts({0x00, 0x00, 0xFE, 0xFF})) return {12001, 4};
  return {-1, 0};
}

// No mark is looked for here, apart from a leading U+FEFF in UTF-32, and NULs are kept, unlike in
// DecodeBuffer.
ustring DecodeBytes(SystemInfo& system, const Bytes& bytes, int codePage) {
  return DecodeWith(bytes, codePage,
                    [&](const Bytes& b, int page) { return system.DecodeCodePage(b, page); });
}

ustring DecodeBuffer(SystemInfo& system, const Bytes& bytes, int requested, int* detected) {
  return DecodeBufferWith(bytes, requested, detected,
                          [&](const Bytes& b, int page) { return system.DecodeCodePage(b, page); });
}

// DecodeWithoutSystem takes the place of the platform's converter, so ANSI bytes are read through
// the Windows-1252 table.
ustring DecodeBuffer(const Bytes& bytes, int requested, int* detected) {
  return DecodeBufferWith(bytes, requested, detected, DecodeWithoutSystem);
}

// ---- The content heuristic

bool EncodingSniffer::Feed(const uint8_t* bytes, size_t count, bool last) {
  // After a stop, every further call does nothing and returns false.
  if (stopped_) return false;
  window_.insert(window_.end(), bytes, bytes + count);
  // A byte is looked at once its three followers are known (or the text ends).
  size_t end = last ? window_.size() : (window_.size() > 3 ? window_.size() - 3 : 0);
  // Looking resumes at the first byte not yet looked at; with 10 bytes in the window and more to
  // come, end is 7, so bytes 7 to 9 wait for the next call.
  size_t i = seenInWindow_;
  for (; i < end && !stopped_; ++i) {
    uint8_t before[3], after[3];
    // Neighbours are clipped to the window: the first byte of the text has none before it, and the
    // last has none after it.
    size_t beforeCount = std::min<size_t>(i, 3), afterCount = std::min<size_t>(window_.size() - i - 1, 3);
    for (size_t k = 0; k < beforeCount; ++k) before[k] = window_[i - 1 - k];
    for (size_t k = 0; k < afterCount; ++k) after[k] = window_[i + 1 + k];
    // position_ counts bytes across all calls and is 1 for the first byte of the text.
    ++position_;
    Step(window_[i], before, beforeCount, after, afterCount);
  }
  // Up to three looked-at bytes stay behind as the next bytes' earlier neighbours; e.g. i = 7
  // drops 4 bytes and leaves seenInWindow_ = 3.
  size_t drop = i > 3 ? i - 3 : 0;
  window_.erase(window_.begin(), window_.begin() + drop);
  seenInWindow_ = i - drop;
  // True means that more input can still change the result.
  return !stopped_ && !last;
}

// Reads where the zero bytes sit around a byte to name a wide encoding. The first byte is judged
// from itself and its followers: "A\0B\0" gives f = 00 42 00 and Utf16Le, while "\0A\0B" gives
// Utf16Be. Later, at odd positions (the first byte of a two-byte unit) a zero after the byte
// suggests little-endian, and at even positions a zero before it suggests big-endian.
void EncodingSniffer::Examine(uint8_t b, const uint8_t* p, size_t np, const uint8_t* f, size_t nf) {
  if (position_ == 1) {
    if (b == 0) {
      if (nf >= 1 && f[0] != 0) {
        if (nf < 3 || (f[1] == 0 && f[2] != 0)) tag_ = Tag::Utf16Be;
      } else if (nf == 3 && f[0] == 0) {
        if (f[2] != 0) tag_ = Tag::Utf32Be;
      }
    } else if (nf == 3 && f[0] != 0) {
      if (f[1] == 0 && f[2] == 0) tag_ = Tag::Utf32Le;
    } else if (nf == 3 && f[0] == 0) {
      if (f[1] == 0 && f[2] == 0) tag_ = Tag::Utf32Le;
      else if (f[1] != 0 && f[2] == 0) tag_ = Tag::Utf16Le;
    } else if (nf >= 1 && f[0] == 0) {
      tag_ = Tag::Utf16Le;
    }
  } else if (position_ % 2 == 1) {
    if (nf == 3) {
      if (f[0] == 0 && f[1] == 0 && f[2] == 0) tag_ = Tag::Utf32Le;
      else if (f[0] == 0 && f[1] != 0) tag_ = Tag::Utf16Le;
    } else if (nf >= 1 && f[0] == 0) {
      tag_ = Tag::Utf16Le;
    }
  } else {
    if (np == 3) {
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) tag_ = Tag::Utf32Be;
      else if (p[0] == 0 && p[1] != 0) tag_ = Tag::Utf16Be;
    } else if (np >= 1 && p[0] == 0) {
      tag_ = Tag::Utf16Be;
    }
  }
}

void EncodingSniffer::Step(uint8_t b, const uint8_t* p, size_t np, const uint8_t* f, size_t nf) {
  // Line breaks and blanks show best where the zero bytes of a wide encoding sit.
  if (tag_ == Tag::None && (position_ == 1 || b == 0x20 || b == 0x0A || b == 0x0D)) {
    Examine(b, p, np, f, nf);
    if (position_ != 1) {
      // Only bytes after the first count here: the sixth such examination sets Stop, which ends
      // the search for a wide encoding and makes later UTF-8 faults final.
      if (examinations_ == 5) tag_ = Tag::Stop;
      else ++examinations_;
    }
  }
  // continuations_ is how many 10xxxxxx bytes the current UTF-8 sequence still needs.
  if (continuations_ > 0) {
    if (b >= 0x80 && b <= 0xBF) {
      // valid_ becomes true only when a multibyte sequence completes, so pure ASCII never counts
      // as UTF-8.
      if (--continuations_ == 0) valid_ = true;
    } else {
      invalid_ = true;
      valid_ = false;
      // Once a tag is set the verdict can no longer turn to UTF-8, so feeding stops; before that,
      // counting starts afresh, and the byte that broke the sequence is not read as a new lead
      // byte.
      if (tag_ != Tag::None) stopped_ = true;
      else continuations_ = 0;
    }
  } else if (b >= 0x80) {
    // Lead bytes 110xxxxx, 1110xxxx and 11110xxx expect one, two and three followers, e.g. 0xE2
    // expects 2; a stray 10xxxxxx or any byte from 0xF8 up is invalid.
    if ((b & 0xE0) == 0xC0) continuations_ = 1;
    else if ((b & 0xF0) == 0xE0) continuations_ = 2;
    else if ((b & 0xF8) == 0xF0) continuations_ = 3;
    else {
      valid_ = false;
      if (tag_ != Tag::None) stopped_ = true;
      else invalid_ = true;
    }
  }
}

int EncodingSniffer::Result() const {
  // A wide tag wins unless the last UTF-8 sequence ended well; UTF-8 needs a complete sequence and
  // no fault anywhere, otherwise the text is ANSI.
  if (!valid_) {
    switch (tag_) {
      case Tag::Utf16Le: return 2;
      case Tag::Utf16Be: return 3;
      case Tag::Utf32Le: return 4;
      case Tag::Utf32Be: return 5;
      default: break;
    }
  }
  return valid_ && !invalid_ ? 1 : 0;
}

int DetectTextEncoding(const uint8_t* bytes, size_t size) {
  EncodingSniffer sniffer;
  // One call with last set looks at every byte, up to any stop.
  sniffer.Feed(bytes, size, true);
  return sniffer.Result();
}

int CodePageOfEncoding(int encoding) {
  static constexpr int kCodePages[] = {0, 65001, 1200, 1201, 12000, 12001};
  // Results outside 0 to 5 map to 0, ANSI; e.g. 3 gives 1201.
  return encoding >= 0 && encoding < 6 ? kCodePages[encoding] : 0;
}

Bytes EncodeUtf16LeWithBom(const ustring& text) {
  Bytes bytes{0xFF, 0xFE};
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(uint8_t(c & 0xFF));
    bytes.push_back(uint8_t(c >> 8));
  }
  return bytes;
}

ustring DecodeText(const Bytes& b) {
  // UTF-16 is found by its mark and read from index 2 in the mark's byte order; an odd last byte
  // is dropped.
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    bool little = b[0] == 0xFF;
    ustring out;
    out.reserve(b.size() / 2);
    for (size_t i = 2; i + 1 < b.size(); i += 2)
      out.push_back(little ? char16_t(b[i] | (b[i + 1] << 8)) : char16_t((b[i] << 8) | b[i + 1]));
    return out;
  }
  // A UTF-8 mark is skipped; text with no mark is read as UTF-8 as it stands.
  size_t skip = (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
  return FromUtf8(std::string_view(reinterpret_cast<const char*>(b.data()) + skip, b.size() - skip));
}

}  // namespace qel

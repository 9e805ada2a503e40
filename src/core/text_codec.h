#pragma once
// Text encodings by code page number: 0 ANSI (the system's code page), 65001
// UTF-8, 1200 UTF-16 LE, 1201 UTF-16 BE, 12000 UTF-32 LE, 12001 UTF-32 BE
// (UTF-32 is read only); any other number is a Windows code page.
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace qel {

using Bytes = std::vector<uint8_t>;

// What DecodeBytes gives for text it cannot decode faithfully.
inline constexpr char16_t kAnsiReadError[] = u"<<***ERROR ON ANSI READ***>>";
inline constexpr char16_t kUtf32ReadError[] = u"<<***ERROR ON UTF32 READ***>>";

// The text's bytes; empty for UTF-32 (never written).
Bytes EncodeText(SystemInfo& system, const ustring& text, int codePage);
Bytes ByteOrderMark(int codePage);
// The code page Setup writes its own text files in when asked for
// `codePage`: UTF-16 LE in place of UTF-32, which is read only.
int WritableTextCodePage(int codePage);
// CR LF in the code page's encoding.
Bytes LineBreak(int codePage);
// A text file's bytes: the byte-order mark of `codePage` (as written by
// WritableTextCodePage), then each line with CR LF after it.
Bytes EncodeLines(SystemInfo& system, const std::vector<ustring>& lines, int codePage);

// The byte-order mark at the start of `bytes` (at most its first four bytes
// are looked at): its code page and length, or {-1, 0} when there is none.
// FF FE 00 00 is UTF-32 only when four bytes are there.
std::pair<int, size_t> ClassifyByteOrderMark(const uint8_t* bytes, size_t size);

// Decodes bytes without a byte-order mark. ANSI text with a NUL before its
// last four characters and UTF-32 text beyond the basic plane come back as
// the marker texts above.
ustring DecodeBytes(SystemInfo& system, const Bytes& bytes, int codePage);

// Decodes a whole buffer (the definition, the language data, program output).
// -1 detects the encoding from the byte-order mark and strips it; without a
// mark the bytes are ANSI. Any other code page is used as given with nothing
// stripped. The text ends at its first NUL. `detectedCodePage` receives the
// code page used.
ustring DecodeBuffer(SystemInfo& system, const Bytes& bytes, int requestedCodePage, int* detectedCodePage = nullptr);
// The same for callers without the platform: ANSI and other Windows code
// pages are read as Windows-1252.
ustring DecodeBuffer(const Bytes& bytes, int requestedCodePage, int* detectedCodePage = nullptr);

// Text as UTF-16 LE with its byte-order mark (Setup's own small files).
Bytes EncodeUtf16LeWithBom(const ustring& text);

// Decodes text bytes by their byte-order mark (UTF-8, UTF-16 LE/BE); bytes
// without one are read as UTF-8.
ustring DecodeText(const Bytes& bytes);

// The content heuristic for text without a byte-order mark, fed in pieces.
// Results: 0 ANSI, 1 UTF-8, 2 UTF-16 LE, 3 UTF-16 BE, 4 UTF-32 LE, 5 UTF-32 BE.
class EncodingSniffer {
 public:
  // Feeds the next bytes; `last` when no more follow. False once the verdict
  // is settled, so that the caller need not read further.
  bool Feed(const uint8_t* bytes, size_t count, bool last);
  int Result() const;

 private:
  enum class Tag { None, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Stop };
  // `before` and `after` hold up to three neighbours each, nearest first.
  void Step(uint8_t byte, const uint8_t* before, size_t beforeCount, const uint8_t* after, size_t afterCount);
  void Examine(uint8_t byte, const uint8_t* before, size_t beforeCount, const uint8_t* after, size_t afterCount);

  std::vector<uint8_t> window_;  // up to 3 bytes already seen, then the unseen ones
  size_t seenInWindow_ = 0;
  uint64_t position_ = 0;  // 1-based position of the byte being looked at
  Tag tag_ = Tag::None;
  bool valid_ = false, invalid_ = false, stopped_ = false;
  int continuations_ = 0, examinations_ = 0;
};

// The heuristic over a whole buffer.
int DetectTextEncoding(const uint8_t* bytes, size_t size);
// Code page of a heuristic result (0, 65001, 1200, 1201, 12000, 12001).
int CodePageOfEncoding(int encoding);

}  // namespace qel

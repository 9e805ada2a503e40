/*
 * Tests for the text codec. DetectTextEncoding gives an encoding code from raw bytes, and
 * EncodingSniffer must reach the same verdict when fed the same bytes in pieces. DecodeBuffer
 * strips or honours a byte-order mark and reports the code page it used. DecodeBytes decodes with
 * a given code page, and EncodeText writes text back out. The FakeWindows instance supplies the
 * platform conversions; one DecodeBuffer overload runs without it.
 */
#include "core/text_codec.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"

namespace qel {
namespace {

// B builds bytes from int literals so zero bytes and high values can be written inline; Text
// copies a string's bytes, embedded NULs included when the string was built with a length.
Bytes B(std::initializer_list<int> values) { return Bytes(values.begin(), values.end()); }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Per the rows, 0 means plain or mixed bytes and 1 means UTF-8, given only when every high byte
// sits in a valid sequence. 2 and 3 mean UTF-16 LE and BE, and 4 and 5 mean UTF-32 LE and BE,
// judged by where zero bytes fall. A single stray high byte anywhere rules out UTF-8, and a UTF-16
// pattern yields to valid UTF-8 in the same bytes.
TEST(EncodingHeuristic, Table) {
  struct Case {
    const char* what;
    Bytes bytes;
    int expected;
  } cases[] = {
      {"empty", {}, 0},
      {"plain ASCII", Text("Hello world\r\nsecond line\r\n"), 0},
      {"one valid two-byte sequence", Text("Gr\xC3\xBC\xC3\x9F" "e"), 1},
      {"valid sequence and a stray A9", Text("Gr\xC3\xBC" "e \xA9"), 0},
      {"stray byte before a valid sequence", Text("\xA9 Gr\xC3\xBC" "e"), 0},
      {"three- and four-byte sequences", Text("\xE2\x9C\x93 \xF0\x9F\x98\x80"), 1},
      {"UTF-16 LE by position 1", B({0x41, 0, 0x42, 0, 0x0D, 0, 0x0A, 0}), 2},
      {"UTF-16 LE, two bytes", B({0x41, 0}), 2},
      {"UTF-16 BE by position 1", B({0, 0x41, 0, 0x42, 0, 0x0D, 0, 0x0A}), 3},
      {"UTF-16 BE, two bytes", B({0, 0x41}), 3},
      {"UTF-32 LE", B({0x41, 0, 0, 0, 0x42, 0, 0, 0}), 4},
      {"UTF-32 LE above U+00FF", B({0x2D, 0x4E, 0, 0, 0x41, 0, 0, 0}), 4},
      {"UTF-32 BE", B({0, 0, 0, 0x41, 0, 0, 0, 0x42}), 5},
      // Position 1 says nothing (a CJK unit); the blank at an odd position does.
      {"UTF-16 LE by a blank", B({0x2D, 0x4E, 0x20, 0, 0x41, 0, 0x42, 0}), 2},
      // The blank at an even position has a zero byte before it.
      {"UTF-16 BE by a blank", B({0x4E, 0x2D, 0, 0x20, 0, 0x41, 0, 0x42}), 3},
      // A blank at an odd position followed by a zero byte; after six
      // examined blanks nothing more is examined.
      {"fourth blank examined", Text(std::string("a b c  \0xy", 10)), 2},
      {"seventh blank not examined", Text(std::string("a b c d e f  \0xy", 16)), 0},
      // A UTF-16 tag loses against valid UTF-8.
      {"tag with valid UTF-8", B({0x41, 0, 0x42, 0, 0xC3, 0xBC}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DetectTextEncoding(c.bytes.data(), c.bytes.size()), c.expected);
  }
}

// Each text is fed in pieces of 1, 2 and 3 bytes, with the last piece marked final. Feeding stops
// when Feed returns false, and Result must equal the verdict on the whole buffer.
TEST(EncodingHeuristic, PiecesGiveTheSameVerdictAsTheWhole) {
  std::vector<Bytes> texts = {
      Text("a b\r\nc d e f g h i j k\r\n\xC3\xBC"),
      B({0x2D, 0x4E, 0x20, 0, 0x41, 0, 0x42, 0, 0x0D, 0, 0x0A, 0}),
      B({0x4E, 0x2D, 0, 0x20, 0, 0x41, 0, 0x42}),
      B({0x41, 0, 0, 0, 0x20, 0, 0, 0, 0x42, 0, 0, 0}),
  };
  for (const Bytes& text : texts) {
    int whole = DetectTextEncoding(text.data(), text.size());
    for (size_t piece = 1; piece <= 3; ++piece) {
      EncodingSniffer sniffer;
      for (size_t at = 0; at < text.size(); at += piece) {
        // The last piece may be short: 8 bytes in pieces of 3 end with a piece of 2.
        size_t n = std::min(piece, text.size() - at);
        if (!sniffer.Feed(text.data() + at, n, at + n == text.size())) break;
      }
      EXPECT_EQ(sniffer.Result(), whole) << "pieces of " << piece;
    }
  }
}

class DecodeTest : public ::testing::Test {
 protected:
  fake::FakeWindows w;
};

// used starts at -2 so a call that never sets it fails the check. A mark is removed and names the
// code page. FF FE 00 00 reads as UTF-32 LE, but FF FE 00 in only three bytes as UTF-16 LE. No
// mark means ANSI with code page 0, and a requested code page keeps the mark bytes as text.
// Decoding ends at the first NUL. ANSI with NULs inside returns kAnsiReadError, and a UTF-32 unit
// above the basic plane returns kUtf32ReadError.
TEST_F(DecodeTest, BufferTable) {
  struct Case {
    const char* what;
    Bytes bytes;
    int requested;
    ustring text;
    int codePage;
  } cases[] = {
      {"UTF-8 mark stripped", B({0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xBC}), -1, u"a\u00fc", 65001},
      {"UTF-16 LE mark", B({0xFF, 0xFE, 'a', 0, 0x13, 0x27}), -1, u"a\u2713", 1200},
      {"UTF-16 BE mark", B({0xFE, 0xFF, 0, 'a', 0x27, 0x13}), -1, u"a\u2713", 1201},
      {"UTF-32 LE mark", B({0xFF, 0xFE, 0, 0, 'a', 0, 0, 0}), -1, u"a", 12000},
      {"UTF-32 BE mark", B({0, 0, 0xFE, 0xFF, 0, 0, 0, 'a'}), -1, u"a", 12001},
      {"FF FE 00 with three bytes is UTF-16", B({0xFF, 0xFE, 0}), -1, u"", 1200},
      {"no mark is ANSI", B({'a', 0xE9}), -1, u"a\u00e9", 0},
      {"given code page, mark kept", B({0xEF, 0xBB, 0xBF, 'a'}), 0, u"\u00ef\u00bb\u00bf" u"a", 0},
      {"given UTF-8", B({'a', 0xC3, 0xBC}), 65001, u"a\u00fc", 65001},
      {"ends at the first NUL", B({0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0}), -1, u"a", 1200},
      {"ANSI with NULs inside", B({'a', 0, 'b', 0, 'c', 0, 'd', 0}), -1, kAnsiReadError, 0},
      {"UTF-32 beyond the basic plane", B({0xFF, 0xFE, 0, 0, 0x00, 0xF6, 0x01, 0}), -1, kUtf32ReadError, 12000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int used = -2;
    EXPECT_EQ(DecodeBuffer(w, c.bytes, c.requested, &used), c.text);
    EXPECT_EQ(used, c.codePage);
  }
}

// Without the fake, ANSI decodes as Windows-1252, so 0x80 becomes the euro sign, and marks are
// still detected.
TEST_F(DecodeTest, WithoutThePlatformAnsiIsWindows1252) {
  int used = -2;
  EXPECT_EQ(DecodeBuffer(B({'1', 0x80, 0xE9}), -1, &used), u"1\u20ac\u00e9");
  EXPECT_EQ(used, 0);
  EXPECT_EQ(DecodeBuffer(B({0xEF, 0xBB, 0xBF, 0xE2, 0x9C, 0x93}), -1), u"\u2713");
  EXPECT_EQ(DecodeBuffer(B({0xFF, 0xFE, 'x', 0}), -1), u"x");
}

// DecodeBytes uses the code page as given. For UTF-16 BE of odd length the extra byte at the start
// is dropped. ANSI tolerates a NUL among the last four bytes but returns kAnsiReadError for an
// earlier one, while code page 1252 keeps NULs.
TEST_F(DecodeTest, BytesTable) {
  struct Case {
    const char* what;
    Bytes bytes;
    int codePage;
    ustring text;
  } cases[] = {
      {"UTF-16 BE", B({0, 'A', 0, 'B'}), 1201, u"AB"},
      // Read from the end: an odd byte is lost at the start.
      {"UTF-16 BE, odd length", B({0x99, 0, 'A'}), 1201, u"A"},
      {"UTF-32 BE", B({0, 0, 0, 'A', 0, 0, 0, 'B'}), 12001, u"AB"},
      {"UTF-32 LE with its mark", B({0xFF, 0xFE, 0, 0, 'A', 0, 0, 0}), 12000, u"A"},
      {"ANSI, NUL among the last four", B({'a', 'b', 'c', 'd', 0, 'e'}), 0, ustring(u"abcd\0e", 6)},
      {"ANSI, NUL earlier", B({'a', 0, 'c', 'd', 'e', 'f'}), 0, kAnsiReadError},
      {"another code page keeps NULs", B({'a', 0, 'c', 'd', 'e', 'f'}), 1252, ustring(u"a\0cdef", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeBytes(w, c.bytes, c.codePage), c.text);
  }
}

// UTF-8, UTF-16 LE and UTF-16 BE round-trip text with characters beyond Latin-1. 1201 writes no
// mark, and 12000 produces no bytes at all.
TEST_F(DecodeTest, EncodingsRoundTrip) {
  ustring text = u"Gr\u00fc\u00dfe \u2713 \u4e2d";
  for (int codePage : {65001, 1200, 1201}) {
    SCOPED_TRACE(codePage);
    EXPECT_EQ(DecodeBytes(w, EncodeText(w, text, codePage), codePage), text);
  }
  EXPECT_EQ(EncodeText(w, u"A", 1201), B({0, 'A'}));
  EXPECT_TRUE(EncodeText(w, u"A", 12000).empty());
}

}  // namespace
}  // namespace qel

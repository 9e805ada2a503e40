/*
 * Tests the numbered file table against a fake Windows bench. Each test stores bytes in the fake's
 * file map, takes a slot from FreeFileU, opens it in text or binary mode, reads or writes, closes
 * it, and then compares lines, error codes or stored bytes. The fixture's helpers wrap the
 * open-then-read sequence and turn a thrown FileError into its code. The cases cover encoding
 * detection from marks and content, line splitting, output encodings and marks, appending, slot
 * reuse, open and I/O failures, and the long-path prefix.
 */
#include "install/files/file_table.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"
#include "install/files/file_errors.h"

namespace qel {
namespace {

// Builds a byte buffer from integer literals so that table entries can mix characters with byte
// values such as 0xEF.
Bytes B(std::initializer_list<int> values) { return Bytes(values.begin(), values.end()); }
// Copies the string's bytes unchanged, so escaped sequences like \xC3\xBC stay UTF-8 encoded.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class FileTableTest : public ::testing::Test {
 protected:
  const ustring path = u"C:\\Dist\\text.txt";

  // Writes the bytes into the fake file before opening, so each case replaces what an earlier case
  // left at the same path. Note that OpenForInput takes the detected code page before the
  // requested one.
  int OpenInput(const Bytes& bytes, int requested, int& detected, bool& bom) {
    w.files[path] = bytes;
    int slot = FreeFileU(s);
    OpenForInput(ctx, path, slot, detected, requested, bom);
    return slot;
  }
  // Collects each line together with LineInputU's result and stops after the first false, so the
  // last entry is always the final line paired with false. An input ending in a line break yields
  // no extra empty line, as the "line break at the end" case shows.
  std::vector<std::pair<ustring, bool>> ReadAll(int slot, bool crOnly = false) {
    std::vector<std::pair<ustring, bool>> lines;
    for (;;) {
      ustring line;
      bool more = LineInputU(ctx, slot, line, -1, crOnly);
      lines.emplace_back(line, more);
      if (!more) return lines;
    }
  }
  // Only FileError is caught; any other exception escapes and fails the test, and a result of 0
  // means the step completed.
  int32_t ErrorOf(const std::function<void()>& step, ustring* description = nullptr) {
    try {
      step();
    } catch (const FileError& e) {
      if (description) *description = e.description;
      return e.code;
    }
    return 0;
  }

  // Declared before the three references below, so bench exists when they bind to its state,
  // context and fake windows.
  fake::Bench bench;
  SetupState& s = bench.state;
  SetupContext& ctx = bench.ctx;
  fake::FakeWindows& w = bench.windows;
};

TEST_F(FileTableTest, OpenForInputFindsTheEncoding) {
  // Each case gives the requested code page (-1 where detection is wanted), the expected detected
  // value, the code page stored in the slot, and the first line. In the Unicode-request case the
  // UTF-8 bytes are read as UTF-16 LE: 47 72 forms U+7247, C3 BC forms U+BCC3, and 0D 0A forms
  // U+0A0D, which is not a line break.
  struct Case {
    const char* what;
    Bytes bytes;
    int requested;
    int detected, slotCodePage;
    bool bom;
    ustring firstLine;
  } cases[] = {
      {"UTF-8 mark", B({0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xBC, 0x0D, 0x0A, 'b'}), -1, 65001, 65001, true, u"a\u00fc"},
      {"UTF-8 mark read as ANSI", B({0xEF, 0xBB, 0xBF, 'a', 0x0D, 0x0A}), 0, 0, 0, false, u"\u00ef\u00bb\u00bf" u"a"},
      {"UTF-16 LE mark", B({0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0}), -1, 1200, 1200, true, u"a"},
      {"UTF-16 BE mark", B({0xFE, 0xFF, 0, 'a', 0, 0x0D, 0, 0x0A}), -1, 1201, 1201, true, u"a"},
      {"UTF-16 LE without mark", B({0x41, 0, 0x42, 0, 0x0D, 0, 0x0A, 0}), -1, 1200, 1200, false, u"AB"},
      {"UTF-8 without mark", Text("Gr\xC3\xBC\r\nx"), -1, 65001, 65001, false, u"Gr\u00fc"},
      {"plain text", Text("plain\r\nx"), -1, 0, 0, false, u"plain"},
      {"a Unicode request keeps its code page", Text("Gr\xC3\xBC\r\nx"), 1200, 65001, 1200, false, u"\u7247\ubcc3\u0a0d"},
      {"empty", {}, -1, 0, 0, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from -5 shows that every case, the empty file included, writes a detected value.
    int detected = -5;
    bool bom = false;
    int slot = OpenInput(c.bytes, c.requested, detected, bom);
    EXPECT_EQ(detected, c.detected);
    EXPECT_EQ(bom, c.bom);
    EXPECT_EQ(s.FileTable[slot].codePage, c.slotCodePage);
    ustring line;
    LineInputU(ctx, slot, line);
    EXPECT_EQ(line, c.firstLine);
    EXPECT_TRUE(CloseU(ctx, slot));
  }
}

TEST_F(FileTableTest, LinesEndAtCrLfCrAndLoneLf) {
  // With crOnly set, only CR (or CR LF taken as one break) ends a line and a lone LF stays inside
  // it. UTF-32 input and ANSI input containing NULs each come back as one empty line with false.
  struct Case {
    const char* what;
    Bytes bytes;
    int codePage;
    bool crOnly;
    std::vector<std::pair<ustring, bool>> lines;
  } cases[] = {
      {"CR LF", Text("x\r\ny"), 0, false, {{u"x", true}, {u"y", false}}},
      {"line break at the end", Text("x\r\n"), 0, false, {{u"x", false}}},
      {"lone CR", Text("x\ry\r\n\r\nz"), 0, true, {{u"x", true}, {u"y", true}, {u"", true}, {u"z", false}}},
      {"lone LF ends a line", Text("x\ny"), 0, false, {{u"x", true}, {u"y", false}}},
      {"lone LF kept with CR only", Text("x\ny\r\nz"), 0, true, {{u"x\ny", true}, {u"z", false}}},
      {"UTF-16 LE", B({'x', 0, 0x0D, 0, 0x0A, 0, 'y', 0, 0x0A, 0, 'z', 0}), 1200, false,
       {{u"x", true}, {u"y", true}, {u"z", false}}},
      // 0D 00 across two units is not a line break.
      {"UTF-16 LE, misaligned CR", B({0x00, 0x0D, 0x00, 'a'}), 1200, false, {{u"\u0d00\u6100", false}}},
      {"UTF-16 BE", B({0, 'x', 0, 0x0D, 0, 0x0A, 0, 'y'}), 1201, false, {{u"x", true}, {u"y", false}}},
      {"UTF-32 is not read by lines", B({'x', 0, 0, 0, 0x0D, 0, 0, 0}), 12000, false, {{u"", false}}},
      {"ANSI with NULs reads as an empty last line", B({'a', 0, 'b', 0, 'c', 0, 'd', 0, 0x0D, 0x0A, 'e'}), 0, false,
       {{u"", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int detected = 0;
    bool bom = false;
    int slot = OpenInput(c.bytes, c.codePage, detected, bom);
    EXPECT_EQ(ReadAll(slot, c.crOnly), c.lines);
    CloseU(ctx, slot);
  }
}

TEST_F(FileTableTest, LongLinesCrossTheReadChunks) {
  // The LF then falls at the start of the next chunk. This checks that a CR LF pair split across
  // two reads still ends one line, and that text spanning several chunks is joined.
  std::string first(2999, 'a');  // its CR is the last byte of the third chunk
  std::string second(1500, 'b');
  int detected = 0;
  bool bom = false;
  int slot = OpenInput(Text(first + "\r\n" + second + "\r\nend"), 0, detected, bom);
  auto lines = ReadAll(slot);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, FromAscii(first));
  EXPECT_EQ(lines[1].first, FromAscii(second));
  EXPECT_EQ(lines[2], std::make_pair(ustring(u"end"), false));
}

TEST_F(FileTableTest, PrintWritesTheSlotsEncoding) {
  // Each case prints "A" with a line break. A mark is written for the Unicode code pages, but code
  // page 0 writes none even when one is asked for.
  struct Case {
    int codePage;
    bool bom;
    Bytes expected;
  } cases[] = {
      {1201, true, B({0xFE, 0xFF, 0, 'A', 0, 0x0D, 0, 0x0A})},
      {1201, false, B({0, 'A', 0, 0x0D, 0, 0x0A})},
      {1200, true, B({0xFF, 0xFE, 'A', 0, 0x0D, 0, 0x0A, 0})},
      {65001, true, B({0xEF, 0xBB, 0xBF, 'A', 0x0D, 0x0A})},
      {0, true, B({'A', 0x0D, 0x0A})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    int slot = FreeFileU(s);
    OpenForOutput(ctx, path, slot, c.codePage, c.bom);
    PrintU(ctx, slot, u"A");
    EXPECT_TRUE(CloseU(ctx, slot));
    EXPECT_EQ(w.files[path], c.expected);
  }
}

TEST_F(FileTableTest, OutputUsesTheDefaultCodePageAndReplacesTheFile) {
  w.files[path] = Text("old content that is longer");
  // The output holds only the two bytes of U+2713 in little-endian order. So the older, longer
  // content is truncated, and neither a mark nor a line break is written here.
  s.DefaultTextCodePage = 1200;
  int slot = FreeFileU(s);
  OpenForOutput(ctx, path, slot);
  PrintU(ctx, slot, u"\u2713", -1, false);
  CloseU(ctx, slot);
  EXPECT_EQ(w.files[path], B({0x13, 0x27}));
}

TEST_F(FileTableTest, AppendKeepsTheEncodingTheFileHas) {
  w.files[path] = B({0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0});
  int slot = FreeFileU(s);
  // The file's UTF-16 LE mark wins over the requested 65001. "b" and its break are appended as
  // UTF-16 LE with no second mark.
  OpenForAppend(ctx, path, slot, 65001, true);
  PrintU(ctx, slot, u"b");
  CloseU(ctx, slot);
  EXPECT_EQ(w.files[path], B({0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0, 'b', 0, 0x0D, 0, 0x0A, 0}));

  // A new or empty file takes the requested encoding and its mark.
  for (bool exists : {false, true}) {
    // Runs once with no file and once with an empty one; both end with the BE mark and "c" without
    // a line break.
    w.files.erase(path);
    if (exists) w.files[path] = {};
    OpenForAppend(ctx, path, slot, 1201, true);
    PrintU(ctx, slot, u"c", -1, false);
    CloseU(ctx, slot);
    EXPECT_EQ(w.files[path], B({0xFE, 0xFF, 0, 'c'}));
  }
}

TEST_F(FileTableTest, Utf32SlotsWriteOnlyLineBreaks) {
  int slot = FreeFileU(s);
  OpenForOutput(ctx, path, slot, 12000, true);
  // Text other than an empty string is refused with kErrPathFileAccess. An empty print still
  // writes the break as two 4-byte little-endian units after the FF FE 00 00 mark.
  EXPECT_EQ(ErrorOf([&] { PrintU(ctx, slot, u"A"); }), kErrPathFileAccess);
  PrintU(ctx, slot, u"");
  CloseU(ctx, slot);
  EXPECT_EQ(w.files[path], B({0xFF, 0xFE, 0, 0, 0x0D, 0, 0, 0, 0x0A, 0, 0, 0}));
}

TEST_F(FileTableTest, OpenFailuresGiveTheirCodes) {
  int slot = FreeFileU(s);
  int detected = 0;
  bool bom = false;
  ustring description;
  // A missing file and a missing parent folder both give kErrFileNotFound, while a read-only
  // folder gives kErrPermissionDenied.
  EXPECT_EQ(ErrorOf([&] { OpenForInput(ctx, u"C:\\Dist\\missing.txt", slot, detected, -1, bom); }), kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { OpenForOutput(ctx, u"C:\\NoSuchFolder\\a.txt", slot); }), kErrFileNotFound);
  w.readOnlyFolders.insert(u"C:\\Dist");
  EXPECT_EQ(ErrorOf([&] { OpenForOutput(ctx, u"C:\\Dist\\new.txt", slot); }), kErrPermissionDenied);
  w.readOnlyFolders.clear();

  w.files[path] = Text("held");
  // A file marked as held in the fake makes all three opens fail with kErrPrimitiveFailure. The
  // description names the open call and the fake's error number.
  w.heldElsewhere.insert(path);
  EXPECT_EQ(ErrorOf([&] { OpenForOutput(ctx, path, slot); }, &description), kErrPrimitiveFailure);
  EXPECT_EQ(description, u"OpenForOutput error 32");
  EXPECT_EQ(ErrorOf([&] { OpenForAppend(ctx, path, slot); }, &description), kErrPrimitiveFailure);
  EXPECT_EQ(description, u"OpenForAppend error 32");
  EXPECT_EQ(ErrorOf([&] { OpenForInput(ctx, path, slot, detected, -1, bom); }, &description), kErrPrimitiveFailure);
  EXPECT_EQ(description, u"OpenForInput error 32");
  EXPECT_EQ(FreeFileU(s), slot) << "a failed open leaves the slot free";
}

TEST_F(FileTableTest, UnreadableFirstBytesAreADeviceError) {
  w.files[path] = Text("text");
  // Only reads fail, so the failure happens while the first bytes are checked for a mark. The open
  // must then reset the slot's handle and leave no file open in the fake.
  w.fileFault = [](std::string_view call, const ustring&) { return call == "Read" ? 23u : 0u; };
  int detected = 0;
  bool bom = false;
  int slot = FreeFileU(s);
  EXPECT_EQ(ErrorOf([&] { OpenForInput(ctx, path, slot, detected, -1, bom); }), kErrDeviceIO);
  EXPECT_EQ(s.FileTable[slot].handle, 0u);
  EXPECT_TRUE(w.openFiles.empty());
  // A code page that needs no mark reads nothing at open.
  EXPECT_EQ(ErrorOf([&] { OpenForInput(ctx, path, slot, detected, 1252, bom); }), 0);
}

TEST_F(FileTableTest, SlotsAreTakenUntilClosed) {
  w.files[path] = Text("x");
  int first = FreeFileU(s);
  // Slot numbers start at 1, and FreeFileU returns the lowest free one.
  EXPECT_EQ(first, 1);
  OpenForBinaryInput(ctx, path, first);
  EXPECT_EQ(FreeFileU(s), 2);
  EXPECT_EQ(ErrorOf([&] { OpenForBinaryInput(ctx, path, first); }), kErrPathFileAccess) << "slot in use";

  // Only close fails here, so CloseU returns false and the slot stays taken.
  w.fileFault = [](std::string_view call, const ustring&) { return call == "Close" ? 5u : 0u; };
  EXPECT_FALSE(CloseU(ctx, first));
  EXPECT_EQ(FreeFileU(s), 2) << "a slot whose close failed stays taken";
  w.fileFault = nullptr;

  OpenForBinaryOutput(ctx, u"C:\\Dist\\out.bin", 2);
  // -1 closes every open slot, which also frees slot 1 now that closes succeed.
  EXPECT_TRUE(CloseU(ctx, -1));
  EXPECT_EQ(FreeFileU(s), 1);
  EXPECT_TRUE(w.openFiles.empty());

  // Index 0 is not a slot, so opening 1 through size-1 fills the table and FreeFileU reports 0.
  for (int i = 1; i < int(s.FileTable.size()); ++i) OpenForBinaryInput(ctx, path, i);
  EXPECT_EQ(FreeFileU(s), 0);
  CloseU(ctx, -1);
}

TEST_F(FileTableTest, BinaryBytesInAndOut) {
  Bytes bytes = B({0, 1, 2, 0xFF, 0x0D, 0x0A});
  int slot = FreeFileU(s);
  uint64_t written = 0;
  OpenForBinaryOutput(ctx, path, slot);
  PutBytesU(ctx, slot, bytes, written);
  EXPECT_EQ(written, bytes.size());
  CloseU(ctx, slot);

  OpenForBinaryInput(ctx, path, slot);
  // Reads continue from the current position. Asking for one byte past the end, or for more than
  // the limit, throws kErrPathFileAccess.
  EXPECT_EQ(GetBytesU(ctx, slot, 2), B({0, 1}));
  EXPECT_EQ(GetBytesU(ctx, slot, 4), B({2, 0xFF, 0x0D, 0x0A}));
  EXPECT_EQ(ErrorOf([&] { GetBytesU(ctx, slot, 1); }), kErrPathFileAccess) << "past the end";
  EXPECT_EQ(ErrorOf([&] { GetBytesU(ctx, slot, 1000000001); }), kErrPathFileAccess) << "above the limit";
  CloseU(ctx, slot);
  OpenForBinaryInput(ctx, path, slot);
  // With no count, the whole file is returned after reopening.
  EXPECT_EQ(GetBytesU(ctx, slot), bytes);
  CloseU(ctx, slot);

  // A failing write throws and leaves the written count at 0.
  w.fileFault = [](std::string_view call, const ustring&) { return call == "Write" ? 112u : 0u; };
  OpenForBinaryOutput(ctx, path, slot);
  EXPECT_EQ(ErrorOf([&] { PutBytesU(ctx, slot, bytes, written); }), kErrPathFileAccess);
  EXPECT_EQ(written, 0u);
}

TEST_F(FileTableTest, LongPathsGetThePrefix) {
  // The file path is 8 + 250 + 9 = 267 characters, long enough to need the prefix.
  ustring folder = u"C:\\Dist\\" + ustring(250, u'f');
  w.folders.insert(folder);
  ustring file = folder + u"\\name.txt";
  int slot = FreeFileU(s);
  struct Case {
    bool longPathInstall;
    std::string opened;
  } cases[] = {
      {true, "OpenFile \\\\?\\" + ToUtf8(file)},
      {false, "OpenFile " + ToUtf8(file)},
  };
  for (const Case& c : cases) {
    s.LongPathInstall = c.longPathInstall;
    w.fileCalls.clear();
    // Errors are swallowed because only the recorded OpenFile call is checked.
    try {
      OpenForOutput(ctx, file, slot, 0, false);
    } catch (const FileError&) {
    }
    CloseU(ctx, slot);
    EXPECT_NE(std::find(w.fileCalls.begin(), w.fileCalls.end(), c.opened), w.fileCalls.end()) << c.opened;
  }
  // Read paths are prefixed whatever LONGPATHINSTALL says.
  int detected = 0;
  bool bom = false;
  w.fileCalls.clear();
  OpenForInput(ctx, file, slot, detected, -1, bom);
  CloseU(ctx, slot);
  EXPECT_NE(std::find(w.fileCalls.begin(), w.fileCalls.end(), "OpenFile \\\\?\\" + ToUtf8(file)),
            w.fileCalls.end());
}

}  // namespace
}  // namespace qel

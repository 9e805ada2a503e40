/*
 * Tests how the definition text is found, decoded and filtered. SplitLines cuts text into lines,
 * ChooseDefinitionSource decides between the resource Setup carries and a QELset.dat beside it,
 * ReadDefinitionBytes decodes container, UTF-8 or UTF-16 bytes and fills SetupState's definition
 * lines, line numbers and UPGRADEFILES data, and LoadDefinition runs the whole path on the fake
 * Windows. The fixture identifies Windows as 10, 64-bit, before each test, because IFCONDITION
 * filtering compares against that identity.
 */
#include "definition/definition_file.h"

#include <gtest/gtest.h>

#include "checks/windows_identity.h"
#include "definition/container.h"
#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "run_to_end.h"

namespace qel {
namespace {

using fake::Bench;
using test::RunToEnd;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Converts to UTF-8 so a failing EXPECT_EQ prints readable text.
std::vector<std::string> Utf8Lines(const std::vector<ustring>& lines) {
  std::vector<std::string> out;
  for (const ustring& line : lines) out.push_back(ToUtf8(line));
  return out;
}

using Lines = std::vector<std::string>;

// Only a CR directly before LF, or a CR ending the text, is dropped; in "a\r\r\n" the first CR
// stays in the line, and empty text gives no lines at all.
TEST(SplitLinesTest, KeepsEveryCharacterAndDropsOnlyARealCarriageReturn) {
  struct Case {
    const char* text;
    Lines lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      // A last line without CR LF is a line.
      {"a\r\nlast", {"a", "last"}},
      // A bare LF ends a line without costing it a character.
      {"abc\ndef\n", {"abc", "def"}},
      {"abc\r\ndef\nghi", {"abc", "def", "ghi"}},
      {"\r\n\r\nx\r\n", {"", "", "x"}},
      {"only\r", {"only"}},
      {"", {}},
      {"a\r\r\n", {"a\r"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8Lines(SplitLines(FromUtf8(c.text))), c.lines) << c.text;
}

TEST(DefinitionSourceTest, ResourceFileFlagToolAndPatchStubDecideTheSource) {
  using S = DefinitionSource;
  // resource: Setup carries an embedded definition; file: QELset.dat is beside Setup; flag: the
  // flag file is there; tool: the authoring tool asks for the file; ps: Setup runs as the patch
  // stub.
  struct Case {
    bool resource, file, flag, tool, ps;
    S expected;
  } cases[] = {
      {true, false, false, false, false, S::Resource},
      // A packed Setup uses only what it carries: a QELset.dat beside it is
      // ignored, whatever flag file or authoring tool asks for it.
      {true, true, false, false, false, S::Resource},
      {true, true, true, false, false, S::Resource},
      {true, true, false, true, false, S::Resource},
      {true, true, true, true, false, S::Resource},
      {true, true, false, false, true, S::File},  // the patch stub's own choice
      {false, true, false, false, false, S::None},  // refused without flag file or tool
      {false, true, true, false, false, S::File},
      {false, true, false, true, false, S::File},
      {false, true, false, false, true, S::None},
      {true, false, false, false, true, S::None},  // the patch stub never takes the resource
      {true, false, true, true, false, S::Resource},
      {false, false, true, true, false, S::None},
  };
  for (const Case& c : cases) {
    // Aggregate order must match the field order of DefinitionSourceFacts.
    DefinitionSourceFacts f{c.resource, c.file, c.flag, c.tool, c.ps};
    EXPECT_EQ(ChooseDefinitionSource(f), c.expected)
        << c.resource << c.file << c.flag << c.tool << c.ps;
  }
}

// Each test gets a fresh Bench; w and s are references into it, declared after bench so they bind
// to an already built member.
class DefinitionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bench.UseRealLanguageFile();
    IdentifyWindows(bench.ctx);  // Windows 10, 64-bit
  }
  // Feeds bytes straight to ReadDefinitionBytes, bypassing the choice of source.
  void Read(const std::string& text) { ReadDefinitionBytes(bench.ctx, Bytes(text)); }
  // Returns the exit code if Setup ends, else -1; in these tests -1 means the definition was
  // loaded.
  int Load() { return bench.RunToEnd([&] { LoadDefinition(bench.ctx); }); }

  Bench bench;
  fake::FakeWindows& w = bench.windows;
  SetupState& s = bench.state;
};

TEST_F(DefinitionFileTest, ConditionBlocksKeepOnlyTheLinesOfThisWindows) {
  Read("a\r\n"
       "IFCONDITION:OS-XP,OS-7\r\n"
       "xp-or-7\r\n"
       "IFCONDITION:OS-10\r\n"  // inside a skipped block: does not end the skipping
       "still-skipped\r\n"
       "/IFCONDITION\r\n"
       "b\r\n"
       "  ifcondition: os-8 , OS-10\r\n"
       "ten\r\n"
       "  /IfCondition  \r\n"
       "IFCONDITION:\r\n"  // no codes: nothing is skipped
       "no-codes\r\n"
       "/IFCONDITION\r\n"
       "IFCONDITION:OS-ALL32BIT\r\n"
       "32-bit\r\n"
       "/IFCONDITION\r\n"
       "c\r\n");
  EXPECT_EQ(Utf8Lines(s.DefinitionLines), (Lines{"a", "b", "ten", "no-codes", "c"}));
  // Each kept line keeps its 1-based line number in the original text, parallel to
  // DefinitionLines.
  EXPECT_EQ(s.DefinitionLineNumbers, (std::vector<int>{1, 7, 9, 12, 17}));
}

TEST_F(DefinitionFileTest, UpgradeFilesLinesAreCountedAndTheFirst999Kept) {
  std::string text = "x\r\n<UPGRADEFILES>\r\n";
  for (int i = 1; i <= 1200; ++i) text += "file" + std::to_string(i) + "\r\n";
  text += "</UPGRADEFILES>\r\ny\r\n";
  Read(text);
  EXPECT_EQ(s.UpgradeFilesLineCount, 1200);
  ASSERT_EQ(s.UpgradeFilesLines.size(), 999u);
  EXPECT_EQ(s.UpgradeFilesLines.front(), u"file1");
  EXPECT_EQ(s.UpgradeFilesLines.back(), u"file999");

  // Tags match without regard to case; an empty section counts 0, a missing one -1, and each Read
  // replaces what the previous one stored.
  Read("<upgradefiles>\r\n</upgradefiles>\r\n");
  EXPECT_EQ(s.UpgradeFilesLineCount, 0);
  Read("no section\r\n");
  EXPECT_EQ(s.UpgradeFilesLineCount, -1);
  EXPECT_TRUE(s.UpgradeFilesLines.empty());
}

TEST_F(DefinitionFileTest, ContainerWithUtf8MarkIsReadAsUtf8AndSetsTheTextCodePage) {
  std::string text = "\xEF\xBB\xBF<PROGRAMINFO>\r\nNAME:Caf\xC3\xA9 \xE2\x82\xAC\r\n";
  // The UTF-8 byte order mark sits inside the scrambled container; 65001 is the Windows UTF-8 code
  // page, and it becomes the default text code page too.
  ReadDefinitionBytes(bench.ctx, EncByteArrayBinary(Bytes(text)));
  EXPECT_EQ(s.DefinitionEncoding, 65001);
  EXPECT_EQ(s.DefaultTextCodePage, 65001);
  EXPECT_EQ(Utf8Lines(s.DefinitionLines), (Lines{"<PROGRAMINFO>", "NAME:Caf\xC3\xA9 \xE2\x82\xAC"}));
}

TEST_F(DefinitionFileTest, Utf16DefinitionIsCutAtItsFirstNul) {
  // FF FE is the UTF-16LE byte order mark; 1200 is the Windows UTF-16LE code page.
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  // The explicit length 17 keeps the NUL and "tail" in the string; without it the constructor
  // would stop at the NUL.
  for (char16_t c : std::u16string(u"one\r\ntwo\r\n\0tail\r\n", 17)) {
    bytes.push_back(uint8_t(c & 0xFF));
    bytes.push_back(uint8_t(c >> 8));
  }
  ReadDefinitionBytes(bench.ctx, bytes);
  EXPECT_EQ(s.DefinitionEncoding, 1200);
  EXPECT_EQ(Utf8Lines(s.DefinitionLines), (Lines{"one", "two"}));
}

// A packed Setup with a planted file and flag beside it still reads only its resource, and
// CarriesDefinition records that.
TEST_F(DefinitionFileTest, EmbeddedDefinitionWinsOverAPlantedFileAndFlagBesideSetup) {
  s.SetupFolder = u"C:\\Downloads";
  w.folders.insert(u"C:\\Downloads");
  w.resources[{10, u"17"}] = EncByteArrayBinary(Bytes("embedded\r\n"));
  w.AddFile(u"C:\\Downloads\\QELset.dat", "planted\r\n");
  w.AddFile(u"C:\\Downloads\\bp-qelsetflag.dat", "");
  EXPECT_EQ(Load(), -1);
  EXPECT_EQ(Utf8Lines(s.DefinitionLines), (Lines{"embedded"}));
  EXPECT_TRUE(s.CarriesDefinition);
}

TEST_F(DefinitionFileTest, UnpackedSetupReadsTheFileBesideItWhenTheFlagIsInTheSameFolder) {
  // Started from another folder: the flag and the definition are both
  // looked for beside Setup, not in the current folder.
  s.SetupFolder = u"C:\\Author";
  w.folders.insert(u"C:\\Author");
  w.AddFile(u"C:\\Author\\QELset.dat", "beside\r\n");
  // Exit code 1 with the file present: without a flag beside Setup the file is refused.
  EXPECT_EQ(Load(), 1);  // no flag yet
  w.AddFile(u"C:\\Dist\\bp-qelsetflag.dat", "");  // the current folder's flag does not count
  EXPECT_EQ(Load(), 1);
  w.AddFile(u"C:\\Author\\bp-qelsetflag.dat", "");
  EXPECT_EQ(Load(), -1);
  EXPECT_EQ(Utf8Lines(s.DefinitionLines), (Lines{"beside"}));
  // The text came from the file, so CarriesDefinition stays false.
  EXPECT_FALSE(s.CarriesDefinition);
}

// With no usable definition Setup ends with exit code 1; a silent run writes the message to
// qelreturnerror.dat in the temp folder instead of showing a notice, otherwise one notice holds
// language text 34.
TEST_F(DefinitionFileTest, NoDefinitionEndsWithTextThirtyFourAndOne) {
  for (const char16_t* arguments : {u"", u"/SILENT"}) {
    // A fresh Bench per run, so the notices and files of the first run do not leak into the
    // second.
    Bench b;
    b.UseRealLanguageFile();
    LoadLanguage(b.ctx, u"");
    b.state.CommandLine = arguments;
    b.state.SetupFolder = u"C:\\Dist";
    b.windows.AddFile(u"C:\\Dist\\QELset.dat", "<PROGRAMINFO>\r\n");  // no flag file, no resource
    EXPECT_EQ(b.RunToEnd([&] { LoadDefinition(b.ctx); }), 1);
    EXPECT_TRUE(b.state.MessageText.starts_with(u"Setup Error! This setup program could not access"));
    if (ustring(arguments) == u"/SILENT") {
      // Nobody watches a silent run: the reason is in the silent error file.
      EXPECT_TRUE(b.fakeUi.notices.empty());
      EXPECT_TRUE(b.windows.FileText(u"C:\\Users\\admin\\AppData\\Local\\Temp\\qelreturnerror.dat")
                      .starts_with("Setup Error! This setup program could not access"));
      continue;
    }
    ASSERT_EQ(b.fakeUi.notices.size(), 1u);
    EXPECT_EQ(b.fakeUi.notices[0], LangText(b.state, 34));
  }
}

TEST_F(DefinitionFileTest, PatchStubReadsTheFileBesideIt) {
  // The resource holds plain unscrambled text; with /ps it is never read.
  w.resources[{10, u"17"}] = Bytes("embedded\r\n");
  w.AddFile(u"C:\\Dist\\QELset.dat", "beside\r\n");
  s.SetupFolder = u"C:\\Dist";
  s.CommandLine = u"/ps";
  EXPECT_EQ(Load(), -1);
  EXPECT_EQ(Utf8Lines(s.DefinitionLines), (Lines{"beside"}));
  w.files.clear();
  // Without the file the patch stub does not fall back to the resource, so Setup ends with 1.
  EXPECT_EQ(Load(), 1);
}

TEST_F(DefinitionFileTest, DiagnosticDumpsHoldTheTextBeforeAndAfterTheFilter) {
  // With both switches, one dump holds the text before IFCONDITION filtering and the other the
  // text after it.
  s.CommandLine = u"/DATDIAG /DATDIAG2";
  Read("\xEF\xBB\xBFone\r\nIFCONDITION:OS-XP\r\nxp\r\n/IFCONDITION\r\ntwo");
  std::vector<uint8_t> before = w.files[u"C:\\Dist\\QELset-noenc.dat"];
  std::vector<uint8_t> after = w.files[u"C:\\Dist\\QELset-noenc-afterprocessing.dat"];
  EXPECT_EQ(std::string(before.begin(), before.end()),
            "\xEF\xBB\xBFone\r\nIFCONDITION:OS-XP\r\nxp\r\n/IFCONDITION\r\ntwo\r\n");
  EXPECT_EQ(std::string(after.begin(), after.end()), "\xEF\xBB\xBFone\r\ntwo\r\n");
}

TEST_F(DefinitionFileTest, DumpsAreWrittenOnlyWhenAsked) {
  // Without the diagnostic switches no dump file is written.
  Read("one\r\n");
  EXPECT_FALSE(w.FileExists(u"C:\\Dist\\QELset-noenc.dat"));
  EXPECT_FALSE(w.FileExists(u"C:\\Dist\\QELset-noenc-afterprocessing.dat"));
}

}  // namespace
}  // namespace qel

/*
 * Tests for version text comparison. CompareVersionTexts splits each text into a numeric part and
 * a suffix, compares the padded numbers first, compares the suffixes only on a tie, and keeps both
 * parsed sides. CompareVersions also logs both numbers unless told to be quiet. GetFileVersion
 * reads the four fixed version parts through the fake.
 */
#include <gtest/gtest.h>

#include "file_test_bench.h"
#include "install/files/versions.h"

namespace qel {
namespace {

using test::FilesBench;

// Results read as the source against the target. Each row also runs reversed, which must give the
// same result for a tie and a different one otherwise. Per the rows, alpha ranks below beta, beta
// and rc rank below no suffix, and sp ranks above it. Case is ignored, and equal kinds fall back
// to text order.
TEST(CompareVersionsTest, SourceAgainstTarget) {
  struct Case {
    ustring source, target;
    int expected;
  } cases[] = {
      // Fields are zero-padded against each other: 102 against 110.
      {u"1.2", u"1.10", kVersionSourceOlder},
      {u"1.10", u"1.9", kVersionSourceNewer},
      {u"10.0", u"9.9", kVersionSourceNewer},
      {u"1.0", u"1.0.0.1", kVersionSourceOlder},
      {u"2.0.0.0", u"2", kVersionSame},
      {u"3", u"3.0", kVersionSame},
      // Only four fields: the last one read replaces the fourth.
      {u"1.2.3.4.5", u"1.2.3.5", kVersionSame},
      {u"1.2.3.4.5", u"1.2.3.4", kVersionSourceNewer},
      // An empty field takes the text after the last dot.
      {u"1..3", u"1.3", kVersionSame},
      {u".5", u"0.5", kVersionSame},
      // Suffixes decide between equal numbers.
      {u"2.0", u"2.0 beta", kVersionSourceNewer},
      {u"1.0 beta", u"1.0", kVersionSourceOlder},
      {u"1.0 beta", u"1.0 alpha", kVersionSourceNewer},
      {u"1.0 alpha", u"1.0 beta", kVersionSourceOlder},
      {u"1.0 alpha", u"1.0", kVersionSourceOlder},
      {u"1.0", u"1.0 alpha", kVersionSourceNewer},
      {u"1.0 Beta", u"1.0 public ALPHA", kVersionSourceNewer},
      {u"1.0 early alpha", u"1.0 beta", kVersionSourceOlder},
      {u"1.0 rc", u"1.0 RC", kVersionSame},
      {u"1.0 rc", u"1.0", kVersionSourceOlder},
      {u"1.0", u"1.0 sp1", kVersionSourceNewer},
      {u"1.0 sp2", u"1.0 sp1", kVersionSourceNewer},
      {u"1.0 beta 2", u"1.0 beta 10", kVersionSourceNewer},  // as text: "2" after "1"
      {u"1.0 alpha", u"1.0 alpha 2", kVersionSourceOlder},
      // A higher number wins whatever the suffixes say.
      {u"1.1 alpha", u"1.0", kVersionSourceNewer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.source) + " against " + ToUtf8(c.target));
    EXPECT_EQ(CompareVersionTexts(c.source, c.target).result, c.expected);
    // The reverse comparison agrees, but for "same".
    int reverse = CompareVersionTexts(c.target, c.source).result;
    if (c.expected == kVersionSame)
      EXPECT_EQ(reverse, kVersionSame);
    else
      EXPECT_NE(reverse, c.expected);
  }
}

// A blank keeps the numeric part going, so "1 .5" reads as 1.5 with suffix " ". The first letter
// ends it, so "2.0b7" splits at b. A single field gains ".0", and text with no digits gets ".0".
// Normalised joins the numeric part and the suffix.
TEST(CompareVersionsTest, TextsAreSplitAndSpelledAsCompared) {
  struct Case {
    ustring text, numeric, suffix, normalised;
  } cases[] = {
      {u"3", u"3.0", u"", u"3.0"},
      {u"1.2 beta 3", u"1.2", u" beta 3", u"1.2 beta 3"},
      {u"1 beta", u"1.0", u" beta", u"1.0 beta"},
      // A blank does not end the numeric part; a letter does.
      {u"1 .5", u"1.5", u" ", u"1.5 "},
      {u"2.0b7", u"2.0", u"b7", u"2.0b7"},
      {u"beta", u".0", u"beta", u".0beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    VersionComparison compared = CompareVersionTexts(c.text, u"1.0");
    EXPECT_EQ(compared.source.numeric, c.numeric);
    EXPECT_EQ(compared.source.suffix, c.suffix);
    EXPECT_EQ(compared.source.Normalised(), c.normalised);
  }
}

// Fields after the first are padded to the widest field of either text. 1.2 against 1.10 uses two
// digits, giving 102 and 110, and the source's suffix follows its number in the log. Quiet mode
// logs nothing but gives the same result.
TEST(CompareVersionsTest, LogsBothNumbersUnlessQuiet) {
  FilesBench bench;
  ustring now = bench.windows.now;
  VersionComparison c = CompareVersions(bench.ctx, u"1.2 beta", u"1.10", false);
  EXPECT_EQ(c.result, kVersionSourceOlder);
  EXPECT_EQ(c.sourceNumber, 102);
  EXPECT_EQ(c.targetNumber, 110);
  EXPECT_EQ(bench.state.LogBuffer, now + u" - Source version compare: 102 beta\r\n" + now +
                                       u" - Target version compare: 110\r\n");

  bench.state.LogBuffer.clear();
  EXPECT_EQ(CompareVersions(bench.ctx, u"1.2", u"1.10", true).result, kVersionSourceOlder);
  EXPECT_EQ(bench.state.LogBuffer, u"");
}

TEST(CompareVersionsTest, FourFullFieldsStayExactInTheLog) {
  FilesBench bench;
  CompareVersions(bench.ctx, u"65535.65535.65535.65535", u"1.2.3.4", false);
  EXPECT_TRUE(bench.Logged(" - Source version compare: 65535655356553568256\r\n")) << ToUtf8(bench.state.LogBuffer);
  EXPECT_TRUE(bench.Logged(" - Target version compare: 1000020000300004\r\n")) << ToUtf8(bench.state.LogBuffer);
}

// The lookup ignores case, so A.DLL finds a.dll. All-zero parts still count as found, while a file
// with no version gives found false and all parts 0.
TEST(GetFileVersionTest, TheFourPartsOfTheFixedVersion) {
  FilesBench bench;
  bench.windows.fileVersions[u"C:\\App\\a.dll"] = FileVersion{10, 0, 19041, 65535};
  bench.windows.fileVersions[u"C:\\App\\zero.dll"] = FileVersion{0, 0, 0, 0};

  FileVersionInfo version = GetFileVersion(bench.ctx, u"C:\\App\\A.DLL");
  EXPECT_TRUE(version.found);
  EXPECT_EQ(version.Text(), u"10.0.19041.65535");

  // A version block with all parts 0 is still a version.
  FileVersionInfo zero = GetFileVersion(bench.ctx, u"C:\\App\\zero.dll");
  EXPECT_TRUE(zero.found);
  EXPECT_EQ(zero.Text(), u"0.0.0.0");

  FileVersionInfo none = GetFileVersion(bench.ctx, u"C:\\App\\readme.txt");
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.parts, (std::array<uint16_t, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qel

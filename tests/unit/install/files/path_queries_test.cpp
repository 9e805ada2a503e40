/*
 * Table-driven tests for the path helpers: long-path prefixing under SetupState flags, Windows
 * error mapping per error group and the thrown FileError, existence, attribute and size queries
 * run through the FilesBench fake, and SplitPath. The fake's fileFault hook lets a test make named
 * calls fail for chosen paths, and fileCalls records each call so the exact path passed can be
 * checked. Each table row is wrapped in SCOPED_TRACE so a failing row names itself.
 */
#include "install/files/path_queries.h"

#include <gtest/gtest.h>

#include "file_test_bench.h"
#include "install/files/long_path.h"

namespace qel {
namespace {

// Each row sets LongPathMode and LongPathInstall, then checks the result for a path, a target flag
// and a minimum length. With the mode on, a long read path gains the prefix and a UNC path takes
// the UNC form with its two leading backslashes dropped. A target without LongPathInstall is left
// bare and even loses an existing prefix. A minimum of 1 prefixes a short path, and an already
// prefixed path gets no second prefix.
TEST(LongPathPrefix, Table) {
  // 3 + 300 gives 303 characters, above the minimum of 260 that most rows pass.
  ustring longPath = u"C:\\" + ustring(300, u'a');
  ustring longUnc = u"\\\\server\\share\\" + ustring(300, u'u');
  struct Case {
    const char* what;
    bool mode, longPathInstall, target;
    ustring path;
    size_t minimum;
    ustring expected;
  } cases[] = {
      {"short read path", true, false, false, u"C:\\a", 260, u"C:\\a"},
      {"long read path", true, false, false, longPath, 260, u"\\\\?\\" + longPath},
      {"long UNC read path", true, false, false, longUnc, 260, u"\\\\?\\UNC\\" + longUnc.substr(2)},
      {"long target without LONGPATHINSTALL", true, false, true, longPath, 260, longPath},
      {"prefixed target without LONGPATHINSTALL", true, false, true, u"\\\\?\\UNC\\s\\x", 260, u"\\\\s\\x"},
      {"long target with LONGPATHINSTALL", true, true, true, longPath, 260, u"\\\\?\\" + longPath},
      {"mode off removes the prefix", false, true, false, u"\\\\?\\" + longPath, 260, longPath},
      {"always for scans", true, false, false, u"C:\\a", 1, u"\\\\?\\C:\\a"},
      {"folder creation from 248", true, true, true, u"C:\\" + ustring(245, u'f'), 248,
       u"\\\\?\\C:\\" + ustring(245, u'f')},
      {"no second prefix", true, false, false, u"\\\\?\\" + longPath, 260, u"\\\\?\\" + longPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupState s;
    s.LongPathMode = c.mode;
    s.LongPathInstall = c.longPathInstall;
    EXPECT_EQ(AddLongPathPrefix(s, c.path, c.target, c.minimum), c.expected);
  }
}

// The same error can map to 0 in one group and to a code in another: 267 gives 0 under Standard
// but 53 under Folder, and 183 gives 58 under Standard but 0 under Deletion.
TEST(ErrorMapping, Table) {
  struct Case {
    uint32_t windowsError;
    ErrorGroups groups;
    int32_t code;
  } cases[] = {
      {2, ErrorGroups::Standard, 53},   {3, ErrorGroups::Standard, 53},   {123, ErrorGroups::Standard, 53},
      {267, ErrorGroups::Standard, 0},  {267, ErrorGroups::Folder, 53},   {5, ErrorGroups::Standard, 70},
      {65, ErrorGroups::Standard, 70},  {183, ErrorGroups::Standard, 58}, {183, ErrorGroups::Deletion, 0},
      {32, ErrorGroups::Standard, 0},   {32, ErrorGroups::Move, 70},      {74, ErrorGroups::Move, 70},
      {120, ErrorGroups::Move, 0},      {120, ErrorGroups::ShellMove, 70}, {116, ErrorGroups::ShellMove, 70},
      {1117, ErrorGroups::Standard, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MapWindowsError(c.windowsError, c.groups), c.code) << c.windowsError;
  // ThrowWindowsError must throw a FileError whose code is kErrPrimitiveFailure, whose source is
  // the second argument and whose description is the third with the error number appended; FAIL()
  // catches a return without a throw.
  try {
    ThrowWindowsError(1117, u"GetAttr function", u"GetAttr error ");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.code, kErrPrimitiveFailure);
    EXPECT_EQ(e.code, int32_t(0x80040201u));
    EXPECT_EQ(e.source, u"GetAttr function");
    EXPECT_EQ(e.description, u"GetAttr error 1117");
  }
}

class PathQueriesTest : public ::testing::Test {
 protected:
  test::FilesBench bench;
  SetupContext& ctx = bench.ctx;
  fake::FakeWindows& w = bench.windows;
};

// The locked path is found by neither query itself. Refusals 5, 32 and 33 still make it count as
// both an existing file and an existing folder, while 87 makes it absent. Matching ignores case, a
// trailing backslash still finds the folder, and a folder also counts as a file. An empty path is
// neither.
TEST_F(PathQueriesTest, ExistenceCountsRefusedQueries) {
  w.AddFile(u"C:\\Dist\\a.txt", "a");
  w.folders.insert(u"C:\\Dist\\Sub");
  uint32_t refusal = 0;
  // The lambda captures refusal by reference, so each row can change it before the queries run;
  // only GetFacts and FindEntries on the locked path are refused.
  w.fileFault = [&](std::string_view call, const ustring& path) {
    return (call == "GetFacts" || call == "FindEntries") && path == u"C:\\Dist\\locked" ? refusal : 0u;
  };
  struct Case {
    ustring path;
    uint32_t refusal;
    bool file, folder;
  } cases[] = {
      {u"C:\\Dist\\a.txt", 0, true, false},   {u"c:\\dist\\A.TXT", 0, true, false},
      {u"C:\\Dist\\Sub", 0, true, true},      {u"C:\\Dist\\Sub\\", 0, true, true},
      {u"C:\\Dist\\none", 0, false, false},   {u"C:\\Dist\\locked", 5, true, true},
      {u"C:\\Dist\\locked", 32, true, true},  {u"C:\\Dist\\locked", 33, true, true},
      {u"C:\\Dist\\locked", 87, false, false}, {u"", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path) + " " + std::to_string(c.refusal));
    refusal = c.refusal;
    EXPECT_EQ(FileExistsU(ctx, c.path), c.file);
    EXPECT_EQ(FolderExistsU(ctx, c.path), c.folder);
  }
}

// FileLenU returns the byte count, or -1 for a missing file. Setting attributes to 0 stores
// kAttributeNormal, which GetAttr reads back as 0. GetAttr on a missing file raises
// kErrFileNotFound, caught through FilesBench::ErrorOf, while SetAttrU just returns false.
TEST_F(PathQueriesTest, AttributesAndSize) {
  w.AddFile(u"C:\\Dist\\a.txt", "abc");
  EXPECT_EQ(FileLenU(ctx, u"C:\\Dist\\a.txt"), 3);
  EXPECT_EQ(FileLenU(ctx, u"C:\\Dist\\missing"), -1);
  EXPECT_TRUE(SetAttrU(ctx, u"C:\\Dist\\a.txt", 0));
  EXPECT_EQ(w.attributes[u"C:\\Dist\\a.txt"], kAttributeNormal);
  EXPECT_EQ(GetAttr(ctx, u"C:\\Dist\\a.txt"), 0u) << "normal reads as 0";
  SetAttrU(ctx, u"C:\\Dist\\a.txt", kAttributeReadOnly | kAttributeHidden);
  // The read-only and hidden flags together read back as 3.
  EXPECT_EQ(GetAttr(ctx, u"C:\\Dist\\a.txt"), 3u);
  EXPECT_EQ(test::FilesBench::ErrorOf([&] { GetAttr(ctx, u"C:\\Dist\\missing"); }), kErrFileNotFound);
  EXPECT_FALSE(SetAttrU(ctx, u"C:\\Dist\\missing", 0));
  // Attributes are asked for with the prefix whatever the length.
  EXPECT_EQ(w.fileCalls.back(), "SetAttributes \\\\?\\C:\\Dist\\missing");
}

// Even with GetFacts failing for every path, FileLenU still reports 4 bytes by opening the file,
// and it must close that handle afterwards, so openFiles is empty.
TEST_F(PathQueriesTest, SizeFallsBackToOpeningTheFile) {
  w.AddFile(u"C:\\Dist\\a.txt", "abcd");
  w.fileFault = [](std::string_view call, const ustring&) { return call == "GetFacts" ? 1u : 0u; };
  EXPECT_EQ(FileLenU(ctx, u"C:\\Dist\\a.txt"), 4);
  EXPECT_TRUE(w.openFiles.empty());
}

// SplitPath returns the folder and the name joined by '|'. A trailing separator gives an empty
// name, a doubled separator is not kept in the folder, and a bare name gives an empty folder part.
TEST(SplitPath, Table) {
  struct Case {
    ustring path, separator, expected;
  } cases[] = {
      {u"C:\\a\\b.txt", u"\\", u"C:\\a|b.txt"}, {u"C:\\a\\", u"\\", u"C:\\a|"},
      {u"C:\\a\\\\b", u"\\", u"C:\\a|b"},       {u"b.txt", u"\\", u"|b.txt"},
      {u"x/y/z", u"/", u"x/y|z"},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitPath(c.path, c.separator), c.expected) << ToUtf8(c.path);
}

}  // namespace
}  // namespace qel

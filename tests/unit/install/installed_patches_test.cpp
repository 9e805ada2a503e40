#include "install/installed_patches.h"

#include <gtest/gtest.h>

#include "fakes/fake_windows.h"

namespace qel {
namespace {

constexpr char16_t kFile[] = u"C:\\Apps\\Tool\\qelpatch.dat";

class InstalledPatchesTest : public ::testing::Test {
 protected:
  void SetUp() override { bench.windows.folders.insert(u"C:\\Apps\\Tool"); }
  fake::Bench bench;
};

TEST_F(InstalledPatchesTest, NamesAreFoundByTheTextBeforeTheSeparator) {
  EXPECT_FALSE(IsPatchInstalled(bench.ctx, kFile, u"Fix 1"));  // no file yet
  // 1200 is the UTF-16 little-endian code page, so the first write creates the file in that
  // encoding.
  WriteInstalledPatch(bench.ctx, kFile, u"Fix 1", u" 1.1", 1200);
  WriteInstalledPatch(bench.ctx, kFile, u"Tool Box 2", u"", 0);
  EXPECT_EQ(bench.windows.FileText(kFile), "Fix 1/*\\ 1.1\r\nTool Box 2/*\\\r\n");
  const struct {
    const char16_t* name;
    bool found;
  } cases[] = {{u"Fix 1", true}, {u"  fix 1 ", true}, {u"TOOL BOX 2", true}, {u"Fix", false}, {u" 1.1", false}};
  for (const auto& c : cases) EXPECT_EQ(IsPatchInstalled(bench.ctx, kFile, c.name), c.found) << ToUtf8(c.name);
}

// The file stays hidden and read-only between uses; appending keeps its
// encoding (UTF-16 here, though the second writer asked for ANSI).
TEST_F(InstalledPatchesTest, TheFileIsSealedAndKeepsItsEncoding) {
  WriteInstalledPatch(bench.ctx, kFile, u"Fix 1", u"", 1200);
  WriteInstalledPatch(bench.ctx, kFile, u"Fix 2", u"", 0);
  const std::vector<uint8_t>& bytes = bench.windows.files.at(kFile);
  ASSERT_GE(bytes.size(), 2u);
  // FF FE is the UTF-16 little-endian byte order mark, so the append with code page 0 did not
  // re-encode the file.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(bench.windows.FileText(kFile), "Fix 1/*\\\r\nFix 2/*\\\r\n");
  // Mask 0x3 covers the read-only and hidden attribute bits, which are checked both after writing
  // and after a read.
  EXPECT_EQ(bench.windows.attributes.at(kFile) & 0x3, 0x3u);
  EXPECT_TRUE(IsPatchInstalled(bench.ctx, kFile, u"Fix 2"));
  EXPECT_EQ(bench.windows.attributes.at(kFile) & 0x3, 0x3u);
}

}  // namespace
}  // namespace qel

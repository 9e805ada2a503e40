// Resources of this test program (tests/win/test_resources.rc).
#include "win_test_support.h"

namespace qel::win32::test {
namespace {

// Type 10 is RT_RCDATA. Resource 101 is looked up by numeric type and 102 by type name; looking up
// 102 under type 10, or 101 under an unknown type name, must find nothing rather than another
// resource.
TEST(ResourcesTest, OwnResourcesByNumberAndByTypeName) {
  auto owner = CreateWin32Platform();
  Resources& resources = owner->platform().resources;
  const std::vector<uint8_t> rcdata = {'Q', 'E', 'L', '-', 'R', 'C', 'D', 'A', 'T', 'A'};
  const std::vector<uint8_t> named = {0x01, 0x02, 0x03, 0x04};  // two little-endian words

  EXPECT_EQ(resources.LoadOwnResource(10, 101), rcdata);
  EXPECT_EQ(resources.LoadOwnResource(u"QELTEST", 102), named);
  EXPECT_EQ(resources.LoadOwnResource(u"qeltest", 102), named) << "type names ignore case";

  EXPECT_EQ(resources.LoadOwnResource(10, 999), std::nullopt);
  EXPECT_EQ(resources.LoadOwnResource(10, 102), std::nullopt);
  EXPECT_EQ(resources.LoadOwnResource(u"NOSUCHTYPE", 101), std::nullopt);
}

}  // namespace
}  // namespace qel::win32::test

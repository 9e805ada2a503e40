// Entry point of the Windows test programs: GoogleTest's own main() does not
// exist in a program built with Unicode entry points (-municode).
#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

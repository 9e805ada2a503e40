#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/definition_input.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Every input the fuzz target once stopped on, and its seeds, ends in one of
// Setup's defined ways.
TEST(FuzzRegression, KeptInputsEndInADefinedWay) {
  int replayed = 0;
  for (const char* folder : {"tests/fixtures/fuzz", "tests/fuzz/seeds"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(QEL_SOURCE_DIR) / folder)) {
      if (entry.path().filename() == "README.md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      int exitCode = fuzz::RunDefinitionInput(bytes);
      EXPECT_TRUE(fuzz::IsDefinedEnd(exitCode)) << entry.path() << " ended with " << exitCode;
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

// The seeds are valid definitions: each reaches the front end.
TEST(FuzzRegression, SeedsAreAcceptedDefinitions) {
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(QEL_SOURCE_DIR) / "tests/fuzz/seeds")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fuzz::RunDefinitionInput(bytes), 0) << entry.path();
  }
}

}  // namespace
}  // namespace qel

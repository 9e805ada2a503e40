/*
 * Replays every input kept for each fuzz target through the same entry functions the fuzzers call,
 * and checks that each one ends in a way the target allows. The kept inputs are the ones a target
 * once stopped on, under tests/fixtures/fuzz, plus its seeds, under tests/fuzz/seeds.
 * ReplayKeptInputs walks both folders below the source directory, reads each file whole through
 * Bytes and hands it to a per-target check. Each test then requires that at least one input was
 * replayed, so an emptied or misplaced folder fails instead of passing with nothing checked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "fuzz/command_line_input.h"
#include "fuzz/definition_input.h"
#include "fuzz/registry_input.h"
#include "fuzz/uninstall_input.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes with no text translation; a file that cannot be opened gives
// an empty vector, which is still handed to the check.
std::vector<uint8_t> Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Hands every input a fuzz target once stopped on and every seed of it to
// `check`; returns how many there were.
int ReplayKeptInputs(const std::string& target, const std::function<void(const std::vector<uint8_t>&)>& check) {
  int replayed = 0;
  // A folder that does not exist is skipped, so a target may have kept inputs, seeds, both or
  // neither; only the caller's count catches neither.
  for (const std::string& folder : {"tests/fixtures/fuzz/" + target, "tests/fuzz/seeds/" + target}) {
    fs::path path = fs::path(QEL_SOURCE_DIR) / folder;
    if (!fs::exists(path)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      // Names the file in any failure the check reports, since the bytes alone would not say which
      // input broke.
      SCOPED_TRACE(entry.path().string());
      check(Bytes(entry.path()));
      ++replayed;
    }
  }
  return replayed;
}

// Every input the definition target once stopped on, and its seeds, ends in
// one of Setup's defined ways.
TEST(FuzzRegression, KeptDefinitionsEndInADefinedWay) {
  // IsDefinedEnd accepts any of Setup's defined exit codes, not only success, because a malformed
  // definition is allowed to be rejected.
  int replayed = ReplayKeptInputs("definition", [](const std::vector<uint8_t>& bytes) {
    int exitCode = fuzz::RunDefinitionInput(bytes);
    EXPECT_TRUE(fuzz::IsDefinedEnd(exitCode)) << "ended with " << exitCode;
  });
  // Fails if no file was found at all, so a wrong QEL_SOURCE_DIR or a removed folder cannot pass
  // silently.
  EXPECT_GT(replayed, 0);
}

// The definition seeds are valid definitions: each reaches the front end.
TEST(FuzzRegression, DefinitionSeedsAreAcceptedDefinitions) {
  // Unlike the replay, this walks the seed folder directly, so a missing folder throws, and it
  // asks for exit code 0 rather than just any defined end.
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(QEL_SOURCE_DIR) / "tests/fuzz/seeds/definition"))
    EXPECT_EQ(fuzz::RunDefinitionInput(Bytes(entry.path())), 0) << entry.path();
}

TEST(FuzzRegression, KeptUninstallDefinitionsEndInADefinedWay) {
  int replayed = ReplayKeptInputs("uninstall_definition", [](const std::vector<uint8_t>& bytes) {
    int exitCode = fuzz::RunUninstallDefinitionInput(bytes);
    EXPECT_TRUE(fuzz::IsDefinedUninstallEnd(exitCode)) << "ended with " << exitCode;
  });
  EXPECT_GT(replayed, 0);
}

TEST(FuzzRegression, KeptRegistryLinesLeaveUndoLinesTheUninstallerReads) {
  int replayed = ReplayKeptInputs("registry", [](const std::vector<uint8_t>& bytes) {
    std::vector<ustring> notUnderstood = fuzz::RunRegistryInput(bytes);
    // front() is only reached when the list is not empty, because gtest builds the streamed
    // message only when the expectation fails.
    EXPECT_TRUE(notUnderstood.empty()) << ToUtf8(notUnderstood.front());
  });
  EXPECT_GT(replayed, 0);
}

TEST(FuzzRegression, KeptCommandLinesSplitSoundly) {
  int replayed = ReplayKeptInputs("command_line", [](const std::vector<uint8_t>& bytes) {
    fuzz::CommandLineReading r = fuzz::RunCommandLineInput(bytes);
    EXPECT_TRUE(fuzz::IsSoundSplit(r.split)) << ToUtf8(r.split.programPath);
  });
  EXPECT_GT(replayed, 0);
}

TEST(FuzzRegression, KeptUninstallCommandLinesReadANumberOrNone) {
  int replayed = ReplayKeptInputs("uninstall_command_line", [](const std::vector<uint8_t>& bytes) {
    // A fileNumber of -1 is the "none" answer; anything lower means the reading produced a value
    // outside its range.
    EXPECT_GE(fuzz::RunUninstallCommandLineInput(bytes).fileNumber, -1);
  });
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace qel

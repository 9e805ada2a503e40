#pragma once
// One definition input run the way Setup reads its definition, on the
// in-memory Windows: shared by the fuzz target and the test that replays the
// inputs it once failed on.
#include <cstdint>
#include <vector>

#include "control/startup_steps.h"
#include "fakes/fake_windows.h"

namespace qel::fuzz {

// The exit code Setup ends with for a definition made of `bytes` (0: Setup
// would go on), judged by the packing command's check.
inline int RunDefinitionInput(const std::vector<uint8_t>& bytes) {
  fake::Bench bench;
  bench.UseRealLanguageFile();
  bench.windows.resources[{10, u"17"}] = bytes;
  return CheckDefinitionLikeSetup(bench.ctx);
}

// Every malformed definition must end in one of Setup's defined ways: read
// fine (0), unreadable (1), definition error (2), folder keywords (4, 5).
inline bool IsDefinedEnd(int exitCode) {
  return exitCode == 0 || exitCode == 1 || exitCode == 2 || exitCode == 4 || exitCode == 5;
}

}  // namespace qel::fuzz

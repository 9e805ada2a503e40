// libFuzzer target: any bytes as the definition Setup reads (container or
// plain text), through loading, the condition filter, both parse passes with
// the item sections and the path keywords. A crash, a hang or an end other
// than Setup's defined ones is a finding.
#include <cstdio>
#include <cstdlib>

#include "fuzz/definition_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int exitCode = qel::fuzz::RunDefinitionInput(std::vector<uint8_t>(data, data + size));
  if (!qel::fuzz::IsDefinedEnd(exitCode)) {
    std::fprintf(stderr, "Setup ended with the undefined exit code %d\n", exitCode);
    std::abort();
  }
  return 0;
}

// libFuzzer target: any bytes as the lines of a REGISTRY section, carried
// out by Setup and undone by the uninstaller. A crash or a hang is a
// finding, and so is an undo line Setup records that the uninstaller cannot
// read back.
#include <cstdio>
#include <cstdlib>

#include "common/text.h"
#include "fuzz/registry_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<qel::ustring> notUnderstood = qel::fuzz::RunRegistryInput(std::vector<uint8_t>(data, data + size));
  if (!notUnderstood.empty()) {
    std::fprintf(stderr, "the uninstaller cannot read the recorded undo line \"%s\"\n",
                 qel::ToUtf8(notUnderstood.front()).c_str());
    std::abort();
  }
  return 0;
}

// libFuzzer target: any bytes as the uninstaller's command line: the
// definition path, quoted or not, and the switches. A crash, a hang, an
// overflow or a negative "/Z:" number is a finding.
#include <cstdio>
#include <cstdlib>

#include "fuzz/uninstall_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::UninstallOptions options = qel::fuzz::RunUninstallCommandLineInput(std::vector<uint8_t>(data, data + size));
  if (options.fileNumber < -1) {
    std::fprintf(stderr, "\"/Z:\" read as the negative number %d\n", options.fileNumber);
    std::abort();
  }
  return 0;
}

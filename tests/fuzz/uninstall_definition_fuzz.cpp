// libFuzzer target: any bytes as the uninstall definition file (QELun.dat)
// the uninstaller carries out, through reading, the backups, the files, the
// registry lines, the programs it runs and the folders. A crash, a hang, an
// exception that would end the program or an exit code other than the
// uninstaller's defined ones is a finding.
#include <cstdio>
#include <cstdlib>

#include "fuzz/uninstall_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int exitCode = qel::fuzz::RunUninstallDefinitionInput(std::vector<uint8_t>(data, data + size));
  if (!qel::fuzz::IsDefinedUninstallEnd(exitCode)) {
    std::fprintf(stderr, "the uninstaller ended with the undefined exit code %d\n", exitCode);
    std::abort();
  }
  return 0;
}

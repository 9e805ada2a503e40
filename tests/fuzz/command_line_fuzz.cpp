// libFuzzer target: any bytes as Setup's command line, through the split
// into program and arguments, the definition named on it, "/D=",
// "/LANGFORCE:" and the other switches. A crash, a hang or a split that
// loses or adds text is a finding.
#include <cstdio>
#include <cstdlib>

#include "fuzz/command_line_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::fuzz::CommandLineReading r = qel::fuzz::RunCommandLineInput(std::vector<uint8_t>(data, data + size));
  if (!qel::fuzz::IsSoundSplit(r.split)) {
    std::fprintf(stderr, "the program path \"%s\" split into \"%s\" and \"%s\"\n", qel::ToUtf8(r.split.programPath).c_str(),
                 qel::ToUtf8(r.split.folder).c_str(), qel::ToUtf8(r.split.fileName).c_str());
    std::abort();
  }
  return 0;
}

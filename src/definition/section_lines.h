#pragma once
// Walking the lines of one section of the definition.
#include <algorithm>

#include "core/setup_state.h"

namespace qel {

// Calls `take` with each line strictly between a section's marker lines
// (their 1-based numbers; 0: the section is absent). ParsingLine follows the
// walk, so that a definition error names its line.
template <typename Take>
void ForEachLineBetween(SetupState& s, int startLine, int endLine, Take take) {
  if (startLine <= 0) return;
  int last = std::min(endLine - 1, int(s.DefinitionLines.size()));
  for (int n = startLine + 1; n <= last; ++n) {
    s.ParsingLine = n;
    take(s.DefinitionLines[size_t(n - 1)]);
  }
  s.ParsingLine = 0;
}

}  // namespace qel

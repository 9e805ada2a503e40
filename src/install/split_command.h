#pragma once
// Splitting a command text into program path and arguments.
#include "common/text.h"

namespace qel {

struct SplitCommand {
  ustring programPath;  // without quotes
  ustring folder;       // program's folder, no final backslash; empty when none
  ustring fileName;     // after the last backslash
  ustring arguments;    // trimmed; empty when none
};

SplitCommand SplitCommandLine(ustring_view command);

}  // namespace qel

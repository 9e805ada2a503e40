#pragma once
// Splitting a command text into program path and arguments.
#include <optional>

#include "common/text.h"

namespace qel {

struct SplitCommand {
  ustring programPath;  // without quotes
  ustring folder;       // program's folder, no final backslash; empty when none
  ustring fileName;     // after the last backslash
  ustring arguments;    // trimmed; empty when none
};

SplitCommand SplitCommandLine(ustring_view command);

// The command line that has the command interpreter open `command` (a
// document, possibly with arguments): "<systemFolder>\cmd.exe" /D /S /C
// ""<path>" <arguments>". With /S the interpreter takes off only the outer
// quotes, so the path stays quoted and & | < > ^ ( ) and blanks in a folder
// name are plain characters. A "%" cannot be protected (the interpreter
// expands %name% even inside quotes): such a command gets no line (nullopt)
// rather than one that runs something else.
std::optional<ustring> CommandInterpreterLine(ustring_view systemFolder, ustring_view command);

}  // namespace qel

#pragma once
// Loading the setup definition into DefinitionLines.
#include <cstdint>
#include <vector>

#include "control/setup_context.h"

namespace qel {

// Decodes text bytes by their byte-order mark (UTF-8, UTF-16 LE/BE); bytes
// without one are read as UTF-8.
ustring DecodeText(const std::vector<uint8_t>& bytes);

// Splits text into lines at LF, dropping a CR that ends a line.
std::vector<ustring> SplitLines(const ustring& text);

// Reads the definition; ends Setup with language text 34 and exit code 1
// when it cannot be read.
void LoadDefinition(SetupContext& ctx);

}  // namespace qel

#pragma once
// Security descriptors in their text form (SDDL): "O:" owner, "G:" group,
// "D:" DACL and "S:" SACL, each with its flags and entries in brackets.
#include <cstdint>

#include "common/text.h"

namespace qel {

struct SddlParts {
  ustring owner, group, dacl, sacl;  // each with its own "O:", "G:", "D:", "S:"
};

SddlParts SplitSddl(const ustring& sddl);
ustring JoinSddl(const SddlParts& parts);
// The SecurityPart bits of the parts the text holds.
uint32_t PartsIn(const ustring& sddl);
// The parts named by `parts`, the others left out.
ustring SelectParts(const ustring& sddl, uint32_t parts);

}  // namespace qel

#pragma once
// What the packing command checks beyond Setup's own refusals: that the
// packed Setup will find what the definition names, and that the definition
// says what its author meant. Each finding is a warning (the product is
// still packed) or an error (nothing is written).
#include <cstdint>
#include <vector>

#include "core/setup_context.h"

namespace qel {

struct PackFinding {
  enum class Severity { Warning, Error };
  Severity severity;
  int line = 0;  // of the definition file, 1-based; 0 for the whole file
  ustring message;
};

// The definition's text as written (`bytes`: a definition file or its
// container): text beyond ASCII in a file without a byte-order mark, and
// marker lines such as "<INSTAL>" that open no section. Judged before Setup
// reads it, so that a misspelt marker is explained also when Setup refuses
// the definition for it.
std::vector<PackFinding> CheckDefinitionText(SystemInfo& system, const std::vector<uint8_t>& bytes);

// After Setup's own startup steps accepted the definition, with the payload
// folder as the setup folder: every INSTALL source is there (a wildcard
// matches a file), the licence, information and picture files are there,
// every section has its end after its start and appears once, and no value
// is read other than written.
std::vector<PackFinding> CheckWhatSetupNeeds(SetupContext& ctx);

bool HasErrors(const std::vector<PackFinding>& findings);

// "QELset.dat, line 7: warning: ..." (without a line: "QELset.dat: ...").
ustring DescribeFinding(const PackFinding& finding, const ustring& definitionPath);

}  // namespace qel

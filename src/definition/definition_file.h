#pragma once
// Loading the setup definition: where it comes from, the container, the
// text, the lines, the IFCONDITION: blocks and the UPGRADEFILES lines.
#include <cstdint>
#include <vector>

#include "core/setup_context.h"

namespace qel {

// Splits text into lines at LF. A CR just before the LF is dropped (only a
// real CR), and text after the last LF is a line too, so no character of the
// definition is lost.
std::vector<ustring> SplitLines(const ustring& text);

// Where the definition is read from.
enum class DefinitionSource { None, Resource, File };

struct DefinitionSourceFacts {
  bool resourceExists = false;   // data resource 17 of type RCDATA
  bool fileExists = false;       // QELset.dat in the current folder
  bool flagFileExists = false;   // bp-qelsetflag.dat in the current folder
  bool authoringTool = false;    // AuthoringToolKeyPresent
  bool patchStub = false;        // "/PS" on the command line
};

// The program's own resource wins over a QELset.dat beside it, unless the
// flag file, the authoring tool or the patch stub asks for the file; a file
// alone is used only when one of the first two asks for it.
DefinitionSource ChooseDefinitionSource(const DefinitionSourceFacts& facts);

// From the bytes of a container (or a plain definition file) to
// DefinitionLines, DefinitionLineNumbers, DefinitionEncoding,
// DefaultTextCodePage and the UPGRADEFILES lines; writes the "/DATDIAG" and
// "/DATDIAG2" dumps when asked. Ends Setup as LoadDefinition does when the
// bytes cannot be turned into lines.
void ReadDefinitionBytes(SetupContext& ctx, const std::vector<uint8_t>& bytes);

// Keeps the lines outside IFCONDITION: blocks and inside blocks whose
// operating-system list matches this Windows; the marker lines are dropped.
// Fills DefinitionLines and DefinitionLineNumbers.
void FilterConditionBlocks(SetupContext& ctx, const std::vector<ustring>& lines);

// UpgradeFilesLines and UpgradeFilesLineCount from DefinitionLines.
void CollectUpgradeFiles(SetupState& state);

// Finds and reads the definition; ends Setup with language text 34 and exit
// code 1 (shown whatever the quiet mode) when it cannot be read.
void LoadDefinition(SetupContext& ctx);

}  // namespace qel

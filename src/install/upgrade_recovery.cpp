#include "install/upgrade_recovery.h"

#include "core/text_codec.h"
#include "definition/definition_file.h"

namespace qel {

bool HasInterruptedUpgrade(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  ustring folder = s.TempFolder + u"\\QELUpgradeTemp";
  if (!ctx.os.files.FolderExists(folder)) return false;
  auto bytes = ctx.os.files.ReadFile(folder + u"\\upgfilelist.dat");
  if (!bytes) return false;
  std::vector<ustring> lines = SplitLines(DecodeText(*bytes));
  return !lines.empty() && Trim(lines[0]) == s.ProgramName + s.ProgramVersion;
}

// Restoring needs the upgrade file processing; until it is there, the data
// is left where it is and Setup stops, so nothing is installed over it.
bool RestoreInterruptedUpgrade(SetupContext& ctx) { return false; }

}  // namespace qel

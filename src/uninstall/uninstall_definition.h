#pragma once
// Reading an uninstall definition file (QELun.dat), which Setup writes at the
// end of an installation: what the installation did, for its uninstaller.
#include <vector>

#include "common/text.h"
#include "core/setup_state.h"

namespace qel {

// One UNINSTALLFILES line before the created-folders flag: a file, and for a
// shared DLL/OCX the registry view of its count and whether it was
// registered ("path<64BIT><YESREG>").
struct UninstallFileEntry {
  ustring path;
  bool counted = false;  // the line carries the marks
  bool is64Bit = false, registered = true;
};

struct UninstallDefinition {
  ustring name, version;  // NAME:, VERSION:
  bool patch = false;     // TYPE:Patch, a patch's: its uninstaller is the patched program's
  ustring patchedData;    // ADDEDAUTORUNUNINSTALLTO:, the patched program's uninstall data
  ustring installedPath;  // INSTALLEDPATH:, the program folder
  ustring uninstallerPath;  // CORRESPONDING_UNINSTALLER_FULLPATH:
  bool removeProgramFolder = false;  // REMPROGFOLDER:1
  int32_t language = 1000;  // LANGUAGE:, the language series of the install
  ustring languageName;
  int overwriteBackupFolder = 0, systemBackupFolder = 0;  // OVFOLDERNUM:, SFBFOLDERNUM:
  // In file order (last installed first). A line may name several files
  // with a "*." pattern in its last part.
  std::vector<UninstallFileEntry> files;
  // "KEEP:" lines: files never removed, whatever other line names them
  // (an upgrade that takes a file over from this installation adds one).
  std::vector<ustring> keptFiles;
  std::vector<ustring> createdFolders;  // after --SETUPCREATEDFOLDERSFLAG--, last made first
  std::vector<ustring> registryLines, runLines;
  std::vector<ustring> removeProgramFolders;  // made with the program folder, outermost first
  // "ACLCUSTOMLINE:" commands of the ACL tool (restores of saved permissions
  // first) and "MODIFYRIGHTS:" lines (the right changes that undo the
  // installation's), in file order.
  std::vector<ustring> aclLines, rightLines;
  // The TASKSCHEDULERITEM blocks of MISCELLANEOUS: the author's items for
  // the uninstall and a deletion of every task the installation created.
  std::vector<TaskSchedulerItem> taskItems;
  int sixtyFourBitMode = 0;  // 64BITMODE: 1 when the registry lines default to the 64-bit view
  bool complete = false;  // the end line was found: the file was written to its end
};

UninstallFileEntry ParseUninstallFileEntry(const ustring& line);

UninstallDefinition ParseUninstallDefinition(const std::vector<ustring>& lines);

}  // namespace qel

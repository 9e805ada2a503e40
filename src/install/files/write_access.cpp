#include "install/files/write_access.h"

namespace qel {

bool TestWriteAccess(Platform& os, const ustring& folder, int mode) {
  if (folder.empty() || !os.files.FolderExists(folder)) return false;
  return os.files.CanWriteInFolder(folder);
}

}  // namespace qel

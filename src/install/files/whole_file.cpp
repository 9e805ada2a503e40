/*
 * Writes new content to path + ".new" and renames it over the file, clearing the file's attributes
 * for the rename and setting `attributes` afterwards.
 */
#include "install/files/whole_file.h"

namespace qel {

bool ReplaceWholeFile(FileSystem& files, const ustring& path, const std::vector<uint8_t>& bytes, uint32_t attributes) {
  const ustring fresh = path + u".new";
  if (!files.WriteFile(fresh, bytes)) {
    files.DeleteFile(fresh);
    return false;
  }
  // A read-only file is not replaced.
  files.SetAttributes(path, 0);
  bool replaced = files.ReplaceFile(fresh, path);
  // A failed rename leaves the old file and removes the ".new" copy; the attributes are set again
  // either way.
  if (!replaced) files.DeleteFile(fresh);
  files.SetAttributes(path, attributes);
  return replaced;
}

}  // namespace qel

#include "core/journal.h"

namespace qel {

void InstallJournal::RecordCreatedFolders(const std::vector<ustring>& folders) {
  for (const ustring& folder : folders) Record({ChangeKind::CreatedFolder, folder});
}

std::vector<ustring> InstallJournal::InstalledFiles() const {
  std::vector<ustring> files;
  for (const Change& c : changes_) {
    if ((c.kind != ChangeKind::InstalledFile && c.kind != ChangeKind::ReplacedFile) || !c.forUninstall) continue;
    ustring entry = c.path;
    if (c.marked) entry += ustring(c.is64Bit ? u"<64BIT>" : u"<32BIT>") + (c.register_ ? u"<YESREG>" : u"<NOREG>");
    files.push_back(std::move(entry));
  }
  return files;
}

std::vector<ustring> InstallJournal::CreatedFolders() const {
  std::vector<ustring> folders;
  for (const Change& c : changes_)
    if (c.kind == ChangeKind::CreatedFolder) folders.push_back(c.path);
  return folders;
}

}  // namespace qel

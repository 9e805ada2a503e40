#pragma once
// The installation journal: every change the run makes to the computer, one
// record each, in the order it happened. A failure or a cancel walks it
// backwards; the lists the uninstall data needs (installed files, created
// folders) are views of it in their own formats.
#include <cstdint>
#include <vector>

#include "common/text.h"

namespace qel {

enum class ChangeKind {
  CreatedFolder,     // a folder Setup made
  InstalledFile,     // a file Setup wrote where none was
  ReplacedFile,      // a file Setup wrote over one it backed up first
  SharedCountRaised, // a DLL's shared reference count raised by one
  Registered,        // a file self-registered
  FontAdded,         // a font added to the system's font table and the Fonts key
  BackupFolder,      // a folder made to hold backups (named by number in the uninstall data)
};

struct Change {
  ChangeKind kind;
  ustring path;  // the folder or file changed
  // Replaced files: where the original's copy lies.
  ustring backupPath{};
  // Installed and replaced files: the marks the uninstaller reads. `marked` files carry
  // the bitness and registration marks ("<64BIT>"/"<32BIT>",
  // "<YESREG>"/"<NOREG>"). `is64Bit` also tells where a path in the system
  // folder really lies on 64-bit Windows (System32 or SysWOW64), for every
  // kind of record.
  bool marked = false, is64Bit = false, register_ = false;
  // Whether the uninstaller takes the file (the uninstaller itself is added
  // by the uninstall data, not here).
  bool forUninstall = true;
  // The file was on the computer before the run (a DLL kept or replaced by
  // version): a reversal lowers its count but never removes it.
  bool wasThere = false;
  // Replaced files: the original was registered, so it is registered again
  // when it is put back.
  bool wasRegistered = false;
  // Fonts: the font's value name under the Fonts key.
  ustring name{};
};

class InstallJournal {
 public:
  void Record(Change change) { changes_.push_back(std::move(change)); }
  void RecordCreatedFolders(const std::vector<ustring>& folders);
  const std::vector<Change>& Changes() const { return changes_; }
  Change& Last() { return changes_.back(); }
  Change& At(size_t index) { return changes_[index]; }
  // Drops the last record: a change that did not come about after all.
  void DropLast() { changes_.pop_back(); }
  bool Empty() const { return changes_.empty(); }
  void Clear() { changes_.clear(); }

  // The uninstaller's list of installed files, in installation order:
  // "path", or "path<64BIT><YESREG>" for marked files.
  std::vector<ustring> InstalledFiles() const;
  // The folders Setup made, in the order made.
  std::vector<ustring> CreatedFolders() const;

 private:
  std::vector<Change> changes_;
};

}  // namespace qel

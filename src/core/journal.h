#pragma once
// The installation journal: every change the run makes to the computer, one
// record each, appended before the change is made and never altered after.
// What became of a change later (listed for the uninstaller after all, or
// not made at all) is a record of its own that names the earlier one. The
// records go to a file on disk as they are made (journal/journal_file.h), so
// that a run that dies is reversed by the next; a failure or a cancel walks
// them backwards; the lists the uninstall data needs (installed files,
// created folders, registry undo lines, links) are views of them.
#include <cstdint>
#include <memory>
#include <vector>

#include "common/text.h"

namespace qel {

// The numbers are stored in journal files: never change or reuse one.
enum class ChangeKind : uint8_t {
  // ---- Changes, each with its own undo
  CreatedFolder = 1,      // a folder Setup made
  InstalledFile = 2,      // a file Setup wrote where none was
  ReplacedFile = 3,       // a file Setup wrote over one it backed up first
  SharedCountRaised = 4,  // a DLL's shared reference count raised by one
  Registered = 5,         // a file self-registered
  FontAdded = 6,          // a font added to the system's font table and the Fonts key
  BackupFolder = 7,       // a folder made to hold backups (named by number in the uninstall data)
  RegistryUndo = 8,       // a registry change; `text` is the statement that undoes it
  LinkMade = 9,           // a shortcut or web link file
  UninstallData = 10,     // the uninstall definition file (written beside itself first, as ".new")
  OwnFolder = 11,         // a folder Setup made for itself in the temp folder; goes with all it holds
  RestorePoint = 12,      // a restore point begun; `number` is its sequence
  BackupCopy = 13,        // a copy of a file about to be replaced (`text`: the original)
  // Upgrades: the earlier version's files kept for the new one.
  UpgradeStaging = 14,  // the folder the kept files are saved in while the earlier version goes
  UpgradeStaged = 15,   // a kept file about to be saved: `path` its source, `backupPath` the saved file
  UpgradePlaced = 16,   // a saved file about to go to `path` from `backupPath`
  // An earlier version's uninstall definition file about to be replaced by
  // a copy without the kept files' lines: `backupPath` its unedited copy,
  // `number` its attributes, `text` the statements (one a line) that put
  // back the checksums its installed-programs entries kept of it.
  UninstallFileEdited = 17,
  // The patched version's uninstall definition file about to be replaced by
  // a copy that also runs the patch's uninstall; fields as above.
  PatchedUninstallFile = 18,
  // A file of the earlier version (`path`) kept at `backupPath` while its
  // uninstaller runs: put back should the upgrade not stand.
  EarlierFileParked = 19,
  // The permissions of a file, folder or key (`path`, as the ACL tool's
  // command names it) about to be changed: `text` their saved form (SDDL
  // per object, security/saved_security.h; empty when it was too large),
  // `backupPath` the backup file holding the same for the uninstaller.
  // `marked`: saved as the logged-on user.
  PermissionsChanged = 20,
  // A user right (`text`) of an account (`path`) about to be changed:
  // `number` 1 when it is added, 0 when it is removed.
  AccountRightChanged = 21,
  // A scheduled task registered: `path` is its place in the Task
  // Scheduler's tree ("\Folder\Name"); `number` 1 when it was made under
  // the logged-on user's identity. `wasThere`: it replaced a task of that
  // name, whose exported definition `text` holds.
  TaskCreated = 22,
  // A scheduled task about to be deleted: `path` as above, `text` its
  // exported definition, registered again should the run not stand.
  TaskDeleted = 23,
  // A file operation Windows carries out at the next restart (MoveFileExW
  // with MOVEFILE_DELAY_UNTIL_REBOOT), registered right after this record:
  // `backupPath` the file or folder moved or deleted, as handed to Windows
  // (the staged copy of a file in use), `text` its target as handed to
  // Windows (empty: deleted at the restart), `path` the file it replaces.
  // Undone by taking the operation out of Windows' list and deleting the
  // staged copy.
  RestartOperation = 24,
  // ---- Facts of the run
  Began = 32,      // the first record: `path` the program folder, `text` the product
  Listed = 33,     // the file of record `refersTo` is for the uninstaller after all
  Abandoned = 34,  // the change of record `refersTo` did not come about: nothing to undo
  Committed = 35,  // the uninstall data and the installed-programs entry exist: nothing to reverse
};

inline constexpr int64_t kNoCountBefore = -1;
inline constexpr int64_t kCountBeforeUnknown = -2;

struct Change {
  ChangeKind kind;
  ustring path;  // the folder or file changed
  // Replaced files: where the original's copy lies.
  ustring backupPath{};
  // Installed and replaced files: the marks the uninstaller reads. `marked` files carry
  // the bitness and registration marks ("<64BIT>"/"<32BIT>",
  // "<YESREG>"/"<NOREG>"). `is64Bit` also tells where a path in the system
  // folder really lies on 64-bit Windows (System32 or SysWOW64), for every
  // kind of record; for registry records, that a statement naming no view
  // means the 64-bit one.
  bool marked = false, is64Bit = false, register_ = false;
  // Whether the uninstaller takes the file (the uninstaller itself is added
  // by the uninstall data, not here); for registry records, whether the
  // undo statement is a line of the uninstall data.
  bool forUninstall = true;
  // The file was on the computer before the run (a DLL kept or replaced by
  // version): a reversal lowers its count but never removes it.
  bool wasThere = false;
  // Replaced files: the original was registered, so it is registered again
  // when it is put back.
  bool wasRegistered = false;
  // Fonts: the font's value name under the Fonts key. Registry records: the
  // undo statement. Began: the product.
  ustring text{};
  // Restore points: the sequence number. Shared counts: the count before
  // the raise, kNoCountBefore when there was no value, kCountBeforeUnknown
  // when it is not known (the undo then lowers the count once).
  int64_t number = 0;
  // Listed and Abandoned: the index of the record they speak of.
  uint32_t refersTo = 0;
};

// Where records go besides memory: the journal file of the run.
class JournalSink {
 public:
  virtual ~JournalSink() = default;
  // Writes the record; `durable`: on the disk before this returns, since the
  // change it precedes destroys or replaces something the computer had.
  virtual void Append(const Change& change, bool durable) = 0;
  // Makes every record written so far durable (at the driver's step ends).
  virtual void Flush() = 0;
  // The file stays when the sink goes: a reversal that could not undo
  // everything leaves it for the next run to try again.
  virtual void KeepForNextRun() = 0;
};

enum class Durability { Batched, Durable };

class InstallJournal {
 public:
  InstallJournal() = default;
  // A copy holds the records only: the file stays with the run that writes it.
  InstallJournal(const InstallJournal& other) : changes_(other.changes_) {}
  InstallJournal& operator=(const InstallJournal& other) {
    if (this != &other) changes_ = other.changes_;
    return *this;
  }
  InstallJournal(InstallJournal&&) = default;
  InstallJournal& operator=(InstallJournal&&) = default;

  // Appends the record (to the sink too, when one is attached); its index.
  size_t Record(Change change, Durability durability = Durability::Batched);
  void RecordCreatedFolders(const std::vector<ustring>& folders);
  // The file of record `index` is for the uninstaller after all.
  void RecordListed(size_t index);
  // The change of record `index` did not come about.
  void RecordAbandoned(size_t index);
  const std::vector<Change>& Changes() const { return changes_; }
  bool Empty() const { return changes_.empty(); }
  // Forgets the records (and the sink): a new run of changes begins.
  void Clear();

  void Attach(std::unique_ptr<JournalSink> sink) { sink_ = std::move(sink); }
  std::unique_ptr<JournalSink> Detach() { return std::move(sink_); }
  bool OnDisk() const { return sink_ != nullptr; }
  void Flush() {
    if (sink_) sink_->Flush();
  }

  // The changes as they stand: abandoned ones left out, the Listed outcomes
  // folded into `forUninstall`, the facts of the run left out.
  std::vector<Change> Effective() const;
  // The uninstaller's list of installed files, in installation order:
  // "path", or "path<64BIT><YESREG>" for marked files. Kept files of an
  // upgrade put in place are among them.
  std::vector<ustring> InstalledFiles() const;
  // The folders Setup made, in the order made.
  std::vector<ustring> CreatedFolders() const;
  // The undo statements of the registry changes the uninstaller carries out, in order.
  std::vector<ustring> RegistryUndoLines() const;
  // The link files made, in order.
  std::vector<ustring> Links() const;
  // The scheduled tasks created, in order.
  std::vector<Change> CreatedTasks() const;

 private:
  std::vector<Change> changes_;
  std::unique_ptr<JournalSink> sink_;
};

// Folds outcomes into the changes they speak of (see Effective).
std::vector<Change> EffectiveChanges(const std::vector<Change>& records);

}  // namespace qel

/*
 * Keeps the run's change records in memory, copies each one to an attached sink, and builds the
 * uninstall lists from them. Outcome records (Listed, Abandoned) point back to an earlier record
 * by its index; EffectiveChanges folds them into the records they name, and every list accessor
 * filters that folded view by kind.
 */
#include "core/journal.h"

namespace qel {

namespace {

// Facts are numbered from 32 up, changes from 1 to 24, so one comparison tells them apart.
bool IsFact(ChangeKind kind) { return uint8_t(kind) >= uint8_t(ChangeKind::Began); }

}  // namespace

size_t InstallJournal::Record(Change change, Durability durability) {
  if (sink_) sink_->Append(change, durability == Durability::Durable);
  changes_.push_back(std::move(change));
  // The index callers later pass to RecordListed or RecordAbandoned; the first record gets 0.
  return changes_.size() - 1;
}

void InstallJournal::RecordCreatedFolders(const std::vector<ustring>& folders) {
  for (const ustring& folder : folders) Record({ChangeKind::CreatedFolder, folder});
}

void InstallJournal::RecordListed(size_t index) {
  Change outcome{ChangeKind::Listed, u""};
  // The outcome carries no path; it names the earlier record only by index.
  outcome.refersTo = uint32_t(index);
  Record(std::move(outcome));
}

void InstallJournal::RecordAbandoned(size_t index) {
  Change outcome{ChangeKind::Abandoned, u""};
  outcome.refersTo = uint32_t(index);
  Record(std::move(outcome));
}

void InstallJournal::Clear() {
  changes_.clear();
  sink_.reset();
}

std::vector<Change> EffectiveChanges(const std::vector<Change>& records) {
  std::vector<uint8_t> listed(records.size()), abandoned(records.size());
  for (const Change& c : records) {
    // Outcomes that point past the end are ignored; other kinds keep refersTo 0 and are passed
    // over by the kind checks.
    if (c.refersTo >= records.size()) continue;
    if (c.kind == ChangeKind::Listed) listed[c.refersTo] = 1;
    if (c.kind == ChangeKind::Abandoned) abandoned[c.refersTo] = 1;
  }
  std::vector<Change> effective;
  effective.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    // Example: record 0 InstalledFile with forUninstall false, record 1 Listed refersTo 0, gives
    // one change, record 0 with forUninstall true; adding Abandoned refersTo 0 leaves none.
    if (IsFact(records[i].kind) || abandoned[i]) continue;
    effective.push_back(records[i]);
    if (listed[i]) effective.back().forUninstall = true;
  }
  return effective;
}

std::vector<Change> InstallJournal::Effective() const { return EffectiveChanges(changes_); }

std::vector<ustring> InstallJournal::InstalledFiles() const {
  std::vector<ustring> files;
  for (const Change& c : Effective()) {
    // A file replaced at the restart is the product's like one copied now.
    bool file = c.kind == ChangeKind::InstalledFile || c.kind == ChangeKind::ReplacedFile ||
                c.kind == ChangeKind::UpgradePlaced || (c.kind == ChangeKind::RestartOperation && !c.path.empty());
    if (!file || !c.forUninstall) continue;
    ustring entry = c.path;
    // The marks follow the path in a fixed order: bitness first, then registration.
    if (c.marked) entry += ustring(c.is64Bit ? u"<64BIT>" : u"<32BIT>") + (c.register_ ? u"<YESREG>" : u"<NOREG>");
    files.push_back(std::move(entry));
  }
  return files;
}

std::vector<ustring> InstallJournal::CreatedFolders() const {
  std::vector<ustring> folders;
  for (const Change& c : Effective())
    if (c.kind == ChangeKind::CreatedFolder) folders.push_back(c.path);
  return folders;
}

std::vector<ustring> InstallJournal::RegistryUndoLines() const {
  std::vector<ustring> lines;
  for (const Change& c : Effective())
    if (c.kind == ChangeKind::RegistryUndo && c.forUninstall) lines.push_back(c.text);
  return lines;
}

std::vector<ustring> InstallJournal::Links() const {
  std::vector<ustring> links;
  for (const Change& c : Effective())
    if (c.kind == ChangeKind::LinkMade) links.push_back(c.path);
  return links;
}

std::vector<Change> InstallJournal::CreatedTasks() const {
  std::vector<Change> tasks;
  for (const Change& c : Effective())
    if (c.kind == ChangeKind::TaskCreated) tasks.push_back(c);
  return tasks;
}

}  // namespace qel

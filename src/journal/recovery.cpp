/*
 * Finds journal files that no process holds open and takes their changes back.
 * FindUnfinishedJournals scans each journal folder, opens every journal exclusively, summarises
 * the readable ones from their records and closes them again. RecoverUnfinishedRuns reopens each,
 * skipping any taken up by another Setup in between. It undoes an uncommitted one through
 * UndoChanges and deletes the file unless some change failed.
 */
#include "journal/recovery.h"

#include <algorithm>

#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "journal/undo.h"

namespace qel {

namespace {

// Entries with this attribute bit are folders and are skipped.
constexpr uint32_t kDirectory = 0x10;

struct OpenJournal {
  FileHandle file = 0;
  DecodedJournal decoded;
};

// Opens the journal without sharing it (0 while its run is alive) and reads it.
OpenJournal Open(SetupContext& ctx, const ustring& path) {
  OpenJournal journal;
  // A zero handle means a live run holds the file; a failed read leaves decoded with header false.
  journal.file = ctx.os.files.OpenIdleJournal(path);
  if (!journal.file) return journal;
  std::optional<std::vector<uint8_t>> bytes = ReadJournalBytes(ctx, journal.file);
  if (bytes) journal.decoded = DecodeJournal(*bytes);
  return journal;
}

// A Committed record anywhere in the journal counts, not only as the last one.
bool Committed(const DecodedJournal& journal) {
  return std::any_of(journal.records.begin(), journal.records.end(),
                     [](const Change& c) { return c.kind == ChangeKind::Committed; });
}

// The first Began record names product and folder; without one the product reads "an unknown
// product" and the folder stays empty.
const Change* BeganOf(const DecodedJournal& journal) {
  for (const Change& c : journal.records)
    if (c.kind == ChangeKind::Began) return &c;
  return nullptr;
}

}  // namespace

std::vector<UnfinishedJournal> FindUnfinishedJournals(SetupContext& ctx) {
  std::vector<UnfinishedJournal> found;
  for (const JournalFolder& folder : JournalFolders(ctx)) {
    // A machine folder that is not the administrators' own is nobody's
    // record of changes: nothing in it is carried out.
    if (folder.machine && !ctx.os.files.MakeAdminsOnlyFolder(folder.path)) continue;
    if (!ctx.os.files.FolderExists(folder.path)) continue;
    std::optional<std::vector<FolderEntry>> entries =
        ctx.os.files.FindEntries(folder.path + u"\\*" + kJournalExtension);
    if (!entries) continue;
    for (const FolderEntry& entry : *entries) {
      if (entry.attributes & kDirectory) continue;
      ustring path = folder.path + u"\\" + entry.name;
      OpenJournal journal = Open(ctx, path);
      if (!journal.file) continue;  // its run is alive
      // The handle is released here; RecoverUnfinishedRuns opens the file again, so no lock is
      // held between the two steps.
      ctx.os.files.Close(journal.file);
      if (!journal.decoded.header) continue;
      const Change* began = BeganOf(journal.decoded);
      UnfinishedJournal unfinished{path, began ? began->text + u" in " + began->path : u"an unknown product",
                                   began ? began->path : u"", Committed(journal.decoded), {}, {}};
      for (const Change& c : journal.decoded.records) {
        if (c.kind == ChangeKind::UninstallData) unfinished.uninstallData.push_back(c.path);
        if (c.kind == ChangeKind::UpgradeStaging) unfinished.upgradeFolders.push_back(c.path);
      }
      found.push_back(std::move(unfinished));
    }
  }
  return found;
}

RecoveryReport RecoverUnfinishedRuns(SetupContext& ctx, const std::vector<UnfinishedJournal>& journals) {
  RecoveryReport report;
  for (const UnfinishedJournal& unfinished : journals) {
    OpenJournal journal = Open(ctx, unfinished.path);
    if (!journal.file) continue;  // taken up by another Setup meanwhile
    bool done = true;
    // A committed journal needs no undo; only its file is removed.
    if (Committed(journal.decoded)) {
      report.lines.push_back(u"The journal " + unfinished.path + u" of " + unfinished.product +
                             u" was committed: its installation stands");
    } else {
      report.lines.push_back(u"Taking back the installation of " + unfinished.product + u" that was ended before it "
                             u"was complete (journal " + unfinished.path + u", " +
                             ToText(int(journal.decoded.records.size())) + u" records" +
                             (journal.decoded.torn ? u", the last one torn and ignored)" : u")"));
      // The records are reduced by EffectiveChanges before undoing; every failure is collected
      // into the report.
      UndoOutcome outcome = UndoChanges(ctx, EffectiveChanges(journal.decoded.records), UndoPurpose::Recovery);
      report.lines.push_back(ToText(outcome.undone) + u" change(s) taken back");
      for (const ustring& failure : outcome.failures) report.failures.push_back(failure);
      done = outcome.ok();
    }
    ctx.os.files.Close(journal.file);
    // One that could not be taken back completely stays for the next run.
    if (done) ctx.os.files.DeleteFile(unfinished.path);
  }
  return report;
}

}  // namespace qel

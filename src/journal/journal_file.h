#pragma once
// The run's journal on disk. From the moment the run begins to change the
// computer until its changes stand (the commit) or are taken back, every
// record goes to a file of its own outside the install folder:
//
//   per machine (an administrator's run)  <common application data>\QELSetup Journals
//                                         (only Administrators and SYSTEM can write there)
//   per user                              <local application data>\QELSetup Journals
//
// The run holds its file open without sharing it for writing or deletion,
// which tells the next run that it is still alive; a file nobody holds is a
// run that died, and the next Setup reverses it (journal/recovery.h). While
// a journal is open, no other Setup of ours begins changing the computer.
#include <optional>
#include <vector>

#include "core/setup_context.h"

namespace qel {

inline constexpr char16_t kJournalFolderName[] = u"QELSetup Journals";
inline constexpr char16_t kJournalExtension[] = u".qeljournal";
// Held from the journal's start to its commit or reversal.
inline constexpr char16_t kInstallationMutex[] = u"Global\\QELSetupInstallation";
// What deployment tools know as "another installation is in progress".
inline constexpr int kInstallationInProgressExitCode = 1618;

// Test hooks: the process ends abruptly right after the N-th record is
// written (QELTEST_CRASH_AFTER_RECORD=N), or with the N-th record only half
// written, as a power loss before its flush leaves it
// (QELTEST_CRASH_IN_RECORD=N).
inline constexpr char16_t kCrashAfterRecordVariable[] = u"QELTEST_CRASH_AFTER_RECORD";
inline constexpr char16_t kCrashInRecordVariable[] = u"QELTEST_CRASH_IN_RECORD";

// The journal folders this process may look into: the machine's when it
// runs as an administrator, and the user's own.
struct JournalFolder {
  ustring path;
  bool machine = false;
};
std::vector<JournalFolder> JournalFolders(SetupContext& ctx);

// The first of JournalFolders, made when missing: nullopt when it cannot be
// used (a machine folder that is not the administrators' own).
std::optional<ustring> OwnJournalFolder(SetupContext& ctx);

enum class JournalStart { Started, InMemory, AnotherInstallation };

// Claims the installation for this run and opens its journal file (the
// Began record first). AnotherInstallation: another Setup is changing the
// computer now, nothing was done. InMemory (logged): no file could be made,
// and the run goes on with the journal in memory only.
JournalStart BeginJournal(SetupContext& ctx);

// The run's changes stand: the Committed record, durably, then the file
// goes and the installation is free for others.
void CommitJournal(SetupContext& ctx);

// After a reversal: the file goes (or stays for the next run, `keepFile`,
// when not everything could be undone) and the installation is free for
// others.
void CloseJournal(SetupContext& ctx, bool keepFile = false);

// Reads a journal file through an open handle; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> ReadJournalBytes(SetupContext& ctx, FileHandle file);

}  // namespace qel

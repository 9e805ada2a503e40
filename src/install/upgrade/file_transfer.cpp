/*
 * Moves or copies one kept file of an upgrade. TransferKeptFile tries a move unless a copy is
 * asked for, and falls back to a copy when the move fails. Each attempt writes its own log line
 * and turns a thrown FileError into the outcome's code and description.
 */
#include "install/upgrade/file_transfer.h"

#include "core/log_writer.h"
#include "install/files/file_copy.h"
#include "install/files/file_errors.h"
#include "install/files/file_move.h"

namespace qel {

namespace {

void Note(TransferOutcome& outcome, const FileError& error) {
  outcome.error = error.code;
  // A FileError without its own description takes the standard meaning of its code.
  outcome.description = error.description.empty() ? FileErrorMeaning(error.code) : error.description;
}

bool Move(SetupContext& ctx, const ustring& from, const ustring& to, TransferOutcome& outcome) {
  WriteLogLine(ctx, u" - UpgradeMove: " + from + u"<TO>" + to);
  try {
    // A move that reports `moved` false without throwing leaves `error` and `description` as they
    // were.
    return NameU(ctx, from, to).moved;
  } catch (const FileError& error) {
    Note(outcome, error);
    return false;
  }
}

bool Copy(SetupContext& ctx, const ustring& from, const ustring& to, TransferOutcome& outcome) {
  WriteLogLine(ctx, u" - UpgradeCopy: " + from + u"<TO>" + to);
  try {
    CopyRequest request{from, to};
    if (BestFileCopy(ctx, request)) return true;
    // A copy that returns false without throwing gets a generic access error and text.
    outcome.error = kErrPathFileAccess;
    outcome.description = u"The copy failed";
  } catch (const FileError& error) {
    Note(outcome, error);
  }
  return false;
}

}  // namespace

TransferOutcome TransferKeptFile(SetupContext& ctx, const ustring& from, const ustring& to, bool copy) {
  TransferOutcome outcome;
  if (!copy && Move(ctx, from, to, outcome)) {
    outcome.ok = true;
    return outcome;
  }
  // Set before the copy runs, so `copied` stays true even when the copy fails too.
  outcome.copied = true;
  outcome.ok = Copy(ctx, from, to, outcome);
  return outcome;
}

}  // namespace qel

/*
 * Decides whether the install gets a system restore point, begins one before the install's
 * changes, ends it afterwards, and removes it when the run is taken back. RestorePointSequence is
 * the shared state: zero means no point is open, and each function clears it when it is done with
 * it. CreateInstallRestorePoint runs first; FinishInstallRestorePoint or RemoveInstallRestorePoint
 * follow, and after either of them the other does nothing.
 */
#include "install/restore_point.h"

#include "core/log_writer.h"
#include "core/switches.h"
#include "i18n/language.h"

namespace qel {

namespace {

// Windows 8 and later make at most one point a day and say nothing of it.
bool MayHaveSkipped(const SetupState& s) { return s.OsMajor > 6 || (s.OsMajor == 6 && s.OsMinor > 1); }

// Logged both after creating and after finishing a point when the OS version is above 6.1.
constexpr char16_t kSkippedNote[] =
    u" - Note: On Windows 8 or greater OS's, a restore point might not actually have been created despite what it "
    u"says above if a restore point had already been created on the system within the previous 24 hours. This is "
    u"'by design' functionality of these OS's.";

}  // namespace

// The later test wins: /SRN or the authoring-tool key turn the point off, /SRY or a request turn
// it back on, and OS version 5.0 or lower always turns it off. With both switches it is on; with
// none, NoSystemRestore keeps its earlier value.
bool DecideRestorePoint(SetupState& s) {
  if (HasSwitch(s, u"/SRN") || s.AuthoringToolKeyPresent) s.NoSystemRestore = true;
  if (HasSwitch(s, u"/SRY") || s.RestorePointRequested) s.NoSystemRestore = false;
  if (s.OsMajor < 5 || (s.OsMajor == 5 && s.OsMinor == 0)) s.NoSystemRestore = true;
  return !s.NoSystemRestore;
}

void CreateInstallRestorePoint(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (!DecideRestorePoint(s)) {
    WriteLogLine(ctx, u" - Restore Point not created for this install.");
    return;
  }
  ustring description = u"Installed " + s.ProgramName + s.ProgramVersion;
  WriteLogLine(ctx, u" - Create Restore Point: " + description);
  // The wizard says why nothing moves while Windows makes the point.
  bool wizard = ctx.progress && ContainsNoCase(s.GuiType, u"WIZARD");
  if (wizard) ctx.progress->ShowWaiting(LangText(s, 7) + u"\r\n" + LangText(s, 21), true);
  std::optional<int64_t> sequence;
  // No new point is begun while a sequence is still held, and that case is logged as a failed
  // creation.
  if (s.RestorePointSequence == 0) sequence = ctx.os.system.BeginRestorePoint(description);
  if (sequence) {
    s.RestorePointSequence = *sequence;
    // A run that is taken back, or dies, takes its point away again.
    Change point{ChangeKind::RestorePoint, u""};
    point.number = *sequence;
    s.Journal.Record(std::move(point));
    WriteLogLine(ctx, u" - Restore Point created successfully");
    if (MayHaveSkipped(s)) WriteLogLine(ctx, kSkippedNote);
  } else {
    WriteLogLine(ctx, u" - Restore Point creation failed (okay for non-Admins)");
  }
  if (wizard)
    ctx.progress->ShowWaiting(ReplaceAll(LangText(s, 20), u"%1", s.ProgramName) + u"\r\n" + LangText(s, 21), false);
}

void FinishInstallRestorePoint(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.NoSystemRestore) return;
  WriteLogLine(ctx, u" - Finalize Restore Point: " + s.ProgramName + s.ProgramVersion + u" Install");
  // Without a point begun there is nothing to end.
  bool ended = s.RestorePointSequence != 0 && ctx.os.system.EndRestorePoint(s.RestorePointSequence);
  // Cleared whether or not ending worked, so a later RemoveInstallRestorePoint does nothing.
  s.RestorePointSequence = 0;
  if (ended) {
    WriteLogLine(ctx, u" - Restore Point finalization succeeded");
    if (MayHaveSkipped(s)) WriteLogLine(ctx, kSkippedNote);
  } else {
    WriteLogLine(ctx, u" - Restore Point finalization failed (okay for non-Admins)");
  }
  WriteLogEmptyLine(ctx);
}

void RemoveInstallRestorePoint(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Nothing is removed when points are disabled or none is held; the cleared sequence prevents a
  // second removal.
  if (s.NoSystemRestore || s.RestorePointSequence == 0) return;
  ctx.os.system.RemoveRestorePoint(s.RestorePointSequence);
  s.RestorePointSequence = 0;
}

}  // namespace qel

/*
 * Switches Setup between its own token and the logged-on user's, and ends Setup with a refusal
 * carrying exit code 30 when a switch does not take effect, except in diagnostic runs.
 * AsLoggedOnUser wraps a piece of work in BeginImpersonation and EndImpersonation, skips that
 * wrapping when the run does not impersonate or already is impersonating, and returns to Setup's
 * own token if the work throws.
 */
#include "core/impersonation.h"

#include "core/log_writer.h"
#include "core/refusal.h"
#include "core/switches.h"

namespace qel {

namespace {

constexpr char16_t kImpersonationMessage[] =
    u"ERROR: An unexpected error occurred trying to install as an Administrator under your Non-Admin "
    u"(i.e. Standard) account.  Please re-run Setup from within an actual Administrator account.  (";

void SwitchIdentity(SetupContext& ctx, bool begin) {
  SetupState& s = ctx.state;
  bool before = s.ImpersonationActive;
  bool ok = begin ? ctx.os.accounts.ImpersonateUser() : ctx.os.accounts.RevertToSelf();
  if (ok) s.ImpersonationActive = begin;
  // A switch counts only when the flag really changes, so beginning while already impersonating
  // refuses even though the call succeeded; diagnostic runs go on whatever happened.
  if ((ok && s.ImpersonationActive != before) || IsDiagnosticRun(s)) return;

  ustring error = begin ? u"Impersonate error: " : u"Revert error: ";
  ustring message = kImpersonationMessage + error + ToText(ctx.os.system.LastError()) + u")";
  WriteLogEmptyLine(ctx);  // the presenter logs the message itself
  ustring shortText = begin ? u"Administrator account required to install this. (Impersonate error under non-admin account)"
                            : u"Administrator account required to install this. (Revert error under non-admin account)";
  Refuse(message, shortText, 30);
}

}  // namespace

void BeginImpersonation(SetupContext& ctx) { SwitchIdentity(ctx, true); }
void EndImpersonation(SetupContext& ctx) { SwitchIdentity(ctx, false); }

void AsLoggedOnUser(SetupContext& ctx, const std::function<void()>& work) {
  // A call made inside work that is already impersonating runs its work directly, so only the
  // outermost call reverts.
  bool bracket = ctx.state.ImpersonateUser && !ctx.state.ImpersonationActive;
  if (!bracket) return work();
  WriteLogLine(ctx, u" - Starting Impersonation");
  BeginImpersonation(ctx);
  try {
    work();
  } catch (...) {
    // Whatever ends the work, Setup goes on (or ends) under its own token.
    if (ctx.state.ImpersonationActive && ctx.os.accounts.RevertToSelf()) ctx.state.ImpersonationActive = false;
    throw;
  }
  EndImpersonation(ctx);
  WriteLogLine(ctx, u" - Ending Impersonation");
}

}  // namespace qel

#pragma once
// The account-rights step: MODIFYRIGHTS lines add or remove a user right or
// privilege of an account in the local security policy. Each change is
// journaled first; its undo is the opposite change.
#include "core/setup_context.h"

namespace qel {

inline constexpr int kRightAbsent = 0, kRightHeld = 1, kRightUnknown = 2;

// Changes the rights of ModifyRightsItems.
void ProcessModifyRights(SetupContext& ctx);

// Whether `account` (a name, DOMAIN\name or SID) holds `right`:
// kRightHeld, kRightAbsent, or kRightUnknown when it could not be checked.
int AccountHasRight(SetupContext& ctx, const ustring& account, const ustring& right);

// Adds or removes the right; true when the policy took the change.
bool ChangeAccountRight(SetupContext& ctx, bool add, const ustring& account, const ustring& right);

// Applies group policy again, for the user or for the computer.
void RefreshGroupPolicy(SetupContext& ctx, bool computer);

// The uninstall data lines of the rights changed: "MODIFYRIGHTS:" + account
// + "<TYPE>REMOVE<RIGHT>" (or ADD) + right, the change that undoes each.
std::vector<ustring> RightUninstallLines(const SetupState& s);

}  // namespace qel

/*
 * Carries out MODIFYRIGHTS items. For each item, the account's current holding of the right is
 * checked through the security area, then the change is journaled and applied, and a failed apply
 * abandons its journal record. After any success, group policy is refreshed for the computer and
 * then for the user. AccountHasRight turns SIDs and bare names into DOMAIN\name before comparing,
 * and RightUninstallLines turns the journal's effective entries back into inverted MODIFYRIGHTS
 * lines.
 */
#include "security/account_rights.h"

#include "core/log_writer.h"
#include "security/acl_commands.h"
#include "security/acl_items.h"

namespace qel {

namespace {

// DOMAIN\name of a SID on this computer.
std::optional<ustring> AccountName(SetupContext& ctx, const ustring& account) {
  // Text without "S-1-" is taken as a name and returned as it is. A SID is looked up; an
  // unresolvable one gives nullopt, which AccountHasRight reports as unknown and
  // ChangeAccountRight as failure.
  if (!ContainsNoCase(account, u"S-1-")) return account;
  return ctx.os.security.AccountOfSid(Trim(account));
}

ustring ComputerName(SetupContext& ctx) {
  ustring name = ctx.os.security.ComputerName();
  // Falls back to the COMPUTERNAME environment variable when the security area returns an empty
  // name.
  return name.empty() ? ctx.os.system.GetEnvironmentVariable(u"COMPUTERNAME") : name;
}

struct ShownAccount {
  ustring account, shown;
};

ShownAccount AccountOf(const SetupState& s, const ModifyRightsItem& item) {
  // An explicit account goes through AclTrustee, so well-known group names become SIDs, while
  // `shown` keeps the untrimmed text for the log. CURRENT USER becomes the logged-on user only
  // while impersonating with a non-empty name, and Setup's own account otherwise.
  if (!EqualsNoCase(Trim(item.Account), u"CURRENT USER")) return {AclTrustee(s, Trim(item.Account)), item.Account};
  if (s.ImpersonateUser && !Trim(s.LoggedOnUser).empty())
    return {Trim(s.LoggedOnUser), u"Current User (Logged-On User: " + Trim(s.LoggedOnUser) + u")"};
  return {s.ProcessUserAccount, u"Current User (" + s.ProcessUserAccount + u")"};
}

// Changes one right; true when it changed.
bool ModifyRight(SetupContext& ctx, const ModifyRightsItem& item) {
  SetupState& s = ctx.state;
  const ustring right = NormalizeRightName(Trim(item.Right));
  ShownAccount who = AccountOf(s, item);
  WriteLogLine(ctx, (item.Add ? u" - ModifyRights: Add right " : u" - ModifyRights: Remove right ") + right + u" for " +
                        who.shown);
  // A three-way check: adding a held right or removing an absent one changes nothing, and an
  // unknown state refuses the change instead of risking it.
  int has = AccountHasRight(ctx, who.account, right);
  if (has == kRightHeld && item.Add) {
    WriteLogLine(ctx, u" - User/group already has right.  No modifications made.");
    return false;
  }
  if (has == kRightUnknown) {
    WriteLogLine(ctx, u" - ERROR: An error occurred checking to see what users/groups have this right, therefore for "
                      u"the protection of the user/group, the modification will not be made.");
    return false;
  }
  if (has == kRightAbsent && !item.Add) {
    WriteLogLine(ctx, u" - User/group already does not have this right.  No modifications made.");
    return false;
  }
  Change change{ChangeKind::AccountRightChanged, who.account};
  change.text = right;
  change.number = item.Add ? 1 : 0;
  change.forUninstall = !item.NoUninstall;
  // The journal entry is recorded before the change is attempted. Removals are written with
  // Durability::Durable, additions with Batched.
  size_t record = s.Journal.Record(std::move(change), item.Add ? Durability::Batched : Durability::Durable);
  if (!ChangeAccountRight(ctx, item.Add, who.account, right)) {
    WriteLogLine(ctx, item.Add ? u" - ERROR: Failure adding right" : u" - ERROR: Failure removing right");
    // The record of a change that failed is abandoned, so that it is not taken as a change made.
    s.Journal.RecordAbandoned(record);
    return false;
  }
  WriteLogLine(ctx, item.Add ? u" - Success adding right" : u" - Success removing right");
  return true;
}

}  // namespace

void ProcessModifyRights(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // An OsMajor below 5 skips every item and clears the list, so nothing later sees them.
  if (s.OsMajor < 5) {
    WriteLogLine(ctx, u" - ERROR: ModifyRights (Privileges) processing requires Windows 2000 or greater.  All "
                      u"processing skipped.");
    s.ModifyRightsItems.clear();
    return;
  }
  int changed = 0;
  for (const ModifyRightsItem& item : s.ModifyRightsItems)
    if (ModifyRight(ctx, item)) ++changed;
  // Policy is refreshed only when at least one item actually changed.
  if (changed == 0) return;
  WriteLogLine(ctx, u" - At least one success, so refreshing policy for both the computer and the user");
  RefreshGroupPolicy(ctx, false);
  RefreshGroupPolicy(ctx, true);
}

int AccountHasRight(SetupContext& ctx, const ustring& given, const ustring& right) {
  std::optional<ustring> account = AccountName(ctx, given);
  if (!account) return kRightUnknown;
  ustring wanted = Trim(*account);
  // A bare name is qualified with the computer name, e.g. "svc" on PC1 becomes "PC1\svc", because
  // holders are compared by their DOMAIN\name, ignoring case.
  if (wanted.find(u'\\') == ustring::npos) wanted = ComputerName(ctx) + u"\\" + wanted;
  RightHolders holders = ctx.os.security.AccountsWithRight(right);
  // kStatusNoMoreEntries means no account holds the right at all, which counts as absent. Any
  // other nonzero status is unknown.
  if (holders.status == kStatusNoMoreEntries) return kRightAbsent;
  if (holders.status != 0) return kRightUnknown;
  // Holders whose SID cannot be turned into a name are skipped, not treated as an error.
  for (const ustring& sid : holders.sids) {
    std::optional<ustring> name = ctx.os.security.AccountOfSid(sid);
    if (name && EqualsNoCase(Trim(*name), wanted)) return kRightHeld;
  }
  return kRightAbsent;
}

bool ChangeAccountRight(SetupContext& ctx, bool add, const ustring& given, const ustring& right) {
  std::optional<ustring> account = AccountName(ctx, given);
  // A failed name or SID lookup yields false without calling the security area's
  // ChangeAccountRight; a nonzero status from that call is failure too.
  std::optional<ustring> sid = account ? ctx.os.security.SidOfAccount(Trim(*account)) : std::nullopt;
  return sid && ctx.os.security.ChangeAccountRight(*sid, right, add) == 0;
}

void RefreshGroupPolicy(SetupContext& ctx, bool computer) {
  const SetupState& s = ctx.state;
  // Windows Vista before its first service pack forced a refresh badly.
  bool force = (s.OsMajor > 5 || (s.OsMajor == 5 && s.OsMinor >= 1)) &&
               !(s.OsMajor == 6 && s.OsMinor == 0 && s.ServicePackMajor == 0);
  ctx.os.security.RefreshPolicy(computer, force);
}

std::vector<ustring> RightUninstallLines(const SetupState& s) {
  std::vector<ustring> lines;
  // Each effective account-right change meant for uninstall yields its inverse. number 1 (an add)
  // gives REMOVE, e.g. "MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeBatchLogonRight".
  for (const Change& change : s.Journal.Effective())
    if (change.kind == ChangeKind::AccountRightChanged && change.forUninstall)
      lines.push_back(u"MODIFYRIGHTS:" + change.path + (change.number == 1 ? u"<TYPE>REMOVE<RIGHT>" : u"<TYPE>ADD<RIGHT>") +
                      change.text);
  return lines;
}

}  // namespace qel

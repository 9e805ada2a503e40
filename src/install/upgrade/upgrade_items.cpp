/*
 * Splits each upgrade section line at its first "<TO>" into a trimmed source and destination,
 * turns "<RECURSIVE>" in the source into a flag, and marks a source whose name holds "*." as a
 * pattern. Lines without "<TO>" are dropped, and so are lines naming "<UPGRADEFOLDER>" when
 * DropUpgradeFolderLines is set; the items replace s.UpgradeItems in line order.
 */
#include "install/upgrade/upgrade_items.h"

#include "common/paths.h"
#include "definition/definition_errors.h"

namespace qel {

namespace {

constexpr char16_t kSystemFolderWildcardMessage[] =
    u"QELset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System folder.  "
    u"You must list any System files one by one.";

// Only one backslash is removed: a text starting with two keeps the second.
ustring WithoutOneLeadingBackslash(ustring text) {
  if (text.starts_with(u'\\')) text.erase(0, 1);
  return text;
}

// A pattern cannot go into the system folder: its files would be anyone's.
bool IntoSystemFolder(const SetupState& s, const ustring& destination) {
  if (ContainsNoCase(destination, u"<SYSTEMFOLDER32BIT>") || ContainsNoCase(destination, u"<SYSTEMFOLDER64BIT>"))
    return true;
  ustring system = NormalizePath(RemoveTrailingBackslash(s.SystemFolder));
  // An empty system folder would be contained in every destination, so it never matches.
  return !system.empty() && ContainsNoCase(NormalizePath(destination), system);
}

}  // namespace

void ParseUpgradeItems(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.UpgradeItems.clear();
  for (const ustring& line : s.UpgradeFilesLines) {
    if (s.DropUpgradeFolderLines && ContainsNoCase(line, u"<UPGRADEFOLDER>")) continue;
    size_t to = FindNoCase(line, u"<TO>");
    if (to == ustring::npos) continue;
    UpgradeItem item;
    item.Source = Trim(ustring_view(line).substr(0, to));
    // `to + 4` skips the four characters of "<TO>".
    item.Destination = WithoutOneLeadingBackslash(Trim(ustring_view(line).substr(to + 4)));
    size_t recursive = FindNoCase(item.Source, u"<RECURSIVE>");
    if (recursive != ustring::npos) {
      item.Recursive = true;
      // Everything after the mark in the source is dropped, e.g. "Data<RECURSIVE>x" leaves source
      // "Data".
      item.Source = Trim(ustring_view(item.Source).substr(0, recursive));
    }
    item.Source = WithoutOneLeadingBackslash(item.Source);
    // Only the name part is checked, so "*." in a folder name makes no pattern, while "*.txt" and
    // "*.*" do.
    item.Wildcard = NameOf(item.Source).find(u"*.") != ustring::npos;
    if (item.Wildcard && IntoSystemFolder(s, item.Destination)) DefinitionErrorNotice(kSystemFolderWildcardMessage);
    s.UpgradeItems.push_back(std::move(item));
  }
}

ustring UpgradeItemText(const UpgradeItem& item) {
  return item.Source + (item.Recursive ? u"<RECURSIVE>" : u"") + u"<TO>" + item.Destination;
}

}  // namespace qel

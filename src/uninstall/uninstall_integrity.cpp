/*
 * Checks an uninstall definition file before it is carried out, and finds the installed-programs
 * entries that own it. FindOwningEntries keeps each entry whose UninstallString names the file,
 * together with its stored checksum. IntegrityProblem uses those entries, the raw bytes for the
 * hash and the decoded lines for the end-line test. ChecksumUndoStatements turns the checksums now
 * kept into SETKEYVALUE lines.
 */
#include "uninstall/uninstall_integrity.h"

#include <algorithm>

#include "install/registry/registry_statements.h"
#include "install/uninstall/uninstall_data.h"

namespace qel {

namespace {

constexpr char16_t kEndLineStart[] = u"*****END OF UNINSTALL DEFINITION FILE FOR ";

// The command names the file as a whole argument: quoted as Setup writes
// it, or after a blank as older entries have it.
bool NamesFile(const ustring& command, const ustring& path) {
  // Every case-insensitive match is tried, so a hit inside a longer name does not hide a later
  // whole one: with path C:\p\a.dat, a command holding C:\p\a.dat.bak fails at "." and the search
  // goes on.
  for (size_t at = FindNoCase(command, path); at != ustring::npos; at = FindNoCase(command, path, at + 1)) {
    size_t end = at + path.size();
    // A match at the very start has nothing before it and never counts.
    bool opens = at > 0 && (command[at - 1] == u'"' || command[at - 1] == u' ');
    bool closes = end == command.size() || command[end] == u'"' || command[end] == u' ';
    if (opens && closes) return true;
  }
  return false;
}

}  // namespace

std::vector<OwningEntry> FindOwningEntries(SetupContext& ctx, const ustring& definitionPath) {
  Registry& registry = ctx.os.registry;
  std::vector<std::pair<RootKey, RegistryView>> places{{RootKey::LocalMachine, RegistryView::Bits32},
                                                       {RootKey::CurrentUser, RegistryView::Bits32}};
  // Where Windows has two views of HKLM\SOFTWARE, a 64-bit product's entry
  // is in the other one (HKCU\Software is one key for both).
  if (ctx.os.system.Is64BitOs()) places.insert(places.begin(), {RootKey::LocalMachine, RegistryView::Bits64});
  std::vector<OwningEntry> entries;
  for (const auto& [root, view] : places) {
    std::optional<KeyContents> list = registry.ListKey(root, kInstalledProgramsKey, view);
    if (!list) continue;
    for (const ustring& name : list->subkeys) {
      ustring key = kInstalledProgramsKey + (u"\\" + name);
      std::optional<RegistryValue> command = registry.QueryValue(root, key, u"UninstallString", view);
      if (!command || !NamesFile(command->text, definitionPath)) continue;
      std::optional<RegistryValue> hash = registry.QueryValue(root, key, kUninstallFileHashValue, view);
      entries.push_back({root, view, key, hash ? Trim(hash->text) : ustring()});
    }
  }
  return entries;
}

ustring ChecksumUndoStatements(SetupContext& ctx, const std::vector<OwningEntry>& entries) {
  ustring text;
  for (const OwningEntry& entry : entries) {
    std::optional<RegistryValue> before =
        ctx.os.registry.QueryValue(entry.root, entry.key, kUninstallFileHashValue, entry.view);
    // An entry whose hash value cannot be read now gets no line; the lines are joined by "\n" with
    // none at the end.
    if (!before) continue;
    if (!text.empty()) text += u'\n';
    text += u"SETKEYVALUE:" + ustring(entry.view == RegistryView::Bits64 ? u"[64BIT]" : u"[32BIT]") +
            (entry.root == RootKey::CurrentUser ? u"HKEY_CURRENT_USER\\" : u"HKEY_LOCAL_MACHINE\\") + entry.key +
            u"<VALUE>" + kUninstallFileHashValue + u"<TO>" + UndoData(*before);
  }
  return text;
}

bool HasEndLine(const std::vector<ustring>& lines) {
  auto last = std::find_if(lines.rbegin(), lines.rend(), [](const ustring& line) { return !Trim(line).empty(); });
  if (last == lines.rend()) return false;
  ustring line = Trim(*last);
  // The 5 extra characters must hold the closing "*****" after the prefix, which itself ends in
  // "FOR ". The shortest end line accepted is the prefix followed directly by *****.
  return StartsWithNoCase(line, kEndLineStart) && line.size() >= std::char_traits<char16_t>::length(kEndLineStart) + 5 &&
         line.ends_with(u"*****");
}

ustring IntegrityProblem(SetupContext& ctx, const std::vector<uint8_t>& bytes, const std::vector<ustring>& lines,
                         const std::vector<OwningEntry>& entries) {
  if (!HasEndLine(lines)) return u"it is incomplete: its end line is missing";
  bool vouched = std::any_of(entries.begin(), entries.end(), [](const OwningEntry& e) { return !e.hash.empty(); });
  // No entry keeps a hash, so the end line is the only requirement.
  if (!vouched) return {};
  ustring actual = UninstallFileHash(ctx, bytes);
  if (actual.empty()) return u"its checksum could not be computed (error " + ToText(int64_t(ctx.os.system.LastError())) + u")";
  // One matching entry, in any letter case, accepts the file; an empty hash never equals the
  // computed one.
  for (const OwningEntry& e : entries)
    if (EqualsNoCase(e.hash, actual)) return {};
  return u"it was changed after Setup wrote it: its SHA-256 checksum " + actual +
         u" differs from the one kept in the installed-programs entry";
}

}  // namespace qel

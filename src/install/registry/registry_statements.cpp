/*
 * Turns the REGISTRY section's statement text into RegistryStatement records and carries them out,
 * journalling, before each change, the statement that would undo it. ParseRegistrySection stores
 * each valid statement's text in RegistryLines, with its key in the parallel
 * RegistryStatementKeys. ProcessRegistryStatements later parses those lines again, once per pass,
 * and hands each matching statement to one StatementRunner. The runner records undo lines in the
 * journal with the view marker actually used and abandons them when the change fails. UndoData and
 * ValueFromUndo encode a value's type in the undo text so that it can be restored exactly.
 */
#include "install/registry/registry_statements.h"

#include <algorithm>

#include "core/impersonation.h"
#include "core/log_writer.h"
#include "core/refusal.h"
#include "core/text_codec.h"
#include "definition/section_lines.h"
#include "i18n/language.h"

namespace qel {

namespace {

// Pairs a statement keyword with its kind; matching is case-insensitive and by prefix.
struct KindName {
  const char16_t* keyword;
  StatementKind kind;
};

// ParseRegistryLine reports statements in this table's order, not in the order they appear in the
// line, and finds each keyword only at its first occurrence.
constexpr KindName kKinds[] = {{u"CREATEKEY:", StatementKind::CreateKey},
                               {u"DELETEKEY:", StatementKind::DeleteKey},
                               {u"DELETEVALUE:", StatementKind::DeleteValue},
                               {u"SETKEYVALUE:", StatementKind::SetKeyValue}};

// Only these full hive names are recognised as roots; a key starting with anything else stays
// under the default HKEY_LOCAL_MACHINE, so "Software\X" means HKEY_LOCAL_MACHINE\Software\X.
constexpr std::pair<const char16_t*, RootKey> kRoots[] = {{u"HKEY_LOCAL_MACHINE", RootKey::LocalMachine},
                                                          {u"HKEY_CURRENT_USER", RootKey::CurrentUser},
                                                          {u"HKEY_CLASSES_ROOT", RootKey::ClassesRoot},
                                                          {u"HKEY_USERS", RootKey::Users}};

// Queued in PendingNotices once for each SETKEYVALUE statement that ParseRegistrySection drops.
constexpr char16_t kInvalidSetKeyValue[] =
    u"Install Error: One of the registry statements does not have a <VALUE> statement or does not have a <TO> "
    u"statement. Both of these are required. If you want to set the value data of a value to nothing, then leave the "
    u"text after the <TO> statement blank. Installation will now continue.";

size_t Length(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

// The root is the key's first component only: a subkey that happens to be
// named after a root ("Software\HKEY_CURRENT_USER") stays in its hive.
void SplitKey(const ustring& keyText, RegistryStatement& st) {
  ustring key = Trim(keyText);
  for (const auto& [name, root] : kRoots) {
    size_t length = Length(name);
    // A root matches only when the key is exactly that name or a backslash follows it, so
    // "HKEY_USERSX\A" matches no root and stays whole as a subkey.
    if (!StartsWithNoCase(key, name) || (key.size() > length && key[length] != u'\\')) continue;
    st.root = root;
    st.rootName = name;
    // "HKEY_CURRENT_USER\Software\X\" gives the subkey "Software\X"; "HKEY_CURRENT_USER" or
    // "HKEY_CURRENT_USER\" gives an empty subkey, which Run refuses.
    st.subkey = length + 1 < key.size() ? RemoveTrailingBackslash(key.substr(length + 1)) : ustring();
    return;
  }
  st.subkey = RemoveTrailingBackslash(key);
}

// The text of a field that starts after `tag` and ends at the next of the
// later tags present.
ustring Field(const ustring& text, size_t start, std::initializer_list<size_t> ends) {
  // The field ends at the nearest listed tag position at or after `start`; npos marks an absent
  // tag and is skipped, so with no later tag the field runs to the end of the text.
  size_t end = ustring::npos;
  for (size_t e : ends)
    if (e != ustring::npos && e >= start) end = std::min(end, e);
  return Trim(text.substr(start, end == ustring::npos ? ustring::npos : end - start));
}

// Reads an optional "-" and the digits that follow, stopping at the first other character: "42abc"
// gives 42 and "abc" gives 0. The magnitude is capped at 0xFFFFFFFF and the result is wrapped to
// 32 bits, so "-1" and "99999999999" both come out as -1, which is 0xFFFFFFFF as unsigned.
int LeadingNumber(const ustring& text) {
  ustring t = Trim(text);
  long long n = 0;
  size_t i = 0;
  bool negative = i < t.size() && t[i] == u'-';
  if (negative) ++i;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) n = std::min<long long>(n * 10 + (t[i] - u'0'), 0xFFFFFFFFLL);
  return int(uint32_t(negative ? -n : n));
}

// The line that removes an installed-programs entry, in the form with or
// without a view marker after the keyword.
bool RemovesUninstallEntry(const ustring& line) {
  // Both view markers are removed first, so the plain and the marked form match alike; the test
  // looks for a substring, so a deeper subkey of Uninstall matches as well.
  ustring plain = ReplaceAll(ReplaceAll(ToUpper(line), u"[64BIT]", u""), u"[32BIT]", u"");
  for (const char16_t* root : {u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE"})
    if (plain.find(u"DELETEKEY:" + ustring(root) + u"\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL") !=
        ustring::npos)
      return true;
  return false;
}

// The test for expandable text: "%TEMP%\x" passes, while "100%" does not.
bool TwoPercentSigns(const ustring& text) { return std::count(text.begin(), text.end(), u'%') >= 2; }

// Two upper-case digits per byte, high nibble first: {0x0A, 0xFF} becomes "0AFF".
ustring Hex(const std::vector<uint8_t>& bytes) {
  static const char16_t digits[] = u"0123456789ABCDEF";
  ustring out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Accepts either letter case and stops at the first pair that is not hexadecimal; an odd last
// digit is dropped, so "0AF" becomes {0x0A}.
std::vector<uint8_t> FromHex(const ustring& text) {
  auto nibble = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes.push_back(uint8_t(hi * 16 + lo));
  }
  return bytes;
}

// The empty name is the default value; ParseRegistryStatement maps "(DEFAULT)" back to empty, so
// undo lines round-trip.
ustring ValueNameText(const ustring& name) { return name.empty() ? ustring(u"(DEFAULT)") : name; }

// A single runner serves a whole ProcessRegistryStatements call, so the logged-on user's SID is
// looked up at most once per successful lookup; view_ and tag_ are reset by each Run.
class StatementRunner {
 public:
  explicit StatementRunner(SetupContext& ctx) : ctx_(ctx), s_(ctx.state), registry_(ctx.os.registry) {}

  void Run(const RegistryStatement& st) {
    // A view marker is honoured only on a 64-bit OS; elsewhere the statement falls back to the
    // default view, and tag_ makes the undo lines name the view actually used.
    view_ = st.view && s_.Is64BitOs ? *st.view : StatementDefaultView(s_);
    tag_ = ViewMarker(view_);
    // A statement on a hive's root itself would make a change that the
    // uninstaller, which never acts on a root, could not undo.
    if (st.subkey.empty()) {
      Log(u" - " + st.text);
      return WriteLogLine(ctx_, u" - Failed (no key below " + st.rootName + u")");
    }
    // Set for every statement on HKEY_CLASSES_ROOT before the change is attempted, so it is set
    // even when the change then fails.
    if (st.root == RootKey::ClassesRoot) s_.ForceShellUpdate = true;
    switch (st.kind) {
      case StatementKind::DeleteValue: return DeleteValue(st);
      case StatementKind::DeleteKey: return DeleteKey(st);
      case StatementKind::CreateKey: return CreateKey(st);
      case StatementKind::SetKeyValue: return SetKeyValue(st);
    }
  }

 private:
  void Log(const ustring& text) {
    WriteLogLine(ctx_, text + (view_ == RegistryView::Bits64 ? u" [64-bit registry]" : u" [32-bit registry]"));
  }
  // A failed <IF> condition is reported with the status -1.
  void Failed(int64_t status) { WriteLogLine(ctx_, u" - Failed (Error #" + ToText(status) + u")"); }
  // Journals the statement that undoes a change about to be made, before
  // it is made: durably when the change destroys or replaces what was
  // there. `listed`: the uninstaller carries it out too (not for what the
  // author keeps at uninstall; a failed run still takes that back).
  size_t Record(const ustring& undo, Durability durability, bool listed = true) {
    // The returned journal index is what Abandon needs if the change then fails.
    Change change{ChangeKind::RegistryUndo, u""};
    change.text = undo;
    change.is64Bit = view_ == RegistryView::Bits64;
    change.forUninstall = listed;
    return s_.Journal.Record(std::move(change), durability);
  }
  // Marks undo records whose change was never made, so that nothing is undone that did not happen.
  void Abandon(const std::vector<size_t>& records) {
    for (size_t record : records) s_.Journal.RecordAbandoned(record);
  }
  // The keyword, the view marker and the key, for example
  // "CREATEKEY:[64BIT]HKEY_LOCAL_MACHINE\Software\X".
  ustring Undo(const char16_t* keyword, const ustring& key) { return keyword + tag_ + key; }
  // The key as its undo line names it. Working for the logged-on user,
  // HKEY_CURRENT_USER is that user's hive, which the uninstaller (run by
  // whoever removes the product) reaches as HKEY_USERS\<the user's SID>.
  ustring UndoKey(const RegistryStatement& st, const ustring& subkey) {
    // When the SID lookup comes back empty, the line falls back to the HKEY_CURRENT_USER name, and
    // the next call tries the lookup again.
    if (st.root == RootKey::CurrentUser && s_.ImpersonateUser) {
      if (userSid_.empty()) userSid_ = ctx_.os.accounts.LoggedOnUserSid();
      if (!userSid_.empty()) return u"HKEY_USERS\\" + userSid_ + u"\\" + subkey;
    }
    return st.rootName + u"\\" + subkey;
  }

  void DeleteValue(const RegistryStatement& st) {
    Log(u" - DELETEVALUE:" + st.Key() + u"<VALUE>" + st.valueName);
    std::optional<RegistryValue> old = registry_.QueryValue(st.root, st.subkey, st.valueName, view_);
    std::vector<size_t> records;
    // An absent value records nothing, but the deletion is still attempted and its result logged.
    if (old)
      records.push_back(Record(Undo(u"SETKEYVALUE:", UndoKey(st, st.subkey)) + u"<VALUE>" +
                                   ValueNameText(st.valueName) + u"<TO>" + UndoData(*old),
                               Durability::Durable));
    if (!registry_.DeleteValue(st.root, st.subkey, st.valueName, view_)) {
      Abandon(records);
      return Failed(ctx_.os.system.LastError());
    }
    WriteLogLine(ctx_, u" - Success");
  }

  void DeleteKey(const RegistryStatement& st) {
    Log(u" - DELETEKEY:" + st.Key());
    // Only the key is recreated on undo; its values and subkeys are not recorded.
    size_t record = Record(Undo(u"CREATEKEY:", UndoKey(st, st.subkey)), Durability::Durable);
    if (!registry_.DeleteLeafKey(st.root, st.subkey, view_)) {
      Abandon({record});
      return Failed(ctx_.os.system.LastError());
    }
    WriteLogLine(ctx_, u" - Success");
  }

  // The levels of the statement's key that do not exist yet, shallowest
  // first: a statement that makes them records one DELETEKEY line each.
  std::vector<ustring> MissingLevels(const RegistryStatement& st) {
    // For "Software\A\B" the levels are "Software", "Software\A" and "Software\A\B"; if only
    // "Software" exists, the last two are returned.
    std::vector<ustring> levels;
    for (size_t at = st.subkey.find(u'\\'); at != ustring::npos; at = st.subkey.find(u'\\', at + 1))
      levels.push_back(st.subkey.substr(0, at));
    levels.push_back(st.subkey);
    size_t firstMissing = 0;
    while (firstMissing < levels.size() && registry_.KeyExists(st.root, levels[firstMissing], view_)) ++firstMissing;
    return {levels.begin() + ptrdiff_t(firstMissing), levels.end()};
  }
  std::vector<size_t> RecordNewKeys(const RegistryStatement& st, const std::vector<ustring>& levels, bool listed) {
    std::vector<size_t> records;
    for (const ustring& level : levels)
      records.push_back(Record(Undo(u"DELETEKEY:", UndoKey(st, level)), Durability::Batched, listed));
    return records;
  }

  void CreateKey(const RegistryStatement& st) {
    Log(u" - CREATEKEY:" + st.Key());
    std::vector<ustring> missing = MissingLevels(st);
    // An existing key is reported as a failure and gets no undo record, so uninstallation never
    // deletes a key the install did not make.
    if (missing.empty()) return WriteLogLine(ctx_, u" - Failed (key already exists)");
    // Keys marked [KEEP] are still recorded, but unlisted, so a failed run removes them while a
    // later uninstall leaves them.
    std::vector<size_t> records = RecordNewKeys(st, missing, !st.keep);
    if (!registry_.CreateKey(st.root, st.subkey, view_)) {
      Abandon(records);
      return Failed(ctx_.os.system.LastError());
    }
    if (st.keep) {
      WriteLogLine(ctx_, u" - Success - Note: This item was specified by the install creator to NOT be removed during "
                         u"uninstall.");
      return;
    }
    WriteLogLine(ctx_, u" - Success");
  }

  // The data of a statement with "<USING>": line n of that text file.
  ustring DataOf(const RegistryStatement& st) {
    // The inline data is used when there is no file, the file cannot be read, or it has no lines.
    if (st.dataFile.empty()) return st.data;
    std::optional<std::vector<uint8_t>> bytes = ctx_.os.files.ReadFile(st.dataFile);
    if (!bytes) return st.data;
    ustring text = DecodeBuffer(ctx_.os.system, *bytes, -1);
    std::vector<ustring> lines = Split(text, u'\n');
    if (lines.empty()) return st.data;
    size_t n = std::clamp<size_t>(size_t(std::max(st.lineNumber, 1)), 1, lines.size());
    return Trim(lines[n - 1]);
  }

  bool ConditionHolds(const RegistryStatement& st, const std::optional<RegistryValue>& current) {
    // The checks run in order: no condition always holds; a missing value satisfies only
    // "<NOTEXIST>"; an existing one satisfies "<EXIST>"; otherwise the condition must occur within
    // the current data.
    if (!st.condition) return true;
    ustring condition = *st.condition;
    bool upgrade = !s_.FoundVersionFolder.empty();
    if (upgrade) condition = ReplaceAll(condition, u"<UPGRADEPATH>", s_.FoundVersionFolder);
    if (!current) return EqualsNoCase(condition, u"<NOTEXIST>");
    if (EqualsNoCase(condition, u"<EXIST>")) return true;
    // A DWORD is compared as its decimal text.
    ustring currentText = current->type == RegistryValue::Type::Dword ? ToText(int64_t(current->number)) : current->text;
    // For DWORD statements an all-digit condition is normalised through LeadingNumber, so "007"
    // becomes "7"; because the test is a substring test, a current value of 17 then satisfies it.
    if (st.type == u"DWORD" && !Trim(condition).empty() &&
        std::all_of(Trim(condition).begin(), Trim(condition).end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      condition = ToText(int64_t(uint32_t(LeadingNumber(condition))));
    // On an upgrade the comparison is case-sensitive unless the condition contains the found
    // version folder; otherwise case is ignored.
    bool ignoreCase = !upgrade || ContainsNoCase(condition, s_.FoundVersionFolder);
    return ignoreCase ? ContainsNoCase(currentText, condition) : currentText.find(condition) != ustring::npos;
  }

  void SetKeyValue(const RegistryStatement& st) {
    Log(u" - " + st.text);
    ustring data = DataOf(st);
    // The value and the missing key levels are read before SetValue, which creates those levels,
    // so the undo can tell what already existed.
    std::optional<RegistryValue> current = registry_.QueryValue(st.root, st.subkey, st.valueName, view_);
    // Writing a value makes its key when it is missing: the uninstaller
    // takes such keys away again, after the value.
    std::vector<ustring> missing = MissingLevels(st);
    if (!ConditionHolds(st, current)) return Failed(-1);
    // Any type other than DWORD is written as a string, and as an expandable string when the data
    // holds two "%" signs.
    RegistryValue value = st.type == u"DWORD" ? RegistryValue::Dword(uint32_t(LeadingNumber(data)))
                                              : RegistryValue::String(data);
    if (value.type == RegistryValue::Type::String && TwoPercentSigns(data))
      value.type = RegistryValue::Type::ExpandString;
    ustring undoName = UndoKey(st, st.subkey) + u"<VALUE>" + ValueNameText(st.valueName);
    std::vector<size_t> records;
    // An existing value is always restored on uninstall, even with [KEEP]; only a newly created
    // value and its new keys follow [KEEP] through the listed flag.
    if (current) {
      records.push_back(Record(Undo(u"SETKEYVALUE:", undoName) + u"<TO>" + UndoData(*current), Durability::Durable));
    } else {
      records = RecordNewKeys(st, missing, !st.keep);
      records.push_back(Record(Undo(u"DELETEVALUE:", undoName), Durability::Batched, !st.keep));
    }
    if (!registry_.SetValue(st.root, st.subkey, st.valueName, value, view_)) {
      Abandon(records);
      return Failed(ctx_.os.system.LastError());
    }
    if (!current && st.keep)
      WriteLogLine(ctx_, u" - Success - Note: This item was specified by the install creator to NOT be removed during "
                         u"uninstall.");
    else
      WriteLogLine(ctx_, u" - Success");
  }

  SetupContext& ctx_;
  SetupState& s_;
  Registry& registry_;
  // Overwritten at the start of every Run.
  RegistryView view_ = RegistryView::Bits32;
  ustring tag_;
  // Empty until the first HKEY_CURRENT_USER undo key is built for an impersonated user.
  ustring userSid_;
};

}  // namespace

ustring ViewMarker(RegistryView view) { return view == RegistryView::Bits64 ? u"[64BIT]" : u"[32BIT]"; }

// Text with no known keyword keeps the default CreateKey kind and an empty rest, so its subkey is
// empty and Run refuses it.
RegistryStatement ParseRegistryStatement(const ustring& text) {
  RegistryStatement st;
  st.text = Trim(text);
  ustring rest;
  for (const KindName& k : kKinds) {
    if (!StartsWithNoCase(st.text, k.keyword)) continue;
    st.kind = k.kind;
    rest = Trim(st.text.substr(Length(k.keyword)));
    break;
  }
  // Markers are consumed repeatedly until none matches, so they may come in any order or be
  // repeated; of the view markers, the last one read wins.
  for (bool found = true; found;) {
    found = false;
    for (const char16_t* marker : {u"[KEEP]", u"[64BIT]", u"[32BIT]"}) {
      if (!StartsWithNoCase(rest, marker)) continue;
      ustring m = marker;
      if (m == u"[KEEP]") st.keep = true;
      if (m == u"[64BIT]") st.view = RegistryView::Bits64;
      if (m == u"[32BIT]") st.view = RegistryView::Bits32;
      rest = Trim(rest.substr(m.size()));
      found = true;
    }
  }
  size_t value = FindNoCase(rest, u"<VALUE>");
  st.hasValue = value != ustring::npos;
  // CREATEKEY and DELETEKEY ignore everything from "<VALUE>" on.
  if (st.kind == StatementKind::CreateKey || st.kind == StatementKind::DeleteKey || !st.hasValue) {
    SplitKey(st.hasValue ? rest.substr(0, value) : rest, st);
    return st;
  }
  SplitKey(rest.substr(0, value), st);
  size_t to = FindNoCase(rest, u"<TO>");
  // A "<TO>" counts only after "<VALUE>"; 7, 4, 6, 9 and the other offsets below are the lengths
  // of the tags they skip.
  st.hasTo = to != ustring::npos && to > value;
  if (st.kind == StatementKind::DeleteValue || !st.hasTo) {
    // Example: "SETKEYVALUE:HKEY_CURRENT_USER\Software\X<VALUE>Count<TO>5<TYPE>dword" gives root
    // CurrentUser, subkey "Software\X", name "Count", data "5" and type "DWORD".
    st.valueName = Trim(rest.substr(value + 7, st.hasTo ? to - value - 7 : ustring::npos));
  } else {
    st.valueName = Trim(rest.substr(value + 7, to - value - 7));
    ustring tail = rest.substr(to + 4);
    size_t type = FindNoCase(tail, u"<TYPE>"), condition = FindNoCase(tail, u"<IF>");
    size_t file = FindNoCase(tail, u"<USING>"), line = FindNoCase(tail, u"<LINENUM>");
    st.data = Field(tail, 0, {type, condition, file, line});
    if (type != ustring::npos) st.type = ToUpper(Field(tail, type + 6, {condition, file, line}));
    if (condition != ustring::npos) st.condition = Field(tail, condition + 4, {file, line});
    if (file != ustring::npos) st.dataFile = Field(tail, file + 7, {line});
    if (line != ustring::npos) st.lineNumber = LeadingNumber(tail.substr(line + 9));
    // An empty "<TYPE>" falls back to STRING.
    if (st.type.empty()) st.type = u"STRING";
  }
  // "(default)" in any letter case names the default value.
  if (EqualsNoCase(st.valueName, u"(DEFAULT)")) st.valueName.clear();
  return st;
}

std::vector<RegistryStatement> ParseRegistryLine(const ustring& line) {
  std::vector<RegistryStatement> statements;
  for (const KindName& k : kKinds) {
    size_t at = FindNoCase(line, k.keyword);
    if (at != ustring::npos) statements.push_back(ParseRegistryStatement(line.substr(at)));
  }
  return statements;
}

// Both lists are rebuilt together and kept parallel, with one key for each stored line.
void ParseRegistrySection(SetupContext& ctx, int startLine, int endLine) {
  SetupState& s = ctx.state;
  s.RegistryLines.clear();
  s.RegistryStatementKeys.clear();
  size_t kept = 0;
  ForEachLineBetween(s, startLine, endLine, [&](const ustring& line) {
    for (RegistryStatement st : ParseRegistryLine(line)) {
      if (st.kind == StatementKind::SetKeyValue) {
        // The "<TO>" must also come after the SETKEYVALUE keyword in the original line.
        size_t keyword = FindNoCase(line, u"SETKEYVALUE:"), to = FindNoCase(line, u"<TO>");
        if (!st.hasValue || !st.hasTo || to < keyword) {
          s.PendingNotices.push_back(kInvalidSetKeyValue);
          continue;
        }
      }
      ustring text = st.text;
      // Only CREATEKEY and SETKEYVALUE statements marked [KEEP] count; from the 51st on, the first
      // "[KEEP]" is cut from the stored text, so with 52 of them the last two are undone like any
      // other statement.
      bool keepCounts = st.kind == StatementKind::CreateKey || st.kind == StatementKind::SetKeyValue;
      if (st.keep && keepCounts && ++kept > kMaxKeptRegistryStatements) {
        size_t at = FindNoCase(text, u"[KEEP]");
        text = text.substr(0, at) + text.substr(at + 6);
      }
      // The stored text runs from the keyword on; ProcessRegistryStatements parses it again, so
      // this text is all that carries over.
      s.RegistryLines.push_back(text);
      s.RegistryStatementKeys.push_back(st.Key());
    }
  });
}

RegistryView StatementDefaultView(const SetupState& s) {
  // The 64-bit view is the default only when all three flags are set.
  return s.InstallAs64Bit && s.Is64BitOs && s.ProcessRegistryAs64Bit ? RegistryView::Bits64 : RegistryView::Bits32;
}

void ProcessRegistryStatements(SetupContext& ctx) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, StatementDefaultView(s) == RegistryView::Bits64 ? u" - Processing Registry as 64-Bit"
                                                                     : u" - Processing Registry as 32-Bit");
  struct Pass {
    StatementKind kind;
    const char16_t* section;
  };
  // The passes fix the order regardless of how the section is written: every value deletion, then
  // every key deletion, key creation and value setting.
  constexpr Pass kPasses[] = {{StatementKind::DeleteValue, u"Processing Registry DeleteValue Statements"},
                              {StatementKind::DeleteKey, u"Processing Registry DeleteKey Statements"},
                              {StatementKind::CreateKey, u"Processing Registry CreateKey Statements"},
                              {StatementKind::SetKeyValue, u"Processing Registry SetKeyValue Statements"}};
  StatementRunner runner(ctx);
  for (const Pass& pass : kPasses) {
    WriteLogLine(ctx, u" - BEGIN " + ustring(pass.section));
    for (const ustring& line : s.RegistryLines) {
      // Each stored line is parsed once per pass, four times in all.
      RegistryStatement st = ParseRegistryStatement(line);
      if (st.kind != pass.kind) continue;
      // An administrator installing for the logged-on user writes that
      // user's HKEY_CURRENT_USER, not his own.
      if (st.root == RootKey::CurrentUser)
        AsLoggedOnUser(ctx, [&] { runner.Run(st); });
      else
        runner.Run(st);
    }
    WriteLogLine(ctx, u" - END " + ustring(pass.section));
  }
}

std::vector<ustring> GetOldRegistryStatements(SetupContext& ctx, const ustring& path) {
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(path);
  if (!bytes) {
    WriteLogLine(ctx, u" - ERROR: Could not read the old version's uninstall file: " + path);
    // A read failure is logged and then refused with exit code 13.
    Refuse(LangText(ctx.state, 37), u"An error occurred while getting the old version's registry lines.", 13);
  }
  std::vector<ustring> lines;
  bool inside = false;
  for (ustring line : Split(DecodeBuffer(ctx.os.system, *bytes, -1), u'\n')) {
    // Removing the CR makes Windows line endings compare like bare LF ones.
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    // Collects only the lines after the first "<REGISTRY>" line and before the next "</REGISTRY>";
    // a later "<REGISTRY>" line is skipped, and without a closing tag collection runs to the end
    // of the file.
    if (inside && ContainsNoCase(line, u"</REGISTRY>")) break;
    if (ContainsNoCase(line, u"<REGISTRY>")) {
      inside = true;
      continue;
    }
    if (inside && !RemovesUninstallEntry(line)) lines.push_back(line);
  }
  return lines;
}

ustring UndoData(const RegistryValue& value) {
  switch (value.type) {
    case RegistryValue::Type::String: return Trim(value.text);
    // Written as unsigned decimal, so 0xFFFFFFFF becomes "4294967295"; LeadingNumber's cap reads
    // it back unchanged.
    case RegistryValue::Type::Dword: return ToText(int64_t(uint32_t(value.number))) + u"<TYPE>DWORD";
    case RegistryValue::Type::ExpandString:
      // Written back as an expandable string by its "%" signs, or marked.
      return TwoPercentSigns(value.text) ? Trim(value.text) : value.text + u"<TYPE>RAW2";
    case RegistryValue::Type::MultiString: {
      std::vector<uint8_t> bytes;
      // Each UTF-16 unit becomes two bytes, low byte first: "A" becomes "4100".
      for (char16_t c : value.text) bytes.insert(bytes.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
      return Hex(bytes) + u"<TYPE>RAW7";
    }
    case RegistryValue::Type::Qword: return ToText(int64_t(value.number)) + u"<TYPE>RAW11";
    case RegistryValue::Type::Binary: return Hex(value.bytes) + u"<TYPE>RAW3";
  }
  // Reached only for a type the switch does not list.
  return Trim(value.text);
}

RegistryValue ValueFromUndo(const ustring& data, const ustring& type) {
  // An unrecognised type tag gives a plain string, or an expandable one for STRING or empty tags
  // with two "%" signs.
  ustring t = ToUpper(Trim(type));
  if (t == u"DWORD") return RegistryValue::Dword(uint32_t(LeadingNumber(data)));
  RegistryValue value = RegistryValue::String(data);
  if (t == u"RAW2" || ((t.empty() || t == u"STRING") && TwoPercentSigns(data))) {
    value.type = RegistryValue::Type::ExpandString;
  } else if (t == u"RAW3") {
    value.type = RegistryValue::Type::Binary;
    value.bytes = FromHex(data);
    value.text.clear();
  } else if (t == u"RAW7") {
    value.type = RegistryValue::Type::MultiString;
    std::vector<uint8_t> bytes = FromHex(data);
    value.text.clear();
    // Byte pairs go back to UTF-16 units low byte first; an odd final byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) value.text += char16_t(bytes[i] | (bytes[i + 1] << 8));
  } else if (t == u"RAW11") {
    value.type = RegistryValue::Type::Qword;
    value.number = 0;
    // Only digits are accumulated; every other character, a sign included, is skipped.
    for (char16_t c : data)
      if (c >= u'0' && c <= u'9') value.number = value.number * 10 + uint64_t(c - u'0');
    value.text.clear();
  }
  return value;
}

}  // namespace qel

/*
 * Implements the ACL tool: splitting and quoting command lines, parsing arguments into an
 * AclToolRequest, and carrying a request out through the platform in the Tool class. Run
 * dispatches on the action. For ace and list, the object is first expanded into targets,
 * optionally recursing into subkeys or folder entries; ace then applies one access entry to each
 * target, while list reads each target's security as SDDL. Restore reads a backup written by list
 * and puts each saved descriptor back. Privileges enabled on the way are disabled again before Run
 * returns, and report collects lines that RunAclToolProgram can write to a log file.
 */
#include "security/acl_tool.h"

#include <functional>

#include "core/text_codec.h"
#include "security/saved_security.h"
#include "security/sddl_text.h"

namespace qel {

namespace {

// Error codes as the platform calls return them; Ace and List map them to the tool's exit codes.
constexpr uint32_t kNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kNoneMapped = 1332, kInvalidSid = 1337;
constexpr uint32_t kDirectory = 0x10;
// Inheritance flags as InheritanceOf builds them from so, sc, np and io.
constexpr uint32_t kObjectInherit = 1, kContainerInherit = 2, kNoPropagate = 4, kInheritOnly = 8;

// ---- Arguments ----------------------------------------------------------

// The "k:value" fields of an option value separated by ";".
std::optional<ustring> Field(const ustring& text, char16_t key) {
  // The first character is compared lower-cased against `key`, which callers pass in lower case,
  // and a colon must follow. The first matching field wins, e.g. Field("n:Users; P:read", 'p')
  // gives "read".
  for (const ustring& part : Split(text, u';')) {
    ustring field = Trim(part);
    if (field.size() >= 2 && ToLowerChar(field[0]) == key && field[1] == u':') return Trim(field.substr(2));
  }
  return std::nullopt;
}

// ---- The objects --------------------------------------------------------

struct Target {
  SecuredObject object;
  bool folder = false;
};

struct Recursion {
  bool containers = false, objects = false;
};

// Maps the -rec value, ignoring case; "yes" means the same as cont_obj. An unknown value gives
// nothing, which FindTargets rejects.
std::optional<Recursion> ReadRecursion(const ustring& value) {
  ustring v = ToLower(value);
  if (v == u"no") return Recursion{};
  if (v == u"cont") return Recursion{true, false};
  if (v == u"obj") return Recursion{false, true};
  if (v == u"cont_obj" || v == u"yes") return Recursion{true, true};
  return std::nullopt;
}

class Tool {
 public:
  // The request and report are held by reference and must outlive the Tool. enabled_ lists the
  // privileges this run turned on, so DisableEnabled can turn them off again.
  Tool(Platform& os, const AclToolRequest& request, std::vector<ustring>& report)
      : os_(os), request_(request), report_(report) {}

  int Run();

 private:
  // Each failure adds one "ERROR:" line to the report and returns the given code unchanged, so
  // callers can return it directly.
  int Fail(int code, const ustring& what) {
    report_.push_back(u"ERROR: " + what);
    return code;
  }
  int FailWith(int code, const ustring& what, uint32_t error) {
    return Fail(code, what + u": " + os_.system.ErrorText(error) + u" (" + ToText(int64_t(error)) + u")");
  }
  // -view 64 selects the 64-bit registry view; Run also turns off file-system redirection in that
  // case.
  RegistryView View() const { return request_.view64 ? RegistryView::Bits64 : RegistryView::Bits32; }
  bool IsRegistry() const { return EqualsNoCase(request_.objectType, u"reg"); }
  int FindTargets(std::vector<Target>& targets);
  void AddChildren(const Target& parent, const Recursion& recursion, std::vector<Target>& targets);
  int Ace(const std::vector<Target>& targets);
  int List(const std::vector<Target>& targets);
  int Restore();
  int EnableFor(uint32_t parts);
  int DisableEnabled(int result);
  SecuredObject AsSaved(const SecuredObject& object);

  Platform& os_;
  const AclToolRequest& request_;
  std::vector<ustring>& report_;
  std::vector<ustring> enabled_;
};

int Tool::FindTargets(std::vector<Target>& targets) {
  // Recursion is checked before the object, so a bad -rec fails even with a valid path.
  std::optional<Recursion> recursion = ReadRecursion(request_.recursion);
  if (!recursion) return Fail(kAclToolBadParameters, u"unknown recursion \"" + request_.recursion + u"\"");
  Target top;
  if (IsRegistry()) {
    std::optional<SecuredObject> key = ParseRegistryObject(request_.object, View());
    // A registry key is always treated as a container, so recursion can descend into its subkeys.
    if (!key) return Fail(kAclToolBadRegistryPath, u"the registry path is incorrect: " + request_.object);
    top = {*key, true};
  } else if (EqualsNoCase(request_.objectType, u"file")) {
    // For files, a trailing backslash is removed, and the path counts as a folder only if one
    // exists there; any other path is still targeted.
    top = {{SecuredObject::Kind::File, RemoveTrailingBackslash(request_.object)}, false};
    top.folder = os_.files.FolderExists(top.object.path);
  } else {
    return Fail(kAclToolBadParameters, u"unknown object type \"" + request_.objectType + u"\"");
  }
  targets.push_back(top);
  // The top object is always a target, whatever the recursion. Children are added only when the
  // recursion asks for some kind.
  if (recursion->containers || recursion->objects) AddChildren(top, *recursion, targets);
  return kAclToolOk;
}

void Tool::AddChildren(const Target& parent, const Recursion& recursion, std::vector<Target>& targets) {
  // Walks depth first. Each child is added when the recursion wants its kind, and its own children
  // are then visited either way, so "obj" still reaches files in nested folders.
  if (!parent.folder) return;
  const SecuredObject& o = parent.object;
  std::vector<Target> children;
  if (o.kind == SecuredObject::Kind::RegistryKey) {
    std::optional<KeyContents> contents = os_.registry.ListKey(o.root, o.path, o.view);
    // A key or folder that cannot be listed contributes no children and no error.
    if (!contents) return;
    for (const ustring& name : contents->subkeys)
      children.push_back({{o.kind, o.path.empty() ? name : o.path + u"\\" + name, o.root, o.view}, true});
  } else {
    std::optional<std::vector<FolderEntry>> entries = os_.files.FindEntries(o.path + u"\\*");
    if (!entries) return;
    // The . and .. entries are skipped so the walk never revisits a folder or climbs to its
    // parent. The directory attribute decides whether an entry is walked itself.
    for (const FolderEntry& entry : *entries)
      if (entry.name != u"." && entry.name != u"..")
        children.push_back({{o.kind, o.path + u"\\" + entry.name}, (entry.attributes & kDirectory) != 0});
  }
  for (const Target& child : children) {
    if (child.folder ? recursion.containers : recursion.objects) targets.push_back(child);
    AddChildren(child, recursion, targets);
  }
}

// ---- Entries ------------------------------------------------------------

struct Permission {
  const char16_t* name;
  uint32_t fileMask, keyMask;  // 0: not for that kind of object
};

// Folder "profile": everything but changing the permissions and the owner.
constexpr Permission kPermissions[] = {
    {u"full", 0x1F01FF, 0xF003F},      {u"read", 0x120089, 0x20019}, {u"write", 0x120116, 0x20006},
    {u"read_ex", 0x1200A9, 0},         {u"change", 0x1301BF, 0},     {u"profile", 0x1301FF, 0},
    {u"list_folder", 0x1200A9, 0},
};

// Comma-separated names are ORed together. An unknown name, or one whose mask is 0 for this kind
// of object, invalidates the whole set. E.g. "read,write" on a key gives 0x20019 | 0x20006 =
// 0x2001F, while "change" on a key fails.
std::optional<uint32_t> MaskOf(const ustring& permissions, bool registry) {
  uint32_t mask = 0;
  for (const ustring& part : Split(permissions, u',')) {
    ustring name = ToLower(Trim(part));
    const Permission* found = nullptr;
    for (const Permission& p : kPermissions)
      if (name == p.name) found = &p;
    uint32_t one = found ? (registry ? found->keyMask : found->fileMask) : 0;
    if (one == 0) return std::nullopt;
    mask |= one;
  }
  return mask;
}

std::optional<AccessEntry::Mode> ModeOf(const ustring& mode) {
  ustring m = ToLower(mode);
  if (m == u"set") return AccessEntry::Mode::Set;
  if (m == u"grant") return AccessEntry::Mode::Grant;
  if (m == u"deny") return AccessEntry::Mode::Deny;
  if (m == u"revoke") return AccessEntry::Mode::Revoke;
  return std::nullopt;
}

// Flags ignore case, and empty parts are skipped, so "so, sc" gives 3; any other word makes the
// whole value invalid.
std::optional<uint32_t> InheritanceOf(const ustring& flags) {
  uint32_t inheritance = 0;
  for (const ustring& part : Split(flags, u',')) {
    ustring flag = ToLower(Trim(part));
    if (flag == u"so") inheritance |= kObjectInherit;
    else if (flag == u"sc") inheritance |= kContainerInherit;
    else if (flag == u"np") inheritance |= kNoPropagate;
    else if (flag == u"io") inheritance |= kInheritOnly;
    else if (!flag.empty()) return std::nullopt;
  }
  return inheritance;
}

// What a folder or key passes on when the entry does not say.
uint32_t DefaultInheritance(const Target& target, const ustring& permissions) {
  // Keys pass the entry on to subkeys, and files pass nothing. Folders pass it to subfolders and
  // files, except list_folder, which passes it to subfolders only.
  if (target.object.kind == SecuredObject::Kind::RegistryKey) return kContainerInherit;
  if (!target.folder) return 0;
  return EqualsNoCase(Trim(permissions), u"list_folder") ? kContainerInherit : kObjectInherit | kContainerInherit;
}

int Tool::Ace(const std::vector<Target>& targets) {
  const ustring& ace = request_.ace;
  // A missing m: defaults to set, a missing w: to dacl, and a missing s: to n; only n: is
  // required.
  std::optional<ustring> trustee = Field(ace, u'n'), permissions = Field(ace, u'p'), mode = Field(ace, u'm');
  if (!trustee || trustee->empty()) return Fail(kAclToolBadParameters, u"the entry names no trustee (n:)");
  std::optional<AccessEntry::Mode> entryMode = ModeOf(mode.value_or(u"set"));
  if (!entryMode) return Fail(kAclToolBadParameters, u"unknown mode \"" + *mode + u"\"");
  if (!EqualsNoCase(Field(ace, u'w').value_or(u"dacl"), u"dacl"))
    return Fail(kAclToolBadParameters, u"only the DACL can be changed (w:dacl)");
  // A revoke without p: needs no mask and uses 0. Any other mode without p: is checked as an empty
  // permission list.
  std::optional<uint32_t> mask = entryMode == AccessEntry::Mode::Revoke && !permissions
                                     ? std::optional<uint32_t>(0)
                                     : MaskOf(permissions.value_or(u""), IsRegistry());
  if (!mask) return Fail(kAclToolBadPermission, u"the permissions \"" + permissions.value_or(u"") + u"\" are invalid");
  std::optional<ustring> inheritanceText = Field(ace, u'i');
  std::optional<uint32_t> inheritance = inheritanceText ? InheritanceOf(*inheritanceText) : std::nullopt;
  if (inheritanceText && !inheritance) return Fail(kAclToolBadParameters, u"unknown inheritance \"" + *inheritanceText + u"\"");
  // s: counts as a SID flag only when it is "y", ignoring case; inheritance is filled in for each
  // target below.
  AccessEntry entry{*trustee, EqualsNoCase(Field(ace, u's').value_or(u"n"), u"y"), *mask, *entryMode, 0};
  for (const Target& target : targets) {
    // An explicit i: applies to all targets alike. Otherwise each target gets its own default, so
    // a file inside a recursed folder receives 0.
    entry.inheritance = inheritance ? *inheritance : DefaultInheritance(target, permissions.value_or(u""));
    const ustring name = ObjectName(target.object);
    // The loop stops at the first failing target; targets already changed stay changed, each with
    // its own report line. Errors are mapped in order: unresolvable trustee, access denied,
    // missing key (registry only), then any other nonzero code.
    uint32_t error = os_.security.ApplyEntry(target.object, entry);
    if (error == kNoneMapped || error == kInvalidSid)
      return FailWith(kAclToolNoSid, u"the SID of the trustee " + *trustee + u" could not be found", error);
    if (error == kAccessDenied) return FailWith(kAclToolNotRead, u"the permissions of " + name + u" could not be changed", error);
    if ((error == kNotFound || error == kPathNotFound) && IsRegistry())
      return FailWith(kAclToolKeyNotOpened, u"the key " + name + u" could not be opened", error);
    if (error) return FailWith(kAclToolNotSet, u"the permissions of " + name + u" could not be set", error);
    report_.push_back(u"Changed the permissions of " + name);
  }
  return kAclToolOk;
}

// ---- Saving and restoring -----------------------------------------------

// SACLs are read and written with the security privilege, an owner set to
// another account with the restore privilege (not needed for one's own).
int Tool::EnableFor(uint32_t parts) {
  // A restore privilege that cannot be enabled is tolerated and simply left out of enabled_. A
  // security privilege that cannot be enabled stops the action.
  if (parts & kOwnerPart)
    if (os_.accounts.EnablePrivilege(u"SeRestorePrivilege")) enabled_.push_back(u"SeRestorePrivilege");
  if (!(parts & kSaclPart)) return kAclToolOk;
  if (!os_.accounts.EnablePrivilege(u"SeSecurityPrivilege"))
    return Fail(kAclToolPrivilegeNotEnabled, u"the privilege SeSecurityPrivilege could not be enabled");
  enabled_.push_back(u"SeSecurityPrivilege");
  return kAclToolOk;
}

int Tool::DisableEnabled(int result) {
  bool allDisabled = true;
  // The disable call comes before &&, so each enabled privilege is attempted even after one fails.
  // A disable failure replaces only a successful result; an earlier error code is kept.
  for (const ustring& privilege : enabled_) allDisabled = os_.accounts.DisablePrivilege(privilege) && allDisabled;
  if (!allDisabled && result == kAclToolOk)
    return Fail(kAclToolPrivilegeNotDisabled, u"a privilege could not be disabled again");
  return result;
}

// HKEY_CURRENT_USER is whoever runs the tool: the saved form names the
// user's own hive, so that anyone restoring it reaches the same key.
SecuredObject Tool::AsSaved(const SecuredObject& object) {
  // Other keys and all files are saved as they are.
  if (object.kind != SecuredObject::Kind::RegistryKey || object.root != RootKey::CurrentUser) return object;
  SecuredObject saved = object;
  saved.root = RootKey::Users;
  // E.g. HKCU\Software\App becomes HKEY_USERS\<own SID>\Software\App, and HKCU itself becomes just
  // the SID key.
  saved.path = os_.security.OwnUserSid() + (object.path.empty() ? u"" : u"\\" + object.path);
  return saved;
}

// Unknown letters are ignored, so a w: value with none of d, s, o or g gives 0, which List
// rejects.
uint32_t PartsNamed(const ustring& what) {
  uint32_t parts = 0;
  for (const ustring& part : Split(what, u',')) {
    ustring p = ToLower(Trim(part));
    if (p == u"d") parts |= kDaclPart | kOwnerPart;  // the owner goes with the DACL: both come back exactly
    if (p == u"s") parts |= kSaclPart;
    if (p == u"o") parts |= kOwnerPart;
    if (p == u"g") parts |= kGroupPart;
  }
  return parts;
}

int Tool::List(const std::vector<Target>& targets) {
  if (!EqualsNoCase(Field(request_.list, u'f').value_or(u"sddl"), u"sddl"))
    return Fail(kAclToolBadParameters, u"only the SDDL format is written (f:sddl)");
  // w: defaults to "d", which PartsNamed turns into the DACL plus the owner.
  uint32_t parts = PartsNamed(Field(request_.list, u'w').value_or(u"d"));
  if (parts == 0) return Fail(kAclToolBadParameters, u"nothing to list (w:)");
  // Only the SACL part is passed, so a list may enable the security privilege but never the
  // restore privilege.
  if (int code = EnableFor(parts & kSaclPart)) return code;
  std::vector<ustring> lines;
  for (const Target& target : targets) {
    SecurityText text = os_.security.ReadSecurity(target.object, parts);
    const ustring name = ObjectName(target.object);
    if ((text.error == kNotFound || text.error == kPathNotFound) && IsRegistry())
      return FailWith(kAclToolKeyNotOpened, u"the key " + name + u" could not be opened", text.error);
    if (text.error) return FailWith(kAclToolNotRead, u"the permissions of " + name + u" could not be read", text.error);
    // Each target becomes one saved line of its object, with HKCU rewritten, and its SDDL. A read
    // error stops the list before anything is written.
    lines.push_back(SavedSecurityLine({AsSaved(target.object), text.sddl}));
  }
  // Without -bckp, the lines go to the report instead of a file.
  if (request_.backupFile.empty()) {
    report_.insert(report_.end(), lines.begin(), lines.end());
    return kAclToolOk;
  }
  ustring text;
  for (const ustring& line : lines) text += line + u"\r\n";
  // The backup is UTF-16 LE with a byte-order mark and one CRLF-ended line per object. E.g. 3
  // targets give 3 lines and the report line "Saved the permissions of 3 object(s) in ...".
  if (!os_.files.WriteFile(request_.backupFile, EncodeUtf16LeWithBom(text)))
    return FailWith(kAclToolGeneralError, u"the backup file " + request_.backupFile + u" could not be written",
                    os_.system.LastError());
  report_.push_back(u"Saved the permissions of " + ToText(int64_t(lines.size())) + u" object(s) in " +
                    request_.backupFile);
  return kAclToolOk;
}

int Tool::Restore() {
  std::optional<std::vector<uint8_t>> bytes = os_.files.ReadFile(request_.backupFile);
  if (!bytes)
    return FailWith(kAclToolBadParameters, u"the backup file " + request_.backupFile + u" could not be read",
                    os_.system.LastError());
  std::vector<SavedSecurity> saved;
  // A file that ParseSavedSecurity rejects is refused before any privilege is enabled or any
  // object is touched.
  if (!ParseSavedSecurity(DecodeText(*bytes), saved))
    return Fail(kAclToolBadParameters, u"the backup file " + request_.backupFile + u" is not one this tool wrote");
  uint32_t parts = 0;
  // The privileges come from the union of the parts in all saved descriptors and are enabled once,
  // before the first restore.
  for (const SavedSecurity& one : saved) parts |= PartsIn(one.sddl);
  if (int code = EnableFor(parts)) return code;
  for (const SavedSecurity& one : saved) {
    const ustring name = ObjectName(one.object);
    // Restores stop at the first failure; objects restored before it keep their restored
    // permissions.
    if (uint32_t error = RestoreSavedSecurity(os_.security, one))
      return FailWith(kAclToolNotSet, u"the permissions of " + name + u" could not be restored", error);
    report_.push_back(u"Restored the permissions of " + name);
  }
  return kAclToolOk;
}

int Tool::Run() {
  ustring action = ToLower(request_.action);
  // Restore is handled first and needs only -bckp; -on, -ot, -rec and -view are not consulted.
  if (action == u"restore") {
    if (request_.backupFile.empty()) return Fail(kAclToolBadParameters, u"restore needs -bckp");
    return DisableEnabled(Restore());
  }
  if (action != u"ace" && action != u"list") return Fail(kAclToolBadParameters, u"unknown action \"" + request_.action + u"\"");
  // Redirection is turned off before targets are found, so existence checks and folder listings
  // see the 64-bit file system.
  if (request_.view64) os_.files.DisableFsRedirection();
  std::vector<Target> targets;
  if (int code = FindTargets(targets)) return code;
  // FindTargets fails before any privilege is enabled, so its code is returned directly; the
  // actions after it are wrapped in DisableEnabled.
  return DisableEnabled(action == u"ace" ? Ace(targets) : List(targets));
}

}  // namespace

// Blanks and tabs separate arguments outside quotes, and a quote toggles quoting and is dropped. A
// run of 2n backslashes before a quote gives n backslashes, 2n+1 gives n plus a literal quote, and
// elsewhere backslashes are kept. E.g. `-on "C:\My App\\"` gives -on and C:\My App\.
std::vector<ustring> SplitArguments(const ustring& line) {
  std::vector<ustring> arguments;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i == line.size()) break;
    ustring argument;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      char16_t c = line[i];
      if (!quoted && (c == u' ' || c == u'\t')) break;
      if (c == u'\\') {
        size_t run = 0;
        while (i + run < line.size() && line[i + run] == u'\\') ++run;
        bool beforeQuote = i + run < line.size() && line[i + run] == u'"';
        argument.append(beforeQuote ? run / 2 : run, u'\\');
        // i is left on the last backslash so the loop's ++i lands on the next character; an odd
        // run also consumes the quote it escapes.
        i += run - 1;
        if (beforeQuote && run % 2 == 1) {
          argument.push_back(u'"');
          ++i;
        }
        continue;
      }
      if (c != u'"') {
        argument.push_back(c);
      } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        argument.push_back(u'"');
        ++i;
      } else {
        quoted = !quoted;
      }
    }
    // An argument written as just a pair of quotes is kept as an empty string.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

ustring QuoteArgument(const ustring& text) {
  ustring quoted = u"\"";
  size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, u'\\');
  return quoted + u"\"";
}

std::optional<AclToolRequest> ParseAclToolArguments(const std::vector<ustring>& arguments) {
  AclToolRequest request;
  // Each option takes the next argument as its value, with names matched ignoring case; a repeated
  // option keeps its last value.
  const std::pair<const char16_t*, ustring AclToolRequest::*> options[] = {
      {u"-on", &AclToolRequest::object},      {u"-ot", &AclToolRequest::objectType},
      {u"-actn", &AclToolRequest::action},    {u"-ace", &AclToolRequest::ace},
      {u"-lst", &AclToolRequest::list},       {u"-bckp", &AclToolRequest::backupFile},
      {u"-rec", &AclToolRequest::recursion},  {u"-log", &AclToolRequest::logFile},
  };
  for (size_t i = 0; i < arguments.size(); i += 2) {
    // An option with no value after it, or any name not listed, fails the whole parse; there are
    // no positional arguments.
    if (i + 1 == arguments.size()) return std::nullopt;
    const ustring& value = arguments[i + 1];
    if (EqualsNoCase(arguments[i], u"-view")) {
      // -view turns on the 64-bit view only for exactly "64"; any other value selects 32-bit.
      request.view64 = value == u"64";
      continue;
    }
    bool known = false;
    for (const auto& [name, field] : options)
      if (EqualsNoCase(arguments[i], name)) {
        request.*field = value;
        known = true;
      }
    if (!known) return std::nullopt;
  }
  return request;
}

// The Tool lives only for this call, and report lines accumulate in the caller's vector.
int RunAclTool(Platform& os, const AclToolRequest& request, std::vector<ustring>& report) {
  return Tool(os, request, report).Run();
}

int RunAclToolProgram(Platform& os, const std::vector<ustring>& arguments) {
  std::vector<ustring> report;
  std::optional<AclToolRequest> request = ParseAclToolArguments(arguments);
  // A parse failure returns kAclToolBadParameters with no log, because the log file's name itself
  // comes from the parse.
  int code = request ? RunAclTool(os, *request, report) : kAclToolBadParameters;
  // Whenever -log is given, the log is written, whatever the result: the report lines, then an
  // "Exit code:" line, in UTF-16 LE with a byte-order mark. The write's result does not change the
  // returned code.
  if (request && !request->logFile.empty()) {
    ustring text;
    for (const ustring& line : report) text += line + u"\r\n";
    text += u"Exit code: " + ToText(code) + u"\r\n";
    os.files.WriteFile(request->logFile, EncodeUtf16LeWithBom(text));
  }
  return code;
}

}  // namespace qel

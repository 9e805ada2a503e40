#include "definition/path_keywords.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>

#include "core/end_setup.h"
#include "core/log_writer.h"
#include "core/own_folders.h"
#include "core/refusal.h"
#include "core/registry_view.h"
#include "definition/folders.h"
#include "install/files/file_errors.h"
#include "install/files/folders.h"
#include "install/files/write_access.h"

namespace qel {

namespace {

constexpr char16_t kCorrectFoldersShort[] =
    u"An error occurred while working with the folders on your computer (correctfolders error).";
constexpr char16_t kProgramPathsShort[] =
    u"An error occurred while working with the folders on your computer (programpaths error).";

ustring Padded(int n, size_t width) {
  ustring text = ToText(n);
  return text.size() < width ? ustring(width - text.size(), u'0') + text : text;
}

// Gives a keyword's replacement; told whether only blanks follow the
// keyword in the line.
using KeywordValue = std::function<std::optional<ustring>(bool atLineEnd)>;

// Every keyword begins with "<" and a letter: only places with both are
// compared in full.
size_t FindKeyword(const ustring& line, ustring_view keyword, size_t from = 0) {
  char16_t letter = ToUpperChar(keyword[1]);
  for (size_t at = line.find(u'<', from); at != ustring::npos; at = line.find(u'<', at + 1))
    if (at + 1 < line.size() && ToUpperChar(line[at + 1]) == letter &&
        StartsWithNoCase(ustring_view(line).substr(at), keyword))
      return at;
  return ustring::npos;
}

// Replaces every occurrence of `keyword` (any case), left to right. `value`
// may decline (nullopt: the occurrence stays). The new line is built in one
// pass, so a line full of keywords costs its length, and inserted text is
// not searched again: a value that itself holds the keyword cannot make the
// loop endless.
void ReplaceEach(ustring& line, ustring_view keyword, const KeywordValue& value) {
  size_t at = FindKeyword(line, keyword);
  if (at == ustring::npos) return;
  size_t contentEnd = line.find_last_not_of(u' ') + 1;  // 0 when the line is blank
  ustring out;
  size_t copied = 0;
  bool replaced = false;
  for (; at != ustring::npos; at = FindKeyword(line, keyword, at + keyword.size())) {
    std::optional<ustring> replacement = value(at + keyword.size() >= contentEnd);
    if (!replacement) continue;
    out.append(line, copied, at - copied);
    out += *replacement;
    copied = at + keyword.size();
    replaced = true;
  }
  if (!replaced) return;
  out.append(line, copied);
  line = std::move(out);
}

void ReplaceEachWith(ustring& line, ustring_view keyword, const ustring& value) {
  ReplaceEach(line, keyword, [&](bool) { return value; });
}

// The first closing mark at or after a position. The positions asked for
// only grow while a line is scanned, so each part of the line is searched
// once: a line full of openings whose mark never comes costs its length.
class NextMark {
 public:
  NextMark(const ustring& line, ustring_view mark) : line_(line), mark_(mark) {}

  size_t From(size_t from) {
    bool known = searchedFrom_ != ustring::npos && from >= searchedFrom_ && (found_ == ustring::npos || found_ >= from);
    if (!known) {
      found_ = line_.find(mark_, from);
      searchedFrom_ = from;
    }
    return found_;
  }

 private:
  const ustring& line_;
  ustring_view mark_;
  size_t searchedFrom_ = ustring::npos;  // nothing searched yet
  size_t found_ = ustring::npos;
};

// The closing marks of the lookup keywords in one line.
struct ClosingMarks {
  explicit ClosingMarks(const ustring& line) : percent(line, u"%>"), angle(line, u">") {}
  NextMark percent, angle;
};

// Where a line stands in the definition.
struct LineFacts {
  bool inSettingsSection = false;  // inside PREREQUISITES or MISCELLANEOUS
  bool shortcutLine = false;       // holds "<LOCATION>"
};

bool InSettingsSectionAfter(const ustring& line, bool inside) {
  ustring upper = ToUpper(line);
  if (upper.find(u"</PREREQUISITES>") != ustring::npos || upper.find(u"</MISCELLANEOUS>") != ustring::npos)
    return false;
  if (upper.find(u"<PREREQUISITES>") != ustring::npos || upper.find(u"<MISCELLANEOUS>") != ustring::npos)
    return true;
  return inside;
}

// A keyword found by the lookup scan: how many characters it spans and what
// replaces it.
struct Lookup {
  size_t length;
  ustring value;
};

std::optional<int> ParseHex(const ustring& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t n = 0;
  for (char16_t c : text) {
    int digit = (c >= u'0' && c <= u'9')   ? c - u'0'
                : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                                           : -1;
    if (digit < 0) return std::nullopt;
    n = n * 16 + uint32_t(digit);
  }
  return int(n);
}

// All-users shell folders and their per-user forms, for shortcut lines of a
// current-user install.
int PerUserForm(int csidl) {
  switch (csidl) {
    case kCsidlCommonDesktop: return kCsidlDesktop;
    case kCsidlCommonStartMenu: return kCsidlStartMenu;
    case kCsidlCommonPrograms: return kCsidlPrograms;
    case kCsidlCommonStartup: return kCsidlStartup;
    case kCsidlCommonFavorites: return kCsidlFavorites;
    case kCsidlCommonDocuments: return kCsidlPersonal;
    case kCsidlCommonTemplates: return kCsidlTemplates;
    case kCsidlCommonAppData: return kCsidlAppData;
    default: return csidl;
  }
}

ustring RegistryDataText(const RegistryValue& value) {
  switch (value.type) {
    case RegistryValue::Type::String:
    case RegistryValue::Type::ExpandString: return value.text;
    case RegistryValue::Type::MultiString: return value.text.substr(0, value.text.find(u'\0'));
    case RegistryValue::Type::Dword:
    case RegistryValue::Type::Qword: return ToText(static_cast<long long>(value.number));
    case RegistryValue::Type::Binary: return {};
  }
  return {};
}

// Replaces the keywords of one run of correctfolders; keeps what it asked
// Windows so that a definition naming the same folder on every line costs
// one question.
class KeywordResolver {
 public:
  explicit KeywordResolver(SetupContext& ctx) : ctx_(ctx), s_(ctx.state) {
    LocalTime now = ctx.os.system.LocalNow();
    ustring dd = Padded(now.day, 2), mm = Padded(now.month, 2), yyyy = Padded(now.year, 4);
    ustring h = Padded(now.hour, 2), m = Padded(now.minute, 2), sec = Padded(now.second, 2);
    date_ = mm + u"-" + dd + u"-" + yyyy;
    dateStd_ = yyyy + u"-" + mm + u"-" + dd;
    time_ = h + u":" + m + u":" + sec;
    timeStd2_ = h + u"." + m + u"." + sec;
  }

  void Resolve(ustring& line, LineFacts facts) {
    ReplaceFixedKeywords(line, facts);
    ReplaceLookups(line, facts);
  }

 private:
  void ReplaceFixedKeywords(ustring& line, LineFacts facts) {
    // Naming the Windows or system folder outside the settings sections
    // makes the install need an administrator.
    auto systemFolder = [&](const ustring& folder) -> KeywordValue {
      return [this, folder, facts](bool) -> std::optional<ustring> {
        if (!facts.inSettingsSection) s_.UsesSystemFolders = true;
        return folder;
      };
    };
    ReplaceEach(line, u"<WINDOWSFOLDER>", systemFolder(s_.WindowsFolder));
    ReplaceEach(line, u"<SYSTEMFOLDER>", systemFolder(s_.SystemFolder));
    ReplaceEachWith(line, u"<SETUPFOLDER>", s_.DefinitionRedirectFolder.empty() ? s_.SetupFolder
                                                                                 : s_.DefinitionRedirectFolder);
    ReplaceEachWith(line, u"<TEMPFOLDER>", s_.TempFolder);
    ReplaceEach(line, u"<TEMPFOLDERDESIGNATED>", [&](bool) { return DesignatedTempFolder(); });
    ReplaceEachWith(line, u"<FUNCTION:DATE>", date_);
    ReplaceEachWith(line, u"<FUNCTION:DATESTD>", dateStd_);
    ReplaceEachWith(line, u"<FUNCTION:TIME>", time_);
    ReplaceEachWith(line, u"<FUNCTION:TIMESTD>", time_);
    ReplaceEachWith(line, u"<FUNCTION:TIMESTD2>", timeStd2_);
    ReplaceEachWith(line, u"<CURRENTUSER>", s_.ProcessUserAccount);
    ReplaceEachWith(line, u"<LOUSER>", s_.LoggedOnUser);
    ReplaceEach(line, u"<ROOTDRIVE>", [&](bool atLineEnd) {
      ustring drive = s_.WindowsFolder.substr(0, 1) + u":";
      return atLineEnd ? drive + u"\\" : drive;
    });
  }

  // Shell folders, registry values and environment variables, left to
  // right in one pass that builds the new line. A registry value that names
  // an environment variable is resolved together with it; other resolved
  // text is not searched again.
  void ReplaceLookups(ustring& line, LineFacts facts) {
    size_t at = line.find(u'<');
    if (at == ustring::npos) return;
    ClosingMarks marks(line);
    ustring out;
    size_t copied = 0;
    bool replaced = false;
    for (; at != ustring::npos; at = line.find(u'<', at)) {
      ustring_view rest = ustring_view(line).substr(at);
      char16_t next = rest.size() > 1 ? ToUpperChar(rest[1]) : u'\0';
      std::optional<Lookup> found;
      if (next == u'%')
        found = EnvironmentKeyword(line, at, 2, marks);
      else if (next == u'&' && StartsWithNoCase(rest, u"<&H"))
        found = rest.size() > 3 && rest[3] == u'%' ? EnvironmentKeyword(line, at, 4, marks)
                                                   : SpecialFolderKeyword(line, at, facts, marks);
      else if (next == u'R' && StartsWithNoCase(rest, u"<REGVAL:"))
        found = RegistryKeyword(line, at, marks);
      if (!found) {
        ++at;
        continue;
      }
      out.append(line, copied, at - copied);
      out += found->value;
      at += found->length;
      copied = at;
      replaced = true;
    }
    if (!replaced) return;
    out.append(line, copied);
    line = std::move(out);
  }

  std::optional<Lookup> EnvironmentKeyword(const ustring& line, size_t at, size_t keyLength, ClosingMarks& marks) {
    size_t close = marks.percent.From(at + keyLength);
    if (close == ustring::npos) return std::nullopt;
    return Lookup{close + 2 - at, EnvironmentValue(line.substr(at + keyLength, close - at - keyLength))};
  }

  std::optional<Lookup> SpecialFolderKeyword(const ustring& line, size_t at, LineFacts facts, ClosingMarks& marks) {
    size_t close = marks.angle.From(at + 3);
    if (close == ustring::npos) return std::nullopt;
    std::optional<int> csidl = ParseHex(Trim(ustring_view(line).substr(at + 3, close - at - 3)));
    return Lookup{close + 1 - at, csidl ? SpecialFolderValue(*csidl, facts) : ustring(kFolderNotFound)};
  }

  std::optional<Lookup> RegistryKeyword(const ustring& line, size_t at, ClosingMarks& marks) {
    constexpr size_t kKeyLength = 8;  // "<REGVAL:"
    size_t close = marks.angle.From(at + kKeyLength);
    if (close == ustring::npos) return std::nullopt;
    ustring inner = line.substr(at + kKeyLength, close - at - kKeyLength);
    size_t bar = inner.find(u'|');
    ustring data = RegistryData(bar == ustring::npos ? inner : inner.substr(0, bar));
    ustring value;
    if (Trim(data).empty())
      value = bar == ustring::npos ? ustring(kFolderNotFound) : inner.substr(bar + 1);
    else
      value = WithEnvironmentReference(data);
    return Lookup{close + 1 - at, value};
  }

  // Registry data such as "%ProgramData%\Vendor": the first name between
  // "%" signs becomes its environment value.
  ustring WithEnvironmentReference(const ustring& data) {
    size_t open = data.find(u'%');
    size_t close = open == ustring::npos ? ustring::npos : data.find(u'%', open + 1);
    if (close == ustring::npos) return data;
    return data.substr(0, open) + EnvironmentValue(data.substr(open + 1, close - open - 1)) + data.substr(close + 1);
  }

  ustring RegistryData(const ustring& path) {
    static const std::pair<const char16_t*, RootKey> kRoots[] = {{u"HKEY_LOCAL_MACHINE", RootKey::LocalMachine},
                                                                 {u"HKEY_CURRENT_USER", RootKey::CurrentUser},
                                                                 {u"HKEY_CLASSES_ROOT", RootKey::ClassesRoot},
                                                                 {u"HKEY_USERS", RootKey::Users}};
    ustring upper = ToUpper(path);
    RootKey root = RootKey::LocalMachine;
    ustring rest = path;
    for (const auto& [name, key] : kRoots) {
      size_t at = upper.find(name);
      if (at == ustring::npos) continue;
      size_t after = at + ustring_view(name).size() + 1;  // the root's name and its backslash
      root = key;
      rest = after < path.size() ? path.substr(after) : ustring();
      break;
    }
    size_t slash = rest.rfind(u'\\');
    ustring key = slash == ustring::npos ? ustring() : rest.substr(0, slash);
    ustring name = slash == ustring::npos ? rest : rest.substr(slash + 1);
    auto value = ctx_.os.registry.QueryValue(root, key, name, CurrentRegistryView(s_));
    return value ? RegistryDataText(*value) : ustring();
  }

  ustring EnvironmentValue(const ustring& name) {
    auto read = [&](const ustring& variable) {
      return s_.ImpersonateUser ? ctx_.os.accounts.GetUserEnvironmentVariable(variable)
                                : ctx_.os.system.GetEnvironmentVariable(variable);
    };
    ustring value = read(name);
    // Windows before Vista has no PUBLIC; its all-users profile stands in.
    if (value.empty() && s_.OsMajor < 6 && EqualsNoCase(name, u"PUBLIC")) value = read(u"ALLUSERSPROFILE");
    return value.empty() ? ustring(kFolderNotFound) : value;
  }

  ustring SpecialFolderValue(int csidl, LineFacts facts) {
    bool currentUserInstall = s_.AllowNonAdmin == 1 && !s_.IsAdmin;
    if (currentUserInstall && facts.shortcutLine) csidl = PerUserForm(csidl);
    ustring folder;
    if (csidl == kCsidlProgramFiles && !s_.ProgramFilesFolder.empty())
      folder = s_.ProgramFilesFolder;
    else if (csidl == kCsidlProgramFilesCommon && !s_.CommonFilesFolder.empty())
      folder = s_.CommonFilesFolder;
    else
      folder = ShellFolder(csidl);
    if (folder.empty()) folder = FallbackFolder(csidl);
    if (folder.empty()) folder = kFolderNotFound;
    if (currentUserInstall && !s_.NaBypassChecks && !facts.inSettingsSection && !Writable(folder))
      s_.UsesSystemFolders = true;
    return folder;
  }

  const ustring& ShellFolder(int csidl) {
    auto it = shellFolders_.find(csidl);
    if (it == shellFolders_.end()) it = shellFolders_.emplace(csidl, SpecialFolder(ctx_, csidl)).first;
    return it->second;
  }

  // Where a folder lies when the shell does not know it: the first
  // candidate that exists.
  ustring FallbackFolder(int csidl) {
    const ustring& windows = s_.WindowsFolder;
    auto under = [](const ustring& base, const char16_t* sub) { return base.empty() ? ustring() : base + sub; };
    auto firstExisting = [&](std::initializer_list<ustring> candidates) {
      for (const ustring& candidate : candidates)
        if (!candidate.empty() && ctx_.os.files.FolderExists(candidate)) return candidate;
      return ustring();
    };
    ustring desktop = under(windows, u"\\Desktop"), startMenu = under(windows, u"\\Start Menu");
    ustring programs = under(windows, u"\\Start Menu\\Programs");
    ustring startup = under(windows, u"\\Start Menu\\Programs\\Startup");
    ustring commonFiles = under(s_.ProgramFilesFolder, u"\\Common Files");
    switch (csidl) {
      case kCsidlDesktop: return firstExisting({desktop});
      case kCsidlCommonDesktop: return firstExisting({ShellFolder(kCsidlDesktop), desktop});
      case kCsidlStartMenu: return firstExisting({startMenu});
      case kCsidlCommonStartMenu: return firstExisting({ShellFolder(kCsidlStartMenu), startMenu});
      case kCsidlPrograms: return firstExisting({programs});
      case kCsidlCommonPrograms: return firstExisting({ShellFolder(kCsidlPrograms), programs});
      case kCsidlStartup: return firstExisting({startup});
      case kCsidlCommonStartup: return firstExisting({ShellFolder(kCsidlStartup), startup});
      case kCsidlCommonFavorites: return firstExisting({ShellFolder(kCsidlFavorites)});
      case kCsidlCommonTemplates: return firstExisting({ShellFolder(kCsidlTemplates)});
      case kCsidlFonts: return firstExisting({under(windows, u"\\Fonts")});
      case kCsidlProgramFiles:
      case kCsidlProgramFilesX86: return firstExisting({s_.ProgramFilesFolder});
      case kCsidlProgramFilesCommon: return firstExisting({commonFiles});
      case kCsidlProgramFilesCommonX86: return firstExisting({s_.CommonFilesFolder, commonFiles});
      case kCsidlSystemX86: return firstExisting({s_.SysWow64Folder, s_.SystemFolder});
      case kCsidlPersonal: return firstExisting({u"C:\\My Documents"});
      case kCsidlCommonDocuments: return firstExisting({ShellFolder(kCsidlPersonal)});
      case kCsidlMyPictures:
        return firstExisting({u"C:\\My Pictures", under(ShellFolder(kCsidlPersonal), u"\\My Pictures")});
      default: return {};
    }
  }

  // Whether a current-user install may write there; fonts count as
  // writable when the definition lets a standard user install fonts.
  bool Writable(const ustring& folder) {
    if (s_.FontNonAdmin && !s_.FontsFolder.empty() && ContainsNoCase(folder, s_.FontsFolder)) return true;
    ustring key = ToUpper(folder);
    auto it = writable_.find(key);
    if (it == writable_.end()) it = writable_.emplace(key, TestWriteAccess(ctx_, folder, kProbeAccount)).first;
    return it->second;
  }

  // Setup's own temp folder, made on first use; nullopt (the keyword stays)
  // when it cannot be made.
  std::optional<ustring> DesignatedTempFolder() { return OwnTempFolder(ctx_); }

  SetupContext& ctx_;
  SetupState& s_;
  ustring date_, dateStd_, time_, timeStd2_;
  std::map<int, ustring> shellFolders_;
  std::map<ustring, bool> writable_;
};

// The exception's own text says what went wrong; a system error number
// would belong to whatever call happened to fail last.
[[noreturn]] void FailCorrectFolders(const char* what) {
  Refusal refusal = MakeRefusal(
      u"Setup Error: An error occurred while working with the folders on your computer (correctfolders error).  "
      u"Error: " +
          FromUtf8(what),
      kCorrectFoldersShort, 4);
  refusal.detail.clear();
  Refuse(std::move(refusal));
}

[[noreturn]] void FailProgramPaths(SetupContext& ctx, const char* what) {
  if (ctx.state.LogOpen) WriteCriticalErrorBlock(ctx, 0, u"programpaths error: " + FromUtf8(what));
  Refuse(u"Setup error: An error occurred while working with the folders on your computer (programpaths error). "
         u"Setup has been aborted.",
         kProgramPathsShort, 5);
}

}  // namespace

void correctfolders(SetupContext& ctx, KeywordLines which) {
  SetupState& s = ctx.state;
  try {
    KeywordResolver resolver(ctx);
    bool definition = which == KeywordLines::Definition;
    std::vector<ustring>& lines = definition ? s.DefinitionLines : s.UpgradeFilesLines;
    bool inSettingsSection = false;
    for (ustring& line : lines) {
      if (line.find(u'<') == ustring::npos) continue;  // no keyword, no section marker
      if (definition) inSettingsSection = InSettingsSectionAfter(line, inSettingsSection);
      resolver.Resolve(line, {inSettingsSection, ContainsNoCase(line, u"<LOCATION>")});
    }
  } catch (const SetupEnded&) {
    throw;
  } catch (const std::exception& error) {
    FailCorrectFolders(error.what());
  }
}

namespace {

// An uninstall file line in a system folder of a given bitness names the
// system folder and carries the bitness mark, as installed files do, so the
// uninstaller reaches the right one.
void MarkSystemFolderBitness(const SetupState& s, ustring& line) {
  for (auto [keyword, mark] : {std::pair{u"<SYSTEMFOLDER64BIT>", u"<64BIT>"}, {u"<SYSTEMFOLDER32BIT>", u"<32BIT>"}}) {
    if (FindNoCase(line, keyword) == ustring::npos) continue;
    ReplaceEachWith(line, keyword, s.SystemFolder);
    line += mark;
    return;
  }
}

}  // namespace

void programpaths(SetupContext& ctx, ProgramPathsStage stage) {
  SetupState& s = ctx.state;
  try {
    std::vector<std::pair<ustring_view, ustring>> keywords;
    if (stage == ProgramPathsStage::InstallFolder) {
      keywords.emplace_back(u"<PROGRAMFOLDER>", s.InstallFolder);
      if (!s.FoundVersionFolder.empty()) keywords.emplace_back(u"<UPGRADEFOLDER>", s.FoundVersionFolder);
    } else {
      if (!s.AccessFolder.empty()) keywords.emplace_back(u"<ACCESSFOLDER>", s.AccessFolder);
      if (!s.AccessBitness.empty()) keywords.emplace_back(u"<FUNCTION:ACCNUMBIT>", s.AccessBitness);
    }
    auto replace = [&](ustring& text) {
      if (text.find(u'<') == ustring::npos) return;
      for (const auto& [keyword, value] : keywords) ReplaceEachWith(text, keyword, value);
    };
    for (InstallItem& item : s.InstallItems) replace(item.TargetPath);
    for (ustring* field : {&s.OpenProgram, &s.OpenReadme, &s.ArpIcon}) replace(*field);
    for (RunProgramItem& item : s.RunProgramItems) replace(item.Command);
    for (TaskSchedulerItem& item : s.TaskSchedulerItems) replace(item.Text);
    for (LinkItem& link : s.Links)
      for (ustring* field : {&link.Target, &link.Location, &link.Arguments, &link.IconFile}) replace(*field);
    for (std::vector<ustring>* lines :
         {&s.UninstallRunLines, &s.KeptFiles, &s.ExtraUninstallFiles, &s.UninstallRegistryStatements, &s.RegistryLines})
      for (ustring& line : *lines) replace(line);
    if (stage == ProgramPathsStage::InstallFolder)
      for (ustring& line : s.ExtraUninstallFiles) MarkSystemFolderBitness(s, line);
  } catch (const SetupEnded&) {
    throw;
  } catch (const std::exception& error) {
    FailProgramPaths(ctx, error.what());
  }
}

}  // namespace qel

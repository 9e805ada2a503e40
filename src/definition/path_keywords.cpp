#include "definition/path_keywords.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>

#include "control/end_setup.h"
#include "control/fatal.h"
#include "control/install_log.h"
#include "control/registry_view.h"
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
constexpr int kDesignatedTempTries = 3000;

ustring Padded(int n, size_t width) {
  ustring text = ToText(n);
  return text.size() < width ? ustring(width - text.size(), u'0') + text : text;
}

using KeywordValue = std::function<std::optional<ustring>(size_t after)>;

// Every keyword begins with "<": only those places are compared.
size_t FindKeyword(const ustring& line, ustring_view keyword, size_t from = 0) {
  for (size_t at = line.find(u'<', from); at != ustring::npos; at = line.find(u'<', at + 1))
    if (StartsWithNoCase(ustring_view(line).substr(at), keyword)) return at;
  return ustring::npos;
}

// Replaces every occurrence of `keyword` (any case), left to right. `value`
// is given the position just after the keyword and may decline (nullopt: the
// occurrence stays). Inserted text is not searched again, so a value that
// itself holds the keyword cannot make the loop endless.
void ReplaceEach(ustring& line, ustring_view keyword, const KeywordValue& value) {
  for (size_t at = FindKeyword(line, keyword); at != ustring::npos; at = FindKeyword(line, keyword, at)) {
    std::optional<ustring> replacement = value(at + keyword.size());
    if (!replacement) {
      at += keyword.size();
      continue;
    }
    line.replace(at, keyword.size(), *replacement);
    at += replacement->size();
  }
}

void ReplaceEachWith(ustring& line, ustring_view keyword, const ustring& value) {
  ReplaceEach(line, keyword, [&](size_t) { return value; });
}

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
      return [this, folder, facts](size_t) -> std::optional<ustring> {
        if (!facts.inSettingsSection) s_.UsesSystemFolders = true;
        return folder;
      };
    };
    ReplaceEach(line, u"<WINDOWSFOLDER>", systemFolder(s_.WindowsFolder));
    ReplaceEach(line, u"<SYSTEMFOLDER>", systemFolder(s_.SystemFolder));
    ReplaceEachWith(line, u"<SETUPFOLDER>", s_.DefinitionRedirectFolder.empty() ? s_.SetupFolder
                                                                                 : s_.DefinitionRedirectFolder);
    ReplaceEachWith(line, u"<TEMPFOLDER>", s_.TempFolder);
    ReplaceEach(line, u"<TEMPFOLDERDESIGNATED>", [&](size_t) { return DesignatedTempFolder(); });
    ReplaceEachWith(line, u"<FUNCTION:DATE>", date_);
    ReplaceEachWith(line, u"<FUNCTION:DATESTD>", dateStd_);
    ReplaceEachWith(line, u"<FUNCTION:TIME>", time_);
    ReplaceEachWith(line, u"<FUNCTION:TIMESTD>", time_);
    ReplaceEachWith(line, u"<FUNCTION:TIMESTD2>", timeStd2_);
    ReplaceEachWith(line, u"<CURRENTUSER>", s_.ProcessUserAccount);
    ReplaceEachWith(line, u"<LOUSER>", s_.LoggedOnUser);
    ReplaceEach(line, u"<ROOTDRIVE>", [&](size_t after) {
      ustring drive = s_.WindowsFolder.substr(0, 1) + u":";
      return TrimRight(ustring_view(line).substr(after)).empty() ? drive + u"\\" : drive;
    });
  }

  // Shell folders, registry values and environment variables, left to
  // right. A registry value that names an environment variable is resolved
  // together with it; other resolved text is not searched again.
  void ReplaceLookups(ustring& line, LineFacts facts) {
    for (size_t at = line.find(u'<'); at != ustring::npos; at = line.find(u'<', at)) {
      ustring_view rest = ustring_view(line).substr(at);
      std::optional<Lookup> found;
      if (StartsWithNoCase(rest, u"<&H%"))
        found = EnvironmentKeyword(line, at, 4);
      else if (StartsWithNoCase(rest, u"<%"))
        found = EnvironmentKeyword(line, at, 2);
      else if (StartsWithNoCase(rest, u"<&H"))
        found = SpecialFolderKeyword(line, at, facts);
      else if (StartsWithNoCase(rest, u"<REGVAL:"))
        found = RegistryKeyword(line, at);
      if (!found) {
        ++at;
        continue;
      }
      line.replace(at, found->length, found->value);
      at += found->value.size();
    }
  }

  std::optional<Lookup> EnvironmentKeyword(const ustring& line, size_t at, size_t keyLength) {
    size_t close = line.find(u"%>", at + keyLength);
    if (close == ustring::npos) return std::nullopt;
    return Lookup{close + 2 - at, EnvironmentValue(line.substr(at + keyLength, close - at - keyLength))};
  }

  std::optional<Lookup> SpecialFolderKeyword(const ustring& line, size_t at, LineFacts facts) {
    size_t close = line.find(u'>', at + 3);
    if (close == ustring::npos) return std::nullopt;
    std::optional<int> csidl = ParseHex(Trim(ustring_view(line).substr(at + 3, close - at - 3)));
    return Lookup{close + 1 - at, csidl ? SpecialFolderValue(*csidl, facts) : ustring(kFolderNotFound)};
  }

  std::optional<Lookup> RegistryKeyword(const ustring& line, size_t at) {
    constexpr size_t kKeyLength = 8;  // "<REGVAL:"
    size_t close = line.find(u'>', at + kKeyLength);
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
    if (it == writable_.end()) it = writable_.emplace(key, TestWriteAccess(ctx_, folder, 0)).first;
    return it->second;
  }

  // The private temp folder, made on first use; nullopt (the keyword stays)
  // when it cannot be made.
  std::optional<ustring> DesignatedTempFolder() {
    if (!s_.CleanupFolderAtExit.empty()) return s_.CleanupFolderAtExit;
    if (designatedTried_) return std::nullopt;
    designatedTried_ = true;
    for (int n = 1; n <= kDesignatedTempTries; ++n) {
      ustring candidate = s_.TempFolder + u"\\QELTF1-" + ToText(n);
      if (ctx_.os.files.FolderExists(candidate)) continue;
      try {
        UniCreateFolder(ctx_, candidate);
      } catch (const FileError&) {
        // Judged below by whether the folder is there.
      }
      if (!ctx_.os.files.FolderExists(candidate)) return std::nullopt;
      s_.CleanupFolderAtExit = candidate;
      return candidate;
    }
    return std::nullopt;
  }

  SetupContext& ctx_;
  SetupState& s_;
  ustring date_, dateStd_, time_, timeStd2_;
  std::map<int, ustring> shellFolders_;
  std::map<ustring, bool> writable_;
  bool designatedTried_ = false;
};

[[noreturn]] void FailCorrectFolders(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.MessageText =
      u"Setup Error: An error occurred while working with the folders on your computer (correctfolders error).  "
      u"Error Code: " +
      ToText(ctx.os.system.LastError());
  if (s.IsSilent())
    WriteSilentError(ctx, kCorrectFoldersShort, u"");
  else
    ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  EndSetupWith(s, 4);
}

[[noreturn]] void FailProgramPaths(SetupContext& ctx, const char* what) {
  if (ctx.state.LogOpen) {
    WriteCriticalErrorBlock(ctx, long(ctx.os.system.LastError()), u"programpaths error: " + FromUtf8(what));
    CloseLog(ctx);
  }
  StopSetup(ctx,
            u"Setup error: An error occurred while working with the folders on your computer (programpaths error). "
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
  } catch (const std::exception&) {
    FailCorrectFolders(ctx);
  }
}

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
    for (ustring& line : s.UninstallRunLines) replace(line);
  } catch (const SetupEnded&) {
    throw;
  } catch (const std::exception& error) {
    FailProgramPaths(ctx, error.what());
  }
}

}  // namespace qel

#include "install/uninstall/uninstall_data.h"

#include <algorithm>

#include "core/log_writer.h"
#include "core/registry_view.h"
#include "core/switches.h"
#include "core/text_codec.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

constexpr char16_t kToolAddress[] = u"https://qelsetup.example.org";
constexpr char16_t kSetupVersion[] = QEL_SETUP_MAJOR_MINOR;
constexpr size_t kBoxWidth = 64;
constexpr uint32_t kHiddenReadOnly = 0x1 | 0x2;

ustring DisplayName(const SetupState& s) { return s.ProgramName + s.ProgramVersion; }

ustring WithoutBlanks(const ustring& text) {
  ustring out;
  for (char16_t c : text)
    if (c != u' ') out += c;
  return out;
}

ustring Flag(const char16_t* key, bool on) { return key + ustring(on ? u"1" : u"0"); }

// An administrator treated as a standard user who still installed below
// Program Files needs administrator rights to uninstall.
bool ProgramFilesOfTreatedAdmin(const SetupState& s) {
  return s.AdminTreatedAsNonAdmin && !s.BaseFolder.empty() &&
         EqualsNoCase(RemoveTrailingBackslash(s.BaseFolder), RemoveTrailingBackslash(s.ProgramFilesFolder));
}

bool IsWebAddress(const ustring& text) { return StartsWithNoCase(text, u"HTTP") || StartsWithNoCase(text, u"WWW"); }

void AddCommentBox(const SetupState& s, std::vector<ustring>& lines) {
  ustring stars(kBoxWidth, u'*');
  ustring forLine = u"*For " + DisplayName(s);
  forLine += ustring(forLine.size() < kBoxWidth - 1 ? kBoxWidth - 1 - forLine.size() : 1, u' ') + u"*";
  lines.insert(lines.end(), {stars, u"*UNINSTALL DEFINITION FILE                                     *", forLine,
                             u"*(Created with QEL Setup " + ustring(kSetupVersion) + u" - " + kToolAddress +
                                 u")               *",
                             stars, u""});
}

int SixtyFourBitMode(const SetupState& s) {
  if (!s.InstallAs64Bit || !s.Is64BitOs) return 0;
  return s.ProcessRegistryAs64Bit ? 1 : 2;
}

void AddProgramInfo(const SetupState& s, std::vector<ustring>& lines) {
  bool hasUninstaller = !s.UninstallerFileName.empty();
  lines.insert(lines.end(),
               {u"<PROGRAMINFO>", u"NAME:" + s.ProgramName, u"VERSION:" + WithoutBlanks(s.ProgramVersion),
                u"TYPE:" + s.DefinedInstallType, u"MANUALUNINSTALLSUPPORT:" + ustring(hasUninstaller ? u"YES" : u"NO"),
                Flag(u"REMPROGFOLDER:", s.InstallFolderCreatedBySetup),
                Flag(u"ADMINREQ:", s.IsAdmin || s.BypassAdminCheck || ProgramFilesOfTreatedAdmin(s)),
                u"USEDINSTALLMODE:" + ToText(s.UsedInstallMode), u"INSTALLED_UNDER_USER:" + s.ProcessUserAccount,
                u"LOGGEDON_USER_ACCOUNT:" + s.LoggedOnUser, u"64BITMODE:" + ToText(SixtyFourBitMode(s)),
                u"INSTALLEDPATH:" + s.InstallFolder, u"</PROGRAMINFO>"});
}

void AddMiscellaneous(const SetupState& s, std::vector<ustring>& lines) {
  lines.insert(lines.end(), {u"<MISCELLANEOUS>", u"LANGUAGE:" + ToText(s.LanguageSeries),
                             u"LANGUAGENAME:" + s.LanguageName});
  if (!s.UseLanguage.empty() && !EqualsNoCase(s.UseLanguage, u"AUTO") && EqualsNoCase(s.UseLanguage, s.LanguageName))
    lines.push_back(u"LANGUAGEFORCE:" + s.LanguageName);
  lines.push_back(u"PROCESSCLOSEMODE:" + ToText(s.ProcessCloseMode));
  lines.push_back(u"DISPLAYVERSION:" + ToText(s.DisplayVersion));
  if (!s.UninstDiag.empty()) lines.push_back(u"UNINSTDIAG:" + s.UninstDiag);
  if (s.OverwriteBackupFolderNumber > 0) lines.push_back(u"OVFOLDERNUM:" + ToText(s.OverwriteBackupFolderNumber));
  if (s.SystemBackupFolderNumber > 0) lines.push_back(u"SFBFOLDERNUM:" + ToText(s.SystemBackupFolderNumber));
  if (s.AutoKeepExtraFiles != 0) lines.push_back(u"AUTOKEEPEXTRAFILES:1");
  if (!s.OpenProgram.empty()) lines.push_back(u"MAINPROG:" + s.OpenProgram);
  lines.push_back(Flag(u"REQUIRESELEVATEDADMIN:", s.RequiresElevatedAdmin));
  lines.push_back(u"UNINSTALLSHELLREFRESH:" + ToText(s.UninstallShellRefresh));
  if (s.NoVirtualStoreProcess) lines.push_back(u"NOVIRTUALSTOREPROCESS:1");
  if (!s.OpenUrlUninstall.empty()) lines.push_back(u"OPENURLUNINSTALL:" + s.OpenUrlUninstall);
  lines.push_back(u"</MISCELLANEOUS>");
}

// The folders the uninstaller removes when empty, last made first. The
// program folder and the folders made with it have lines of their own.
std::vector<ustring> CreatedFoldersToRemove(const SetupState& s) {
  std::vector<ustring> folders;
  for (const ustring& folder : s.Journal.CreatedFolders()) {
    bool programFolder = EqualsNoCase(folder, s.InstallFolder) ||
                         std::any_of(s.ProgramParentFoldersCreated.begin(), s.ProgramParentFoldersCreated.end(),
                                     [&](const ustring& parent) { return EqualsNoCase(parent, folder); });
    if (!programFolder) folders.push_back(folder);
  }
  std::reverse(folders.begin(), folders.end());
  return folders;
}

void AddUninstallFiles(SetupContext& ctx, std::vector<ustring>& lines) {
  SetupState& s = ctx.state;
  lines.push_back(u"<UNINSTALLFILES>");
  std::vector<ustring> installed = s.Journal.InstalledFiles();
  for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
    // The kept test reads the path without the DLL marks.
    ustring path = it->substr(0, it->find(u'<'));
    if (!IsKeptFile(ctx, path)) lines.push_back(*it);
  }
  bool patch = s.DefinedInstallType == u"Patch";
  if (!s.UninstallerTargetPath.empty() && !patch) lines.push_back(s.UninstallerTargetPath);
  for (const ustring& extra : s.ExtraUninstallFiles)
    if (!IsKeptFile(ctx, extra)) lines.push_back(extra);
  if (HasSwitch(s, u"/SHOWLOG") || s.KeepLogFile)
    lines.push_back(s.InstallFolder + (patch ? u"\\QELLastInstallLog-Patch.txt" : u"\\QELLastInstallLog.txt"));
  std::vector<ustring> folders = CreatedFoldersToRemove(s);
  if (!folders.empty()) {
    lines.push_back(u"--SETUPCREATEDFOLDERSFLAG--");
    lines.insert(lines.end(), folders.begin(), folders.end());
  }
  lines.push_back(u"</UNINSTALLFILES>");
}

// Writes `bytes` as the uninstall definition file: first as a file of its
// own beside it, which then takes its place in one step, so that a reader
// (the uninstaller, a later installation) never meets half a file.
bool WriteWhole(SetupContext& ctx, const ustring& path, const Bytes& bytes) {
  FileSystem& files = ctx.os.files;
  const ustring fresh = path + u".new";
  // What an interrupted earlier write left.
  if (files.FileExists(fresh)) {
    files.SetAttributes(fresh, 0);
    files.DeleteFile(fresh);
  }
  if (!files.WriteFile(fresh, bytes)) {
    files.DeleteFile(fresh);
    return false;
  }
  // A file left read-only by an earlier installation of this product is
  // replaced like any other.
  if (files.FileExists(path)) files.SetAttributes(path, 0);
  if (!files.ReplaceFile(fresh, path)) {
    files.DeleteFile(fresh);
    return false;
  }
  files.SetAttributes(path, kHiddenReadOnly);
  return true;
}

ustring Hexadecimal(const std::array<uint8_t, 32>& digest) {
  static const char16_t digits[] = u"0123456789abcdef";
  ustring text;
  for (uint8_t b : digest) text += {digits[b >> 4], digits[b & 15]};
  return text;
}

}  // namespace

bool GetUninstallFilePath(SetupContext& ctx) {
  SetupState& s = ctx.state;
  for (int n = 0; n <= kMaxUninstallFileNumber; ++n) {
    ustring path = s.InstallFolder + u"\\QELun" + (n == 0 ? ustring() : ToText(n)) + u".dat";
    if (ctx.os.files.FileExists(path)) continue;
    s.UninstallFilePath = path;
    s.UninstallFileNumber = n;
    WriteLogLine(ctx, u" - Uninstall file path: " + path);
    return true;
  }
  s.UninstallFilePath.clear();
  WriteLogLine(ctx, u" - ERROR: Every uninstall file name from QELun.dat to QELun999.dat is taken in " +
                        s.InstallFolder + u" - no uninstall data can be written");
  return false;
}

ustring UninstallEntryKey(const SetupState& s) { return kInstalledProgramsKey + (u"\\" + DisplayName(s)); }

ustring UninstallCommand(const SetupState& s) {
  return u"\"" + s.UninstallerTargetPath + u"\" \"" + s.UninstallFilePath + u"\"";
}

void PutUninstallInfo(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.UninstallerFileName.empty() || s.UninstallFilePath.empty()) return;
  Registry& registry = ctx.os.registry;
  const RootKey root = s.ScopeRootKey;
  const RegistryView view = CurrentRegistryView(s);
  const ustring key = UninstallEntryKey(s);
  registry.CreateKey(root, key, view);
  bool lastWritten = false;
  auto text = [&](const char16_t* name, const ustring& value) {
    RegistryValue v = RegistryValue::String(value);
    // A value naming an environment variable is expanded when read.
    if (std::count(value.begin(), value.end(), u'%') >= 2) v.type = RegistryValue::Type::ExpandString;
    lastWritten = registry.SetValue(root, key, name, v, view);
  };
  auto number = [&](const char16_t* name, uint32_t value) {
    lastWritten = registry.SetValue(root, key, name, RegistryValue::Dword(value), view);
  };
  text(u"DisplayName", DisplayName(s));
  if (s.DefinedInstallType != u"Patch") text(u"DisplayVersion", WithoutBlanks(s.ProgramVersion));
  text(u"UninstallString", UninstallCommand(s));
  text(u"QuietUninstallString", UninstallCommand(s) + u" /AUTO");
  if (!s.ArpIcon.empty()) text(u"DisplayIcon", s.ArpIcon);
  if (!s.Publisher.empty()) text(u"Publisher", s.Publisher);
  if (IsWebAddress(s.PublisherUrl)) text(u"URLInfoAbout", s.PublisherUrl);
  ustring help = s.SupportUrl.empty() ? s.PublisherUrl : s.SupportUrl;
  if (IsWebAddress(help)) text(u"HelpLink", help);
  number(u"NoModify", 1);
  number(u"NoRepair", 1);
  int64_t kilobytes = 0;
  for (const Change& change : s.Journal.Changes())
    if (change.kind == ChangeKind::InstalledFile || change.kind == ChangeKind::ReplacedFile)
      kilobytes += (std::max<int64_t>(FileLenU(ctx, change.path), 0) + 512) / 1024;
  if (kilobytes > 0) number(u"EstimatedSize", uint32_t(std::min<int64_t>(kilobytes, UINT32_MAX)));
  text(u"InstallLocation", s.InstallFolder + u"\\");
  number(u"QELSetupInstallMode", uint32_t(s.UsedInstallMode));
  text(u"QELSetupInstallUser", s.ProcessUserAccount);
  text(u"QELSetupInstallLOUser", s.LoggedOnUser);
  if (!lastWritten) {
    WriteLogLine(ctx, u" - ERROR: The installed-programs entry " + key + u" could not be written completely");
    return;
  }
  ustring rootName = root == RootKey::CurrentUser ? u"HKEY_CURRENT_USER\\" : u"HKEY_LOCAL_MACHINE\\";
  // The entry's view, named where Windows has two.
  ustring viewMark = !s.Is64BitOs ? u"" : view == RegistryView::Bits64 ? u"[64BIT]" : u"[32BIT]";
  s.UninstallRegistryStatements.push_back(u"DELETEKEY:" + viewMark + rootName + key);
}

std::vector<ustring> UninstallFileLines(SetupContext& ctx) {
  SetupState& s = ctx.state;
  std::vector<ustring> lines;
  AddCommentBox(s, lines);
  if (!s.UninstallerFileName.empty()) {
    lines.push_back(u"CORRESPONDING_UNINSTALLER_FILENAME:" + s.UninstallerFileName);
    lines.push_back(u"CORRESPONDING_UNINSTALLER_FULLPATH:" + s.UninstallerTargetPath);
  }
  lines.push_back(u"");
  AddProgramInfo(s, lines);
  AddMiscellaneous(s, lines);
  AddUninstallFiles(ctx, lines);
  lines.push_back(u"<REGISTRY>");
  lines.insert(lines.end(), s.UninstallRegistryStatements.begin(), s.UninstallRegistryStatements.end());
  lines.push_back(u"</REGISTRY>");
  if (!s.UninstallRunLines.empty()) {
    lines.push_back(u"<RUNPROGRAMS>");
    lines.insert(lines.end(), s.UninstallRunLines.begin(), s.UninstallRunLines.end());
    lines.push_back(u"</RUNPROGRAMS>");
  }
  if (!s.ProgramParentFoldersCreated.empty()) {
    lines.push_back(u"<REMOVEPROGRAMFOLDERS>");
    lines.insert(lines.end(), s.ProgramParentFoldersCreated.begin(), s.ProgramParentFoldersCreated.end());
    lines.push_back(u"</REMOVEPROGRAMFOLDERS>");
  }
  lines.push_back(u"*****END OF UNINSTALL DEFINITION FILE FOR " + DisplayName(s) + u"*****");
  return lines;
}

void WriteUninstallInfoFile(SetupContext& ctx) {
  SetupState& s = ctx.state;
  Bytes bytes;
  if (!s.UninstallFilePath.empty()) bytes = EncodeLines(ctx.os.system, UninstallFileLines(ctx), s.DefaultTextCodePage);
  if (!s.UninstallFilePath.empty() && WriteWhole(ctx, s.UninstallFilePath, bytes)) {
    StoreUninstallFileHash(ctx, bytes);
    return;
  }
  // The entry must not vouch for a file that is not there.
  StoreUninstallFileHash(ctx, {});
  constexpr char16_t kFailed[] =
      u"Error Creating the Uninstall Information file!  This program may not be able to be uninstalled!";
  WriteLogLine(ctx, u" - " + ustring(kFailed));
  s.PendingNotices.push_back(kFailed);
}

ustring UninstallFileHash(SetupContext& ctx, const std::vector<uint8_t>& bytes) {
  std::optional<std::array<uint8_t, 32>> digest = ctx.os.system.Sha256(bytes);
  return digest ? Hexadecimal(*digest) : ustring();
}

void StoreUninstallFileHash(SetupContext& ctx, const std::vector<uint8_t>& bytes) {
  SetupState& s = ctx.state;
  if (s.UninstallerFileName.empty()) return;  // no entry
  Registry& registry = ctx.os.registry;
  const ustring key = UninstallEntryKey(s);
  const RegistryView view = CurrentRegistryView(s);
  if (!registry.KeyExists(s.ScopeRootKey, key, view)) return;
  ustring hash = bytes.empty() ? ustring() : UninstallFileHash(ctx, bytes);
  if (!hash.empty() && registry.SetValue(s.ScopeRootKey, key, kUninstallFileHashValue, RegistryValue::String(hash), view)) {
    WriteLogLine(ctx, u" - Uninstall file checksum (SHA-256) " + hash + u" stored in the installed-programs entry");
    return;
  }
  registry.DeleteValue(s.ScopeRootKey, key, kUninstallFileHashValue, view);
  if (!bytes.empty())
    WriteLogLine(ctx, u" - WARNING: The checksum of the uninstall file could not be stored in the installed-programs "
                      u"entry (error " + ToText(int64_t(ctx.os.system.LastError())) + u")");
}

bool IsKeptFile(SetupContext& ctx, const ustring& path) {
  const SetupState& s = ctx.state;
  ustring trimmed = Trim(path);
  bool kept = std::any_of(s.KeptFiles.begin(), s.KeptFiles.end(),
                          [&](const ustring& keep) { return EqualsNoCase(Trim(keep), trimmed); });
  if (kept)
    WriteLogLine(ctx, u" - WARNING: The following file was specified by the creator of this installer to NOT be "
                      u"uninstalled and will not be added to be uninstalled: " + path);
  return kept;
}

void WarnOfKeptFiles(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  if (s.KeptFiles.empty()) return;
  WriteLogLine(ctx, u" - WARNING: The following files listed below were specified by the creator of this installer "
                    u"to NOT be uninstalled and will not be added to be uninstalled:");
  for (const ustring& kept : s.KeptFiles) WriteLogLine(ctx, u" - NOUNINSTALL: " + kept);
  WriteLogEmptyLine(ctx);
}

}  // namespace qel

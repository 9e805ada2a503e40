/*
 * Builds and writes what the uninstaller later reads: a line-based definition file assembled from
 * SetupState and the change journal, and the installed-programs registry entry that points at that
 * file. GetUninstallFilePath must set UninstallFilePath first; when it is empty, no file and no
 * entry are made. WriteUninstallInfoFile then journals the entry's removal line, writes the file
 * through a side file that is swapped into place, and keeps the file's SHA-256 in
 * UninstallFileChecksum. PutUninstallInfo, called after it, stores that checksum in the entry or
 * deletes a leftover one. IsKeptFile drops the author's kept files from the file list and logs
 * each drop.
 */
#include "install/uninstall/uninstall_data.h"

#include <algorithm>

#include "core/log_writer.h"
#include "core/registry_view.h"
#include "core/switches.h"
#include "core/text_codec.h"
#include "install/files/path_queries.h"
#include "install/registry/registry_statements.h"
#include "security/account_rights.h"
#include "security/permissions_step.h"
#include "install/tasks/scheduled_tasks.h"
#include "install/tasks/task_items.h"

namespace qel {

namespace {

constexpr char16_t kToolAddress[] = u"https://qelsetup.example.org";
constexpr char16_t kSetupVersion[] = QEL_SETUP_MAJOR_MINOR;
constexpr size_t kBoxWidth = 64;
constexpr uint32_t kHiddenReadOnly = 0x1 | 0x2;

// Name and version are joined with no separator; the result names the registry key and the file's
// header and footer.
ustring DisplayName(const SetupState& s) { return s.ProgramName + s.ProgramVersion; }

// Removes spaces only: "1.2 beta" becomes "1.2beta".
ustring WithoutBlanks(const ustring& text) {
  ustring out;
  for (char16_t c : text)
    if (c != u' ') out += c;
  return out;
}

bool IsPatch(const SetupState& s) { return s.DefinedInstallType == u"Patch"; }

// A patch's entry names the program it updates; later searches for that
// program pass over it by the " - Update: " in its name.
ustring EntryDisplayName(const SetupState& s) {
  // For a patch that found its program: "<found text> - Update: <name+version>".
  if (IsPatch(s) && !s.FoundVersionText.empty()) return s.FoundVersionText + u" - Update: " + DisplayName(s);
  return DisplayName(s);
}

// Flag(u"ADMINREQ:", true) gives "ADMINREQ:1".
ustring Flag(const char16_t* key, bool on) { return key + ustring(on ? u"1" : u"0"); }

// An administrator treated as a standard user who still installed below
// Program Files needs administrator rights to uninstall.
bool ProgramFilesOfTreatedAdmin(const SetupState& s) {
  // Both folders are compared case-insensitively with trailing backslashes removed, so "C:\Program
  // Files\" matches "C:\Program Files".
  return s.AdminTreatedAsNonAdmin && !s.BaseFolder.empty() &&
         EqualsNoCase(RemoveTrailingBackslash(s.BaseFolder), RemoveTrailingBackslash(s.ProgramFilesFolder));
}

// A case-insensitive prefix test only: text starting with "http" or "www" passes, anything else
// does not.
bool IsWebAddress(const ustring& text) { return StartsWithNoCase(text, u"HTTP") || StartsWithNoCase(text, u"WWW"); }

void AddCommentBox(const SetupState& s, std::vector<ustring>& lines) {
  ustring stars(kBoxWidth, u'*');
  ustring forLine = u"*For " + DisplayName(s);
  // Pads so the closing star falls in column 64, like the star rows: "*For App1.0" has 11
  // characters, so 52 spaces and "*" make 64. A line of 63 characters or more gets a single space
  // and runs longer.
  forLine += ustring(forLine.size() < kBoxWidth - 1 ? kBoxWidth - 1 - forLine.size() : 1, u' ') + u"*";
  lines.insert(lines.end(), {stars, u"*UNINSTALL DEFINITION FILE                                     *", forLine,
                             u"*(Created with QEL Setup " + ustring(kSetupVersion) + u" - " + kToolAddress +
                                 u")               *",
                             stars, u""});
}

// 0 unless both the install and the OS are 64-bit; otherwise 1 when the registry is processed in
// the 64-bit view, and 2 when it is not.
int SixtyFourBitMode(const SetupState& s) {
  if (!s.InstallAs64Bit || !s.Is64BitOs) return 0;
  return s.ProcessRegistryAs64Bit ? 1 : 2;
}

// An upgrade into the folder of the version it replaced owns that folder now.
bool UpgradedInSameFolder(const SetupState& s) {
  // The run's InstallType and the definition's DefinedInstallType are checked separately: the run
  // is a patch while the definition does not declare one, and the found version's folder is the
  // install folder.
  return s.InstallType == u"Patch" && s.DefinedInstallType != u"Patch" && !s.FoundVersionFolder.empty() &&
         EqualsNoCase(RemoveTrailingBackslash(s.FoundVersionFolder), RemoveTrailingBackslash(s.InstallFolder));
}

void AddProgramInfo(const SetupState& s, std::vector<ustring>& lines) {
  bool hasUninstaller = !s.UninstallerFileName.empty();
  lines.insert(lines.end(),
               {u"<PROGRAMINFO>", u"NAME:" + s.ProgramName, u"VERSION:" + WithoutBlanks(s.ProgramVersion),
                u"TYPE:" + s.DefinedInstallType, u"MANUALUNINSTALLSUPPORT:" + ustring(hasUninstaller ? u"YES" : u"NO"),
                Flag(u"REMPROGFOLDER:", s.InstallFolderCreatedBySetup || UpgradedInSameFolder(s))});
  // Only in the same-folder upgrade case, which also forces REMPROGFOLDER to 1 above.
  if (UpgradedInSameFolder(s)) lines.push_back(u"OLDREMOVEDSAMEFOLDER:1");
  // ADMINREQ is 1 for an administrator, for a bypassed admin check, or for a treated-as-standard
  // admin who installed under Program Files.
  lines.insert(lines.end(),
               {Flag(u"ADMINREQ:", s.IsAdmin || s.BypassAdminCheck || ProgramFilesOfTreatedAdmin(s)),
                u"USEDINSTALLMODE:" + ToText(s.UsedInstallMode), u"INSTALLED_UNDER_USER:" + s.ProcessUserAccount,
                u"LOGGEDON_USER_ACCOUNT:" + s.LoggedOnUser, u"64BITMODE:" + ToText(SixtyFourBitMode(s))});
  if (!s.OfficeFirstRunAdded.empty()) lines.push_back(u"ACCESSOFFICEFIRSTRUNADDED:" + s.OfficeFirstRunAdded);
  lines.insert(lines.end(), {u"INSTALLEDPATH:" + s.InstallFolder, u"</PROGRAMINFO>"});
}

// Each block is a blank line, the header with its kind, the key lines, and the closing marker.
void AddTaskBlock(std::vector<ustring>& lines, const ustring& kind, const std::vector<ustring>& keyLines) {
  lines.insert(lines.end(), {u"", u"TASKSCHEDULERITEM:" + kind});
  lines.insert(lines.end(), keyLines.begin(), keyLines.end());
  lines.push_back(u"/TASKSCHEDULERITEM");
}

// What the uninstaller does with tasks: the author's items for it, then a
// deletion for every task this installation created. Windows before Vista
// has no Task Scheduler 2.0.
void AddTaskItems(const SetupState& s, std::vector<ustring>& lines) {
  // Older systems get neither the author's items nor the deletions of created tasks.
  if (s.OsMajor < 6) return;
  for (const TaskSchedulerItem& item : s.TaskSchedulerItems) {
    TaskItemKind kind = KindOf(item);
    // Only the three uninstall kinds are carried over, with the item's kind upper-cased as the
    // block header.
    if (kind == TaskItemKind::UninstallCreate || kind == TaskItemKind::UninstallDelete ||
        kind == TaskItemKind::UninstallRun)
      AddTaskBlock(lines, ToUpper(item.Kind), TaskLinesForFile(item.Text));
  }
  for (const Change& task : s.Journal.CreatedTasks()) {
    auto [folder, name] = SplitTaskPath(task.path);
    // A journaled task number of 1 is written as NON-ADMIN; any other number is written as ADMIN.
    AddTaskBlock(lines, u"UNINSTALLDELETE",
                 {u"NADoWhere:" + ustring(task.number == 1 ? u"NON-ADMIN" : u"ADMIN"), u"TaskName:" + name,
                  u"TaskFolder:" + folder});
  }
}

void AddMiscellaneous(const SetupState& s, std::vector<ustring>& lines) {
  lines.insert(lines.end(), {u"<MISCELLANEOUS>", u"LANGUAGE:" + ToText(s.LanguageSeries),
                             u"LANGUAGENAME:" + s.LanguageName});
  // LANGUAGEFORCE is written only when a language other than AUTO was asked for and it is the one
  // in use.
  if (!s.UseLanguage.empty() && !EqualsNoCase(s.UseLanguage, u"AUTO") && EqualsNoCase(s.UseLanguage, s.LanguageName))
    lines.push_back(u"LANGUAGEFORCE:" + s.LanguageName);
  lines.push_back(u"PROCESSCLOSEMODE:" + ToText(s.ProcessCloseMode));
  lines.push_back(u"DISPLAYVERSION:" + ToText(s.DisplayVersion));
  if (!s.UninstDiag.empty()) lines.push_back(u"UNINSTDIAG:" + s.UninstDiag);
  // Backup folder numbers are written only when positive, so 0 means no line.
  if (s.OverwriteBackupFolderNumber > 0) lines.push_back(u"OVFOLDERNUM:" + ToText(s.OverwriteBackupFolderNumber));
  if (s.SystemBackupFolderNumber > 0) lines.push_back(u"SFBFOLDERNUM:" + ToText(s.SystemBackupFolderNumber));
  // Only a patch that found the earlier uninstall file records where it added itself.
  if (IsPatch(s) && !s.FoundUninstallFilePath.empty())
    lines.push_back(u"ADDEDAUTORUNUNINSTALLTO:" + s.FoundUninstallFilePath);
  if (s.AutoKeepExtraFiles != 0) lines.push_back(u"AUTOKEEPEXTRAFILES:1");
  if (!s.OpenProgram.empty()) lines.push_back(u"MAINPROG:" + s.OpenProgram);
  lines.push_back(Flag(u"REQUIRESELEVATEDADMIN:", s.RequiresElevatedAdmin));
  lines.push_back(u"UNINSTALLSHELLREFRESH:" + ToText(s.UninstallShellRefresh));
  if (s.NoVirtualStoreProcess) lines.push_back(u"NOVIRTUALSTOREPROCESS:1");
  if (!s.OpenUrlUninstall.empty()) lines.push_back(u"OPENURLUNINSTALL:" + s.OpenUrlUninstall);
  // Rights and permission lines come before the task blocks, inside the MISCELLANEOUS section.
  std::vector<ustring> rights = RightUninstallLines(s), permissions = AclUninstallLines(s);
  lines.insert(lines.end(), rights.begin(), rights.end());
  lines.insert(lines.end(), permissions.begin(), permissions.end());
  AddTaskItems(s, lines);
  lines.push_back(u"</MISCELLANEOUS>");
}

// The folders the uninstaller removes when empty, last made first. The
// program folder and the folders made with it have lines of their own.
std::vector<ustring> CreatedFoldersToRemove(const SetupState& s) {
  std::vector<ustring> folders;
  // A folder is skipped when it equals the install folder or any created parent of it, compared
  // case-insensitively; those go to REMOVEPROGRAMFOLDERS instead.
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
  // Links from the journal are appended after the author's extra files and are filtered the same
  // way.
  std::vector<ustring> installed = s.Journal.InstalledFiles();
  std::vector<ustring> extras = s.ExtraUninstallFiles, links = s.Journal.Links();
  extras.insert(extras.end(), links.begin(), links.end());
  // Installed files are walked newest first.
  for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
    // The kept test reads the path without the DLL marks.
    ustring path = it->substr(0, it->find(u'<'));
    // A path without "<" is used whole, since find returns npos; the line written keeps its marks
    // either way.
    if (!IsKeptFile(ctx, path)) lines.push_back(*it);
  }
  bool patch = IsPatch(s);
  // A patch does not list the uninstaller, since the program it updates has its own.
  if (!s.UninstallerTargetPath.empty() && !patch) lines.push_back(s.UninstallerTargetPath);
  for (const ustring& extra : extras)
    if (!IsKeptFile(ctx, extra)) lines.push_back(extra);
  if (HasSwitch(s, u"/SHOWLOG") || s.KeepLogFile)
    lines.push_back(s.InstallFolder + (patch ? u"\\QELLastInstallLog-Patch.txt" : u"\\QELLastInstallLog.txt"));
  std::vector<ustring> folders = CreatedFoldersToRemove(s);
  if (!folders.empty()) {
    // The marker line is written only when at least one folder follows it.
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
    // Attributes are cleared first so that a read-only leftover can be deleted.
    files.SetAttributes(fresh, 0);
    files.DeleteFile(fresh);
  }
  // A failed write removes the partial side file and leaves any existing file at path as it was.
  if (!files.WriteFile(fresh, bytes)) {
    files.DeleteFile(fresh);
    return false;
  }
  // A file left read-only by an earlier installation of this product is
  // replaced like any other.
  if (files.FileExists(path)) files.SetAttributes(path, 0);
  // When the swap fails, the side file is removed; the file at path keeps its old bytes.
  if (!files.ReplaceFile(fresh, path)) {
    files.DeleteFile(fresh);
    return false;
  }
  // The file is hidden and made read-only only after it holds the new bytes; the attribute call's
  // result does not affect the true returned.
  files.SetAttributes(path, kHiddenReadOnly);
  return true;
}

ustring Hexadecimal(const std::array<uint8_t, 32>& digest) {
  static const char16_t digits[] = u"0123456789abcdef";
  ustring text;
  // Each byte becomes two lower-case digits, high half first: 0xA7 gives "a7", so 32 bytes give 64
  // characters.
  for (uint8_t b : digest) text += {digits[b >> 4], digits[b & 15]};
  return text;
}

}  // namespace

bool GetUninstallFilePath(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // n = 0 gives "QELun.dat" and n = 3 gives "QELun3.dat"; the first name not present on disk wins.
  // It is only checked here, not reserved.
  for (int n = 0; n <= kMaxUninstallFileNumber; ++n) {
    ustring path = s.InstallFolder + u"\\QELun" + (n == 0 ? ustring() : ToText(n)) + u".dat";
    if (ctx.os.files.FileExists(path)) continue;
    s.UninstallFilePath = path;
    s.UninstallFileNumber = n;
    WriteLogLine(ctx, u" - Uninstall file path: " + path);
    return true;
  }
  // With the path cleared, MakesEntry is false and WriteUninstallInfoFile reports its failure, so
  // neither file nor entry is made.
  s.UninstallFilePath.clear();
  WriteLogLine(ctx, u" - ERROR: Every uninstall file name from QELun.dat to QELun999.dat is taken in " +
                        s.InstallFolder + u" - no uninstall data can be written");
  return false;
}

ustring UninstallEntryKey(const SetupState& s) { return kInstalledProgramsKey + (u"\\" + DisplayName(s)); }

ustring UninstallCommand(const SetupState& s) {
  // Gives "<uninstaller path>" "<definition file path>", each in double quotes, so spaces in
  // either path survive.
  return u"\"" + s.UninstallerTargetPath + u"\" \"" + s.UninstallFilePath + u"\"";
}

namespace {

// An entry needs both an uninstaller to run and a definition file to hand it.
bool MakesEntry(const SetupState& s) { return !s.UninstallerFileName.empty() && !s.UninstallFilePath.empty(); }

ustring EntryRootName(const SetupState& s) {
  // Only CurrentUser maps to HKCU; any other root is written as HKLM.
  return s.ScopeRootKey == RootKey::CurrentUser ? u"HKEY_CURRENT_USER\\" : u"HKEY_LOCAL_MACHINE\\";
}

// The entry's view, named where Windows has two.
ustring EntryViewMark(const SetupState& s) {
  // On a 32-bit OS the prefix is empty.
  if (!s.Is64BitOs) return u"";
  return ViewMarker(CurrentRegistryView(s));
}

// Writes one value of the entry, journaled first with what it replaces (a
// reinstallation of the same version finds the entry there): a failed run
// puts the earlier value back. These undo lines are the reversal's only; the
// uninstaller removes the whole entry.
bool WriteEntryValue(SetupContext& ctx, const ustring& key, const char16_t* name, const RegistryValue& value) {
  SetupState& s = ctx.state;
  Registry& registry = ctx.os.registry;
  const RegistryView view = CurrentRegistryView(s);
  std::optional<RegistryValue> before = registry.QueryValue(s.ScopeRootKey, key, name, view);
  ustring target = EntryViewMark(s) + EntryRootName(s) + key + u"<VALUE>" + name;
  Change undo{ChangeKind::RegistryUndo, u""};
  // An existing value is restored with SETKEYVALUE and its old data; a new value is removed again
  // with DELETEVALUE.
  undo.text = before ? u"SETKEYVALUE:" + target + u"<TO>" + UndoData(*before) : u"DELETEVALUE:" + target;
  undo.is64Bit = view == RegistryView::Bits64;
  undo.forUninstall = false;
  // An undo that restores an earlier value is recorded as Durable; one for a new value is recorded
  // as Batched.
  size_t record = s.Journal.Record(std::move(undo), before ? Durability::Durable : Durability::Batched);
  if (registry.SetValue(s.ScopeRootKey, key, name, value, view)) return true;
  // A value that was never written gets no undo line.
  s.Journal.RecordAbandoned(record);
  return false;
}

// Journals the line that removes the entry, before the uninstall data that
// holds it is written and before the entry is made.
void RecordUninstallEntry(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Without an entry there is nothing to remove.
  if (!MakesEntry(s)) return;
  Change entry{ChangeKind::RegistryUndo, u""};
  // DELETEKEY removes the whole key. It is recorded before UninstallFileLines runs, so the
  // REGISTRY section's journaled undo lines can include it.
  entry.text = u"DELETEKEY:" + EntryViewMark(s) + EntryRootName(s) + UninstallEntryKey(s);
  entry.is64Bit = CurrentRegistryView(s) == RegistryView::Bits64;
  s.Journal.Record(std::move(entry));
}

}  // namespace

void PutUninstallInfo(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Same condition as RecordUninstallEntry, so an entry is only made when its removal line was
  // journaled.
  if (!MakesEntry(s)) return;
  const RootKey root = s.ScopeRootKey;
  const RegistryView view = CurrentRegistryView(s);
  const ustring key = UninstallEntryKey(s);
  ctx.os.registry.CreateKey(root, key, view);
  bool allWritten = true;
  auto text = [&](const char16_t* name, const ustring& value) {
    RegistryValue v = RegistryValue::String(value);
    // A value naming an environment variable is expanded when read.
    if (std::count(value.begin(), value.end(), u'%') >= 2) v.type = RegistryValue::Type::ExpandString;
    // The write is evaluated before allWritten, so every value is still attempted after an earlier
    // failure.
    allWritten = WriteEntryValue(ctx, key, name, v) && allWritten;
  };
  auto number = [&](const char16_t* name, uint32_t value) {
    allWritten = WriteEntryValue(ctx, key, name, RegistryValue::Dword(value)) && allWritten;
  };
  text(u"DisplayName", EntryDisplayName(s));
  // A patch's entry carries no DisplayVersion of its own.
  if (!IsPatch(s)) text(u"DisplayVersion", WithoutBlanks(s.ProgramVersion));
  text(u"UninstallString", UninstallCommand(s));
  text(u"QuietUninstallString", UninstallCommand(s) + u" /AUTO");
  if (!s.ArpIcon.empty()) text(u"DisplayIcon", s.ArpIcon);
  if (!s.Publisher.empty()) text(u"Publisher", s.Publisher);
  // URLInfoAbout only for a web-looking address; HelpLink uses the support address, or the
  // publisher's when there is none.
  if (IsWebAddress(s.PublisherUrl)) text(u"URLInfoAbout", s.PublisherUrl);
  ustring help = s.SupportUrl.empty() ? s.PublisherUrl : s.SupportUrl;
  if (IsWebAddress(help)) text(u"HelpLink", help);
  number(u"NoModify", 1);
  number(u"NoRepair", 1);
  int64_t kilobytes = 0;
  // Each installed or replaced file is rounded to whole kilobytes on its own, so 1536 bytes give
  // (1536 + 512) / 1024 = 2. A negative length counts as 0, and the total is capped at UINT32_MAX.
  for (const Change& change : s.Journal.Effective())
    if (change.kind == ChangeKind::InstalledFile || change.kind == ChangeKind::ReplacedFile)
      kilobytes += (std::max<int64_t>(FileLenU(ctx, change.path), 0) + 512) / 1024;
  if (kilobytes > 0) number(u"EstimatedSize", uint32_t(std::min<int64_t>(kilobytes, UINT32_MAX)));
  // InstallLocation always ends with a backslash.
  text(u"InstallLocation", s.InstallFolder + u"\\");
  number(u"QELSetupInstallMode", uint32_t(s.UsedInstallMode));
  text(u"QELSetupInstallUser", s.ProcessUserAccount);
  text(u"QELSetupInstallLOUser", s.LoggedOnUser);
  // The uninstall data file was written first: the entry vouches for it.
  if (!s.UninstallFileChecksum.empty()) {
    text(kUninstallFileHashValue, s.UninstallFileChecksum);
    WriteLogLine(ctx, u" - Uninstall file checksum (SHA-256) " + s.UninstallFileChecksum +
                          u" stored in the installed-programs entry");
  } else if (ctx.os.registry.ValueExists(root, key, kUninstallFileHashValue, view)) {
    // An earlier entry's checksum must not vouch for a file that is not there.
    ctx.os.registry.DeleteValue(root, key, kUninstallFileHashValue, view);
  }
  // One log line covers every value that failed.
  if (!allWritten)
    WriteLogLine(ctx, u" - ERROR: The installed-programs entry " + key + u" could not be written completely");
}

std::vector<ustring> UninstallFileLines(SetupContext& ctx) {
  SetupState& s = ctx.state;
  std::vector<ustring> lines;
  AddCommentBox(s, lines);
  // The uninstaller's name and full path are written only when there is an uninstaller.
  if (!s.UninstallerFileName.empty()) {
    lines.push_back(u"CORRESPONDING_UNINSTALLER_FILENAME:" + s.UninstallerFileName);
    lines.push_back(u"CORRESPONDING_UNINSTALLER_FULLPATH:" + s.UninstallerTargetPath);
  }
  lines.push_back(u"");
  AddProgramInfo(s, lines);
  AddMiscellaneous(s, lines);
  AddUninstallFiles(ctx, lines);
  lines.push_back(u"<REGISTRY>");
  // The author's own statements come first, then the journal's undo lines.
  lines.insert(lines.end(), s.UninstallRegistryStatements.begin(), s.UninstallRegistryStatements.end());
  std::vector<ustring> undo = s.Journal.RegistryUndoLines();
  lines.insert(lines.end(), undo.begin(), undo.end());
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
  // Cleared first, so a failed write leaves no checksum and PutUninstallInfo deletes any earlier
  // entry's value.
  s.UninstallFileChecksum.clear();
  // Journaled before the lines are built, so the removal line can be part of the file itself.
  RecordUninstallEntry(ctx);
  Bytes bytes;
  if (!s.UninstallFilePath.empty()) {
    bytes = EncodeLines(ctx.os.system, UninstallFileLines(ctx), s.DefaultTextCodePage);
    // The journal records the file before the write, so it is recorded even when the write then
    // fails.
    s.Journal.Record({ChangeKind::UninstallData, s.UninstallFilePath});
  }
  if (!s.UninstallFilePath.empty() && WriteWhole(ctx, s.UninstallFilePath, bytes)) {
    s.UninstallFileChecksum = UninstallFileHash(ctx, bytes);
    // The warning is only logged when an entry will be made to hold the checksum.
    if (s.UninstallFileChecksum.empty() && !s.UninstallerFileName.empty())
      WriteLogLine(ctx, u" - WARNING: The checksum of the uninstall file could not be made (error " +
                            ToText(int64_t(ctx.os.system.LastError())) + u")");
    return;
  }
  // Reached with no path or a failed write: the failure is logged and queued as a notice, and
  // nothing else stops the installation.
  constexpr char16_t kFailed[] =
      u"Error Creating the Uninstall Information file!  This program may not be able to be uninstalled!";
  WriteLogLine(ctx, u" - " + ustring(kFailed));
  s.PendingNotices.push_back(kFailed);
}

ustring UninstallFileHash(SetupContext& ctx, const std::vector<uint8_t>& bytes) {
  std::optional<std::array<uint8_t, 32>> digest = ctx.os.system.Sha256(bytes);
  // An empty string when the hash cannot be made; PutUninstallInfo then writes no checksum value.
  return digest ? Hexadecimal(*digest) : ustring();
}

bool IsKeptFile(SetupContext& ctx, const ustring& path) {
  const SetupState& s = ctx.state;
  ustring trimmed = Trim(path);
  // Both sides are trimmed and compared case-insensitively; each match is logged on every call.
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
  // Lists every kept entry, whether or not it was installed.
  for (const ustring& kept : s.KeptFiles) WriteLogLine(ctx, u" - NOUNINSTALL: " + kept);
  WriteLogEmptyLine(ctx);
}

}  // namespace qel

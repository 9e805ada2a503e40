/*
 * Keeps what the earlier version's uninstall will take away, so that it can be put back.
 * ParkEarlierVersion reads the earlier uninstall data and that of its patches, gathers every file
 * they may remove, and links or copies each into the earlier folder inside Setup's own temporary
 * folder, journaling each one. RegistryKeeper then turns the registry lines those uninstalls run,
 * the shared-file counts they lower and the installed-programs entry into statements that set the
 * present values again. RemoveLeftBehindOverwriteBackups uses the same parking before it deletes
 * backup folders an uninstall left.
 */
#include "install/upgrade/earlier_version_parking.h"

#include <optional>
#include <vector>

#include "checks/windows_identity.h"
#include "common/paths.h"
#include "core/log_writer.h"
#include "core/own_folders.h"
#include "core/text_codec.h"
#include "install/files/path_queries.h"
#include "install/files/shared_dlls.h"
#include "install/registry/registry_statements.h"
#include "install/upgrade/earlier_uninstall_files.h"
#include "uninstall/uninstall_definition.h"

namespace qel {

namespace {

// Keys at depth 0 to 32 below a deleted key are visited; deeper ones are skipped.
constexpr int kMaxKeyDepth = 32;

struct EarlierDefinition {
  ustring dataFile;
  UninstallDefinition d;
};

// The earlier version's uninstall data and that of every patch its
// uninstaller removes with it; nullopt when the earlier version's own
// cannot be read.
std::optional<std::vector<EarlierDefinition>> ReadEarlierDefinitions(SetupContext& ctx) {
  std::vector<ustring> unread;
  std::vector<EarlierUninstallFile> files = ReadAffectedUninstallFiles(ctx, unread);
  // The first file read must be the found data file itself; otherwise the earlier version counts
  // as unreadable and nothing is parked.
  if (files.empty() || !EqualsNoCase(files.front().path, ctx.state.FoundUninstallFilePath)) return std::nullopt;
  std::vector<EarlierDefinition> definitions;
  for (const EarlierUninstallFile& file : files)
    definitions.push_back({file.path, ParseUninstallDefinition(file.lines)});
  return definitions;
}

void AddFilesOf(SetupContext& ctx, const ustring& folder, const ustring& pattern, std::vector<ustring>& files) {
  std::optional<std::vector<FolderEntry>> found = ctx.os.files.FindEntries(folder + u"\\" + pattern);
  if (!found) return;
  // Only the folder itself is searched, not its subfolders, and folder entries are left out. A
  // search that fails adds nothing.
  for (const FolderEntry& e : *found)
    if (!(e.attributes & kAttributeDirectory)) files.push_back(folder + u"\\" + e.name);
}

// The files an earlier uninstall may remove: its listed files (a "*." line
// by the files it matches now), its data file, and the originals in its
// backup folders, which it moves back over the files they replaced.
void AddFilesToPark(SetupContext& ctx, const EarlierDefinition& e, std::vector<ustring>& files) {
  for (const UninstallFileEntry& entry : e.d.files) {
    // A shared file is named where a 32-bit program would see it.
    const ustring path = entry.counted ? SystemFileLocation(ctx.state, entry.path, entry.is64Bit) : entry.path;
    // A name containing * is a pattern such as C:\App\*.log, and it is replaced by the files it
    // matches in that folder at this moment.
    if (NameOf(path).find(u'*') == ustring::npos)
      files.push_back(path);
    else
      AddFilesOf(ctx, FolderOf(path), NameOf(path), files);
  }
  files.push_back(e.dataFile);
  for (const char16_t* kind : {u"OverwriteFileBackups", u"SystemFileBackups"}) {
    const ustring backups =
        BackupFolderOf(e.d.installedPath, kind, kind[0] == u'O' ? e.d.overwriteBackupFolder : e.d.systemBackupFolder);
    if (!backups.empty()) AddFilesOf(ctx, backups, u"*.*", files);
  }
}

// ---- Registry: the statements that set again what the uninstall changes ----

class RegistryKeeper {
 public:
  RegistryKeeper(SetupContext& ctx, RegistryView defaultView) : ctx_(ctx), defaultView_(defaultView) {}

  void Keep(const ustring& line) {
    RegistryStatement st = ParseRegistryStatement(line);
    // A line that yields no subkey is ignored. A view written in the statement itself overrides
    // the keeper's default view.
    if (st.subkey.empty()) return;
    RegistryView view = st.view.value_or(defaultView_);
    switch (st.kind) {
      case StatementKind::DeleteKey: KeepKey(st.root, st.rootName, st.subkey, view, 0); break;
      case StatementKind::DeleteValue:
      case StatementKind::SetKeyValue: KeepValue(st.root, st.rootName, st.subkey, st.valueName, view); break;
      case StatementKind::CreateKey: break;  // an uninstall never makes keys worth keeping
    }
  }

 private:
  void Record(const ustring& statement) {
    Change change{ChangeKind::RegistryUndo, u""};
    change.text = statement;
    change.forUninstall = false;  // the new version's uninstaller knows nothing of it
    ctx_.state.Journal.Record(change);
  }

  void KeepValue(RootKey root, const ustring& rootName, const ustring& key, const ustring& name, RegistryView view) {
    std::optional<RegistryValue> value = ctx_.os.registry.QueryValue(root, key, name, view);
    if (!value) return;
    // The recorded line sets the value as it is now: SETKEYVALUE:, the view marker, root\key,
    // <VALUE>, the name, <TO> and the undo form of the data. The unnamed value is written as
    // (DEFAULT), and a value that does not exist now records nothing.
    Record(u"SETKEYVALUE:" + ViewMarker(view) + rootName + u"\\" + key + u"<VALUE>" +
           (name.empty() ? ustring(u"(DEFAULT)") : name) + u"<TO>" + UndoData(*value));
  }

  void KeepKey(RootKey root, const ustring& rootName, const ustring& key, RegistryView view, int depth) {
    if (depth > kMaxKeyDepth) return;
    std::optional<KeyContents> contents = ctx_.os.registry.ListKey(root, key, view);
    if (!contents) return;
    // A key holding no values has no SETKEYVALUE line to name it, so a CREATEKEY line is recorded
    // for it instead. A key that cannot be listed records nothing.
    if (contents->values.empty()) Record(u"CREATEKEY:" + ViewMarker(view) + rootName + u"\\" + key);
    for (const ustring& name : contents->values) KeepValue(root, rootName, key, name, view);
    for (const ustring& sub : contents->subkeys) KeepKey(root, rootName, key + u"\\" + sub, view, depth + 1);
  }

  SetupContext& ctx_;
  RegistryView defaultView_;
};

// The counts the earlier uninstall lowers: set back as they were, the file
// comes back with its users.
void KeepSharedCounts(SetupContext& ctx, const UninstallDefinition& d) {
  for (const UninstallFileEntry& entry : d.files) {
    if (!entry.counted) continue;
    // For each counted file, a DELETEVALUE line on the SharedDlls value named by its 32-bit-view
    // path goes through the keeper, which records the count as it stands now in the file's own
    // view.
    const RegistryView view = entry.is64Bit ? RegistryView::Bits64 : RegistryView::Bits32;
    RegistryKeeper(ctx, view)
        .Keep(u"DELETEVALUE:" + ViewMarker(view) + u"HKEY_LOCAL_MACHINE\\" + kSharedDllsKey + u"<VALUE>" +
              SystemFileLocation(ctx.state, entry.path, entry.is64Bit));
  }
}

// ---- Files --------------------------------------------------------------------

// A hard link costs no copy; across volumes (or where links are not
// supported) the file is copied.
bool ParkFile(SetupContext& ctx, const ustring& file, const ustring& parked) {
  Change change{ChangeKind::EarlierFileParked, file};
  change.backupPath = parked;
  change.forUninstall = false;
  // The record is written before the link or copy is made and is marked abandoned when neither
  // works, so only a parked file that was actually made keeps its record.
  size_t record = ctx.state.Journal.Record(change);
  if (ctx.os.files.CreateHardLink(parked, file) || ctx.os.files.CopyFile(file, parked)) return true;
  ctx.state.Journal.RecordAbandoned(record);
  WriteLogLine(ctx, u" - ERROR: The following file of the OLD version could not be kept for a possible reversal: " +
                        file);
  return false;
}

}  // namespace

std::optional<KeptEarlierVersion> ParkEarlierVersion(SetupContext& ctx) {
  SetupState& s = ctx.state;
  std::optional<std::vector<EarlierDefinition>> definitions = ReadEarlierDefinitions(ctx);
  std::optional<ustring> own = OwnTempFolder(ctx);
  if (!definitions || !own) {
    WriteLogLine(ctx, u" - ERROR: The OLD version could not be kept for a possible reversal");
    return std::nullopt;
  }
  const ustring folder = *own + u"\\earlier";
  if (!ctx.os.files.FolderExists(folder) && !ctx.os.files.CreateFolder(folder)) return std::nullopt;
  std::vector<ustring> files;
  for (const EarlierDefinition& e : *definitions) AddFilesToPark(ctx, e, files);
  files.push_back(s.FoundUninstallerPath);
  int number = 0;
  // Files are named where they really are, as the journal's records name them.
  const bool switchedOff = s.Is64BitOs && !s.FsRedirectionOff && DisableFsRedirection(ctx);
  bool allKept = true;
  for (const ustring& file : files) {
    // Missing files and names that are folders are skipped without taking a number, so the copies
    // are numbered 1.dat, 2.dat and so on with no gaps.
    if (!FileExistsU(ctx, file) || FolderExistsU(ctx, file)) continue;
    if (!ParkFile(ctx, file, folder + u"\\" + ToText(int64_t(++number)) + u".dat")) {
      allKept = false;
      break;
    }
  }
  if (switchedOff) RevertFsRedirection(ctx);
  // On the first file that cannot be kept, the loop stops and nullopt is returned before any
  // registry statement is recorded.
  if (!allKept) return std::nullopt;
  for (const EarlierDefinition& e : *definitions) {
    // A sixty-four-bit mode of 1 selects the 64-bit view for that definition's registry lines; any
    // other value selects the 32-bit view.
    RegistryKeeper keeper(ctx, e.d.sixtyFourBitMode == 1 ? RegistryView::Bits64 : RegistryView::Bits32);
    for (const ustring& line : e.d.registryLines) keeper.Keep(line);
    KeepSharedCounts(ctx, e.d);
  }
  // The whole installed-programs entry goes through a DELETEKEY line, so each of its values, and
  // each empty subkey, gets a statement that sets it again.
  if (!s.FoundEntryKeyName.empty())
    RegistryKeeper(ctx, s.FoundEntryView).Keep(u"DELETEKEY:" + ViewMarker(s.FoundEntryView) +
                (s.FoundRootKey == RootKey::CurrentUser ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE") +
                u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + s.FoundEntryKeyName);
  // The journal is flushed once, after every file and registry statement is recorded.
  s.Journal.Flush();
  WriteLogLine(ctx, u" - The OLD version was kept for a possible reversal: " + ToText(int64_t(number)) + u" files");
  KeptEarlierVersion kept;
  // Only overwrite backup folders are handed back; system backup folders are parked but not listed
  // for removal.
  for (const EarlierDefinition& e : *definitions) {
    ustring backups = BackupFolderOf(e.d.installedPath, u"OverwriteFileBackups", e.d.overwriteBackupFolder);
    if (!backups.empty()) kept.overwriteBackupFolders.push_back(backups);
  }
  return kept;
}

void RemoveLeftBehindOverwriteBackups(SetupContext& ctx, const std::vector<ustring>& folders) {
  std::optional<ustring> own = OwnTempFolder(ctx);
  if (!own) return;
  int number = 0;
  for (const ustring& backups : folders) {
    // Folders already gone are skipped. The numbering runs on across folders, giving left-1.dat,
    // left-2.dat and so on under the earlier folder.
    if (!FolderExistsU(ctx, backups)) continue;
    WriteLogLine(ctx, u" - Old version affected OverwriteFileBackups folder found left-behind: " + backups);
    WriteLogLine(ctx, u" - Removing all files in affected OverwriteFileBackups folder and then removing the folder");
    std::vector<ustring> files;
    AddFilesOf(ctx, backups, u"*.*", files);
    bool allKept = true;
    for (const ustring& file : files) {
      // Backups are kept read-only and hidden.
      ctx.os.files.SetAttributes(file, 0);
      if (!ParkFile(ctx, file, *own + u"\\earlier\\left-" + ToText(int64_t(++number)) + u".dat")) {
        allKept = false;
        continue;
      }
      // Each record is flushed before its file is deleted. A file that could not be parked stays
      // in place and keeps its folder from being removed.
      ctx.state.Journal.Flush();
      ctx.os.files.DeleteFile(file);
    }
    if (!allKept) continue;
    ctx.os.files.SetAttributes(backups, 0);
    ctx.os.files.RemoveFolder(backups);
    const ustring parent = FolderOf(backups);
    // The parent, the folder of numbered backup folders, is removed only when no subfolder is left
    // in it; "." and ".." are not counted.
    std::optional<std::vector<FolderEntry>> rest = ctx.os.files.FindEntries(parent + u"\\*");
    bool subfolderLeft = false;
    if (rest)
      for (const FolderEntry& e : *rest)
        if ((e.attributes & kAttributeDirectory) && e.name != u"." && e.name != u"..") subfolderLeft = true;
    if (subfolderLeft) continue;
    WriteLogLine(ctx, u" - There are no more OverwriteFileBackups subfolders, so attemping removal of parent OFB folder");
    ctx.os.files.SetAttributes(parent, 0);
    ctx.os.files.RemoveFolder(parent);
  }
}

}  // namespace qel

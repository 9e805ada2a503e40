#include "install/upgrade/earlier_version_parking.h"

#include <optional>
#include <vector>

#include "common/paths.h"
#include "core/log_writer.h"
#include "core/own_folders.h"
#include "core/text_codec.h"
#include "install/files/path_queries.h"
#include "install/registry/registry_statements.h"
#include "uninstall/uninstall_definition.h"

namespace qel {

namespace {

constexpr int kMaxKeyDepth = 32;

std::optional<UninstallDefinition> ReadEarlierDefinition(SetupContext& ctx) {
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(ctx.state.FoundUninstallFilePath);
  if (!bytes) return std::nullopt;
  std::vector<ustring> lines;
  for (ustring line : Split(DecodeBuffer(ctx.os.system, *bytes, -1), u'\n')) {
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return ParseUninstallDefinition(lines);
}

// The files the earlier uninstaller may remove: its listed files (a "*."
// line by the files it matches now), its data file and itself.
std::vector<ustring> FilesToPark(SetupContext& ctx, const UninstallDefinition& d) {
  const SetupState& s = ctx.state;
  std::vector<ustring> files;
  for (const UninstallFileEntry& entry : d.files) {
    if (NameOf(entry.path).find(u'*') == ustring::npos) {
      files.push_back(entry.path);
      continue;
    }
    std::optional<std::vector<FolderEntry>> found = ctx.os.files.FindEntries(entry.path);
    if (!found) continue;
    for (const FolderEntry& e : *found)
      if (!(e.attributes & kAttributeDirectory)) files.push_back(FolderOf(entry.path) + u"\\" + e.name);
  }
  files.push_back(s.FoundUninstallFilePath);
  files.push_back(s.FoundUninstallerPath);
  return files;
}

// ---- Registry: the statements that set again what the uninstall changes ----

ustring ViewMarker(RegistryView view) { return view == RegistryView::Bits64 ? u"[64BIT]" : u"[32BIT]"; }

class RegistryKeeper {
 public:
  RegistryKeeper(SetupContext& ctx, RegistryView defaultView) : ctx_(ctx), defaultView_(defaultView) {}

  void Keep(const ustring& line) {
    RegistryStatement st = ParseRegistryStatement(line);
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
    Record(u"SETKEYVALUE:" + ViewMarker(view) + rootName + u"\\" + key + u"<VALUE>" +
           (name.empty() ? ustring(u"(DEFAULT)") : name) + u"<TO>" + UndoData(*value));
  }

  void KeepKey(RootKey root, const ustring& rootName, const ustring& key, RegistryView view, int depth) {
    if (depth > kMaxKeyDepth) return;
    std::optional<KeyContents> contents = ctx_.os.registry.ListKey(root, key, view);
    if (!contents) return;
    if (contents->values.empty()) Record(u"CREATEKEY:" + ViewMarker(view) + rootName + u"\\" + key);
    for (const ustring& name : contents->values) KeepValue(root, rootName, key, name, view);
    for (const ustring& sub : contents->subkeys) KeepKey(root, rootName, key + u"\\" + sub, view, depth + 1);
  }

  SetupContext& ctx_;
  RegistryView defaultView_;
};

// ---- Files --------------------------------------------------------------------

// A hard link costs no copy; across volumes (or where links are not
// supported) the file is copied.
bool ParkFile(SetupContext& ctx, const ustring& file, const ustring& parked) {
  Change change{ChangeKind::EarlierFileParked, file};
  change.backupPath = parked;
  change.forUninstall = false;
  size_t record = ctx.state.Journal.Record(change);
  if (ctx.os.files.CreateHardLink(parked, file) || ctx.os.files.CopyFile(file, parked)) return true;
  ctx.state.Journal.RecordAbandoned(record);
  WriteLogLine(ctx, u" - ERROR: The following file of the OLD version could not be kept for a possible reversal: " +
                        file);
  return false;
}

}  // namespace

bool ParkEarlierVersion(SetupContext& ctx) {
  SetupState& s = ctx.state;
  std::optional<UninstallDefinition> d = ReadEarlierDefinition(ctx);
  std::optional<ustring> own = OwnTempFolder(ctx);
  if (!d || !own) {
    WriteLogLine(ctx, u" - ERROR: The OLD version could not be kept for a possible reversal");
    return false;
  }
  const ustring folder = *own + u"\\earlier";
  if (!ctx.os.files.FolderExists(folder) && !ctx.os.files.CreateFolder(folder)) return false;
  int number = 0;
  for (const ustring& file : FilesToPark(ctx, *d)) {
    if (!FileExistsU(ctx, file) || FolderExistsU(ctx, file)) continue;
    if (!ParkFile(ctx, file, folder + u"\\" + ToText(int64_t(++number)) + u".dat")) return false;
  }
  RegistryKeeper keeper(ctx, d->sixtyFourBitMode == 1 ? RegistryView::Bits64 : RegistryView::Bits32);
  for (const ustring& line : d->registryLines) keeper.Keep(line);
  if (!s.FoundEntryKeyName.empty())
    keeper.Keep(u"DELETEKEY:" + ViewMarker(s.FoundEntryView) +
                (s.FoundRootKey == RootKey::CurrentUser ? u"HKEY_CURRENT_USER" : u"HKEY_LOCAL_MACHINE") +
                u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + s.FoundEntryKeyName);
  s.Journal.Flush();
  WriteLogLine(ctx, u" - The OLD version was kept for a possible reversal: " + ToText(int64_t(number)) + u" files");
  return true;
}

}  // namespace qel

#include "install/patch/patched_uninstall_data.h"

#include "common/paths.h"
#include "core/log_writer.h"
#include "core/own_folders.h"
#include "core/refusal.h"
#include "core/text_codec.h"
#include "i18n/language.h"
#include "install/uninstall/uninstall_data.h"
#include "uninstall/uninstall_integrity.h"

namespace qel {

namespace {

constexpr int32_t kPatchEditExitCode = 11;
constexpr int kInstallErrorText = 37;
constexpr char16_t kEditSection[] = u"Modifying uninstall settings file for program we are patching";
constexpr char16_t kWorkFileName[] = u"untemp.dat";

ustring Quoted(const ustring& path) { return u"\"" + path + u"\""; }

[[noreturn]] void RefuseEdit(SetupContext& ctx, const ustring& why) {
  WriteLogLine(ctx, u" - ERROR: " + why);
  Refuse(LangText(ctx.state, kInstallErrorText),
         u"Could not modify the uninstall settings file for the program to patch.", kPatchEditExitCode);
}

// The lines as the file holds them: CR LF or LF between them, the last one
// ended too.
std::vector<ustring> LinesOf(const ustring& text) {
  std::vector<ustring> lines = Split(text, u'\n');
  for (ustring& line : lines)
    if (line.ends_with(u'\r')) line.pop_back();
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A copy of the file as it was, in Setup's own folder, for the journal's
// undo to put back: written before anything is changed.
ustring KeepUneditedCopy(SetupContext& ctx, const ustring& path, const Bytes& bytes) {
  std::optional<ustring> folder = OwnTempFolder(ctx);
  if (!folder) RefuseEdit(ctx, u"No folder of Setup's own for the unedited copy of " + path);
  ustring copy = *folder + u"\\unedited-" + NameOf(path);
  if (!ctx.os.files.WriteFile(copy, bytes)) {
    ctx.os.files.DeleteFile(copy);
    RefuseEdit(ctx, u"The unedited copy of " + path + u" could not be written to " + copy);
  }
  return copy;
}

// Writes the edited file beside the original as untemp.dat and puts it in
// the original's place in one step, with the original's attributes.
void ReplaceWithEdited(SetupContext& ctx, const ustring& path, const Bytes& edited, uint32_t attributes) {
  FileSystem& files = ctx.os.files;
  const ustring work = FolderOf(path) + u"\\" + kWorkFileName;
  // A file of that name is not this run's to overwrite (or to remove).
  if (files.FileExists(work)) RefuseEdit(ctx, work + u" is in the way of the edited uninstall settings");
  // Journaled before it is made: a run cut off here leaves no work file.
  Change workFile{ChangeKind::InstalledFile, work};
  workFile.forUninstall = false;
  ctx.state.Journal.Record(std::move(workFile), Durability::Durable);
  if (!files.WriteFile(work, edited)) {
    files.DeleteFile(work);
    RefuseEdit(ctx, u"The edited uninstall settings could not be written to " + work);
  }
  files.SetAttributes(path, 0);
  if (!files.ReplaceFile(work, path)) {
    files.DeleteFile(work);
    files.SetAttributes(path, attributes);
    RefuseEdit(ctx, u"The edited uninstall settings could not replace " + path);
  }
  files.SetAttributes(path, attributes);
}

// The entries that vouch for the file vouch for the edited file from now on.
void KeepNewChecksum(SetupContext& ctx, const std::vector<OwningEntry>& entries, const Bytes& edited) {
  ustring checksum;
  for (const OwningEntry& entry : entries) {
    if (entry.hash.empty()) continue;
    if (checksum.empty()) checksum = UninstallFileHash(ctx, edited);
    if (checksum.empty()) RefuseEdit(ctx, u"The checksum of the edited uninstall settings could not be made");
    if (!ctx.os.registry.SetValue(entry.root, entry.key, kUninstallFileHashValue, RegistryValue::String(checksum),
                                  entry.view))
      RefuseEdit(ctx, u"The new checksum could not be kept in the installed-programs entry " + entry.key);
    WriteLogLine(ctx, u" - Uninstall file checksum (SHA-256) " + checksum + u" stored in " + entry.key);
  }
}

// The patch's uninstall removes qelpatch.dat when this run makes it.
void ListNewPatchList(SetupContext& ctx) {
  SetupState& s = ctx.state;
  ustring list = s.InstallFolder + u"\\qelpatch.dat";
  if (!ctx.os.files.FileExists(list)) s.ExtraUninstallFiles.push_back(list);
}

}  // namespace

bool IsPatchRun(const SetupState& s) { return s.InstallType == u"Patch" && s.DefinedInstallType == u"Patch"; }

ustring PatchUninstallRunLine(const SetupState& s) {
  const ustring& uninstaller = s.UninstallerFileName.empty() ? s.FoundUninstallerPath : s.UninstallerTargetPath;
  return Quoted(uninstaller) + u" " + Quoted(s.UninstallFilePath) + u" /AUTO";
}

std::vector<ustring> WithPatchRunLine(const std::vector<ustring>& lines, const ustring& runLine) {
  std::vector<ustring> edited = lines;
  for (size_t i = 0; i < edited.size(); ++i)
    if (ContainsNoCase(edited[i], u"<RUNPROGRAMS>")) {
      edited.insert(edited.begin() + std::ptrdiff_t(i) + 1, runLine);
      return edited;
    }
  for (size_t i = 0; i < edited.size(); ++i)
    if (ContainsNoCase(edited[i], u"*****END")) {
      edited.insert(edited.begin() + std::ptrdiff_t(i), {u"<RUNPROGRAMS>", runLine, u"</RUNPROGRAMS>", u""});
      return edited;
    }
  return {};
}

void ModifyPatchedUninstallInfo(SetupContext& ctx) {
  SetupState& s = ctx.state;
  const ustring& path = s.FoundUninstallFilePath;
  WriteLogLine(ctx, u" - BEGIN " + ustring(kEditSection));
  std::optional<Bytes> bytes = ctx.os.files.ReadFile(path);
  std::optional<FileFacts> facts = ctx.os.files.GetFacts(path);
  if (!bytes || !facts) RefuseEdit(ctx, u"The uninstall settings file " + path + u" could not be read");
  int codePage = 0;
  std::vector<ustring> lines = LinesOf(DecodeBuffer(ctx.os.system, *bytes, -1, &codePage));
  // Only the file Setup wrote is edited: a checksum made over anything else
  // would have the uninstaller carry out what nobody installed.
  std::vector<OwningEntry> entries = FindOwningEntries(ctx, path);
  ustring problem = IntegrityProblem(ctx, *bytes, lines, entries);
  if (!problem.empty()) RefuseEdit(ctx, u"The uninstall settings file " + path + u" is not used: " + problem);
  std::vector<ustring> editedLines = WithPatchRunLine(lines, PatchUninstallRunLine(s));
  if (editedLines.empty()) RefuseEdit(ctx, u"The uninstall settings file " + path + u" has no place for the patch");
  Bytes edited = EncodeLines(ctx.os.system, editedLines, codePage);

  Change change{ChangeKind::PatchedUninstallFile, path};
  change.backupPath = KeepUneditedCopy(ctx, path, *bytes);
  change.text = ChecksumUndoStatements(ctx, entries);
  change.number = facts->attributes;
  s.Journal.Record(std::move(change), Durability::Durable);
  ReplaceWithEdited(ctx, path, edited, facts->attributes);
  KeepNewChecksum(ctx, entries, edited);
  WriteLogLine(ctx, u" - Added to " + path + u": " + PatchUninstallRunLine(s));
  WriteLogLine(ctx, u" - END " + ustring(kEditSection));
}

void TakePatchUninstallerName(SetupState& s) {
  if (s.DefinedInstallType != u"Patch" || s.UninstallerFileName.empty() || s.FoundUninstallerPath.empty()) return;
  s.UninstallerFileName = NameOf(s.FoundUninstallerPath);
}

void ProcessPatch(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (!IsPatchRun(s)) return;
  WriteLogLine(ctx, u" - BEGIN Special Patch Processing");
  if (s.UninstallFilePath.empty() || (s.UninstallerFileName.empty() && s.NoWriteQelFiles)) {
    // The patch leaves no uninstall data: there is nothing to run.
    WriteLogLine(ctx, u" - This patch has no uninstall data: the patched program's uninstall settings stay as "
                      u"they are");
  } else {
    ModifyPatchedUninstallInfo(ctx);
    ListNewPatchList(ctx);
  }
  WriteLogLine(ctx, u" - END Special Patch Processing");
  WriteLogEmptyLine(ctx);
}

}  // namespace qel

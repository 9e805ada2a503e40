/*
 * Takes the run lines that start this uninstall out of another program's uninstall data and keeps
 * that file's checksums in step with its new content. RemovePatchRunLine admits only a canonical
 * path in the program folder that differs from this uninstall's own data, reads its bytes and
 * facts, and leaves it alone when IntegrityProblem reports anything. WithoutPatchRunLines then
 * drops the lines, the text is written back in the file's code page and attributes, and
 * KeepChecksum writes the new hash to each owning entry that had one. If a checksum cannot be
 * written, the old bytes and old hashes are put back.
 */
#include "uninstall/patch_run_line.h"

#include "common/paths.h"
#include "core/log_writer.h"
#include "core/text_codec.h"
#include "install/files/whole_file.h"
#include "install/uninstall/uninstall_data.h"
#include "uninstall/path_checks.h"
#include "uninstall/uninstall_integrity.h"

namespace qel {

namespace {

// The line names the file as a whole argument: quoted, or before a switch.
bool RunsUninstallOf(const ustring& line, const ustring& definitionPath) {
  for (size_t at = FindNoCase(line, definitionPath); at != ustring::npos;
       at = FindNoCase(line, definitionPath, at + 1)) {
    size_t end = at + definitionPath.size();
    // A match at position 0 never counts, since the path must follow a quote or a space.
    bool opens = at > 0 && (line[at - 1] == u'"' || line[at - 1] == u' ');
    bool closes = end == line.size() || line[end] == u'"' || line[end] == u' ';
    if (opens && closes) return true;
  }
  return false;
}

std::vector<ustring> LinesOf(const ustring& text) {
  std::vector<ustring> lines = Split(text, u'\n');
  for (ustring& line : lines)
    if (line.ends_with(u'\r')) line.pop_back();
  // A text ending in a newline splits into one empty last piece, which is not a line of the file.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void Log(SetupContext& ctx, const ustring& text) { WriteLogLine(ctx, u" - " + text); }

// The entries that vouch for the file vouch for its new content.
bool KeepChecksum(SetupContext& ctx, const std::vector<OwningEntry>& entries, const ustring& checksum) {
  for (const OwningEntry& entry : entries) {
    if (entry.hash.empty()) continue;
    // An entry that holds a checksum while no new one could be made fails the change. Entries
    // handled before it may already hold the new value, so the caller restores them all.
    if (checksum.empty()) return false;
    RegistryValue value = RegistryValue::String(checksum);
    if (!ctx.os.registry.SetValue(entry.root, entry.key, kUninstallFileHashValue, value, entry.view)) return false;
  }
  return true;
}

}  // namespace

std::vector<ustring> WithoutPatchRunLines(const std::vector<ustring>& lines, const ustring& definitionPath,
                                          int& removed) {
  std::vector<ustring> kept;
  kept.reserve(lines.size());
  removed = 0;
  bool inRunPrograms = false;
  for (const ustring& line : lines) {
    ustring trimmed = Trim(line);
    if (EqualsNoCase(trimmed, u"<RUNPROGRAMS>")) inRunPrograms = true;
    if (EqualsNoCase(trimmed, u"</RUNPROGRAMS>")) inRunPrograms = false;
    // The tag lines never contain the path, so they always stay.
    if (inRunPrograms && RunsUninstallOf(trimmed, definitionPath)) {
      ++removed;
      continue;
    }
    kept.push_back(line);
  }
  // A section left empty was the patch's own, with the empty line it added.
  for (size_t i = 0; removed > 0 && i + 1 < kept.size(); ++i) {
    if (!EqualsNoCase(Trim(kept[i]), u"<RUNPROGRAMS>") || !EqualsNoCase(Trim(kept[i + 1]), u"</RUNPROGRAMS>"))
      continue;
    // With kept = {"<RUNPROGRAMS>", "</RUNPROGRAMS>", ""} and i = 0, end becomes 3 and all three
    // lines go.
    size_t end = i + 2 < kept.size() && Trim(kept[i + 2]).empty() ? i + 3 : i + 2;
    kept.erase(kept.begin() + std::ptrdiff_t(i), kept.begin() + std::ptrdiff_t(end));
    break;
  }
  return kept;
}

bool RemovePatchRunLine(SetupContext& ctx, const ustring& patchedDataPath, const ustring& definitionPath,
                        const ustring& programFolder) {
  // No patched data is named, so there is nothing to take out.
  if (Trim(patchedDataPath).empty()) return true;
  ustring why;
  std::optional<ustring> path = CanonicalPath(Trim(patchedDataPath), why);
  // Only the uninstall data of the program this patch was applied to, in
  // the same folder.
  if (!path || !EqualsNoCase(FolderOf(*path), programFolder) || EqualsNoCase(*path, definitionPath)) {
    Log(ctx, u"REFUSED: " + patchedDataPath + u" is not the uninstall data of the patched program (" +
                 (path ? u"another folder's file" : why) + u"); nothing was changed in it");
    return true;
  }
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(*path);
  std::optional<FileFacts> facts = ctx.os.files.GetFacts(*path);
  if (!bytes || !facts) {
    Log(ctx, u"The patched program's uninstall data " + *path + u" is gone already");
    return true;
  }
  int codePage = 0;
  // codePage receives the file's detected encoding, which is reused when it is written back.
  std::vector<ustring> lines = LinesOf(DecodeBuffer(ctx.os.system, *bytes, -1, &codePage));
  std::vector<OwningEntry> entries = FindOwningEntries(ctx, *path);
  // The check runs on the bytes as read, before anything is changed.
  ustring problem = IntegrityProblem(ctx, *bytes, lines, entries);
  if (!problem.empty()) {
    Log(ctx, u"The patched program's uninstall data " + *path + u" is left as it is: " + problem);
    return true;
  }
  int removed = 0;
  std::vector<ustring> kept = WithoutPatchRunLines(lines, definitionPath, removed);
  if (removed == 0) return true;
  std::vector<uint8_t> edited = EncodeLines(ctx.os.system, kept, codePage);
  // A failed write leaves the registry untouched.
  if (!ReplaceWholeFile(ctx.os.files, *path, edited, facts->attributes)) return false;
  if (!KeepChecksum(ctx, entries, UninstallFileHash(ctx, edited))) {
    // The file and the checksums stay as they were, which still agree.
    ReplaceWholeFile(ctx.os.files, *path, *bytes, facts->attributes);
    for (const OwningEntry& entry : entries)
      if (!entry.hash.empty())
        ctx.os.registry.SetValue(entry.root, entry.key, kUninstallFileHashValue, RegistryValue::String(entry.hash),
                                 entry.view);
    return false;
  }
  Log(ctx, u"Took the line that runs this uninstall out of " + *path);
  return true;
}

}  // namespace qel

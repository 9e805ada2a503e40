/*
 * Finds and reads the uninstall definition files that an earlier version's uninstall will carry
 * out, and works out what else that uninstall will do. ReadAffectedUninstallFiles starts from the
 * found data file and follows each data file that a RUNPROGRAMS line hands to an uninstaller. It
 * reads each one with ReadEarlierUninstallFile, which also settles the uninstaller's version.
 * BackedUpFiles reads the index of each numbered backup folder a file names, and PathKey gives the
 * form in which all these paths are compared.
 */
#include "install/upgrade/earlier_uninstall_files.h"

#include "common/paths.h"
#include "core/text_codec.h"
#include "definition/definition_file.h"
#include "install/files/backups.h"
#include "uninstall/uninstall_definition.h"

namespace qel {

namespace {

constexpr char16_t kCreatedWith[] = u"*(Created with QEL Setup ";

// "8.2 - https://..." -> 8.2; digits only, anything else ends a number.
UninstallerVersion ParseMajorMinor(const ustring& text) {
  UninstallerVersion v;
  size_t at = 0;
  auto number = [&](int& out) {
    // Accumulation stops once the value reaches 100000, leaving any further digits unread. "10.15"
    // gives major 10, the dot is skipped and minor becomes 15; "8" alone gives 8.0.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9' && out < 100000; ++at)
      out = out * 10 + (text[at] - u'0');
  };
  number(v.major);
  if (at < text.size() && text[at] == u'.') {
    ++at;
    number(v.minor);
  }
  return v;
}

bool Before(const UninstallerVersion& a, const UninstallerVersion& b) {
  // Majors decide first and minors only on a tie, so 8.2 comes before 8.10 and 7.9 before 8.0.
  return a.major != b.major ? a.major < b.major : a.minor < b.minor;
}

UninstallerVersion VersionOfUninstaller(SetupContext& ctx, const std::vector<ustring>& lines,
                                        const ustring& uninstallerPath) {
  UninstallerVersion written;
  for (const ustring& line : lines) {
    ustring trimmed = Trim(line);
    // Only the first such line counts. With no such line, or with an uninstaller whose file
    // version cannot be read, that side stays 0.0 and the other side decides.
    if (StartsWithNoCase(trimmed, kCreatedWith)) {
      written = ParseMajorMinor(trimmed.substr(std::char_traits<char16_t>::length(kCreatedWith)));
      break;
    }
  }
  UninstallerVersion program;
  if (!uninstallerPath.empty())
    if (std::optional<FileVersion> v = ctx.os.system.GetFileVersion(uninstallerPath)) program = {v->major, v->minor};
  return Before(written, program) ? program : written;
}

void AddBackups(SetupContext& ctx, const ustring& installedPath, const char16_t* kind, int number,
                std::set<ustring>& backedUp) {
  const ustring folder = BackupFolderOf(installedPath, kind, number);
  if (folder.empty()) return;
  ustring index = folder + u"\\" + kBackupIndexName;
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(index);
  if (!bytes) return;  // without its index the uninstaller puts nothing back
  for (const ustring& line : SplitLines(DecodeBuffer(ctx.os.system, *bytes, -1)))
    if (std::optional<BackupIndexEntry> entry = ParseBackupIndexLine(Trim(line)))
      backedUp.insert(PathKey(entry->originalPath));
}

}  // namespace

ustring UninstallerVersion::Text() const { return ToText(int64_t(major)) + u"." + ToText(int64_t(minor)); }

bool UninstallerVersion::AtLeast(int wantedMajor, int wantedMinor) const {
  return !Before(*this, {wantedMajor, wantedMinor});
}

ustring PathKey(const ustring& path) { return ToUpper(NormalizePath(Trim(path))); }

std::optional<EarlierUninstallFile> ReadEarlierUninstallFile(SetupContext& ctx, const ustring& path) {
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(path);
  if (!bytes) return std::nullopt;
  EarlierUninstallFile file;
  file.path = path;
  file.lines = SplitLines(DecodeBuffer(ctx.os.system, *bytes, -1, &file.codePage));
  file.uninstaller = VersionOfUninstaller(ctx, file.lines, ParseUninstallDefinition(file.lines).uninstallerPath);
  return file;
}

ustring ChainedUninstallFile(const ustring& line) {
  if (!ContainsNoCase(line, u"QELUN") || !ContainsNoCase(line, u".DAT")) return {};
  size_t exe = FindNoCase(line, u".EXE");
  if (exe == ustring::npos) return {};
  // Setup writes both paths quoted, older lines have them bare; switches
  // such as "/AUTO" may follow.
  ustring rest = Trim(line.substr(exe + 4));
  // For "C:\P\QELun.exe" "C:\P\QELun1.dat" /AUTO, the rest begins with the executable's closing
  // quote, dropped here, then the data file's opening quote, dropped next. Cutting after ".DAT"
  // then leaves C:\P\QELun1.dat.
  if (rest.starts_with(u'"')) rest = Trim(rest.substr(1));
  if (rest.starts_with(u'"')) rest.erase(0, 1);
  size_t dat = FindNoCase(rest, u".DAT");
  if (dat == ustring::npos) return {};
  return Trim(rest.substr(0, dat + 4));
}

std::vector<ustring> ChainedUninstallFiles(const EarlierUninstallFile& file) {
  std::vector<ustring> chained;
  for (const ustring& line : ParseUninstallDefinition(file.lines).runLines) {
    ustring path = ChainedUninstallFile(line);
    if (!path.empty()) chained.push_back(path);
  }
  return chained;
}

std::vector<EarlierUninstallFile> ReadAffectedUninstallFiles(SetupContext& ctx, std::vector<ustring>& unread) {
  const ustring& first = ctx.state.FoundUninstallFilePath;
  if (first.empty()) return {};
  std::vector<ustring> paths{first};
  // The worklist grows while it is walked, and each path enters once by its PathKey, so files
  // naming each other are read once. A file that cannot be read adds no chains, and relative
  // chained paths are never followed.
  std::set<ustring> seen{PathKey(first)};
  std::vector<EarlierUninstallFile> files;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::optional<EarlierUninstallFile> file = ReadEarlierUninstallFile(ctx, paths[i]);
    if (!file) {
      unread.push_back(paths[i]);
      continue;
    }
    for (const ustring& chained : ChainedUninstallFiles(*file))
      if (IsAbsolutePath(chained) && seen.insert(PathKey(chained)).second) paths.push_back(chained);
    files.push_back(std::move(*file));
  }
  return files;
}

ustring BackupFolderOf(const ustring& installedPath, const char16_t* kind, int number) {
  if (number <= 0 || installedPath.empty()) return {};
  // With "C:\App\", kind OverwriteFileBackups and number 3, this gives
  // C:\App\OverwriteFileBackups\3.
  return RemoveTrailingBackslash(installedPath) + u"\\" + kind + u"\\" + ToText(int64_t(number));
}

std::set<ustring> BackedUpFiles(SetupContext& ctx, const EarlierUninstallFile& file) {
  UninstallDefinition d = ParseUninstallDefinition(file.lines);
  std::set<ustring> backedUp;
  AddBackups(ctx, d.installedPath, u"OverwriteFileBackups", d.overwriteBackupFolder, backedUp);
  AddBackups(ctx, d.installedPath, u"SystemFileBackups", d.systemBackupFolder, backedUp);
  return backedUp;
}

}  // namespace qel

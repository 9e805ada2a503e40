/*
 * Edits the earlier version's uninstall data files so that their uninstallers leave in place the
 * files of mode-3 upgrade items. Editor works in two passes. Decide matches every file line of
 * each UNINSTALLFILES section against each examined item's source scope, stores the matches by
 * line index, and drops an item to mode 2 when a match would still harm a backed-up file or needs
 * a KEEP: line the uninstaller cannot read. Apply then rewrites each file, removing lines or
 * adding KEEP: lines only for items not in mode 2, and those items become mode 1. Taken-over lines
 * and created folders are gathered once each across all files.
 */
#include "install/upgrade/qelun_edit.h"

#include <map>
#include <optional>

#include "common/paths.h"
#include "core/log_writer.h"
#include "install/files/folder_scan.h"
#include "install/files/path_queries.h"
#include "install/upgrade/upgrade_items.h"
#include "install/upgrade/upgrade_scope.h"
#include "uninstall/uninstall_definition.h"

namespace qel {

namespace {

// Forms show in log lines. Refuse and ApplyLine compare `form` by pointer, so a Match must point
// at one of these arrays.
constexpr char16_t kExact[] = u"exact match";
constexpr char16_t kUpgradePattern[] = u"via upgrade *.something processing";
constexpr char16_t kQelunA[] = u"via qelun *.something processingA";
constexpr char16_t kBothA[] = u"via both upgrade/qelun *.something processingA";
constexpr char16_t kBothB[] = u"via both upgrade/qelun *.something processingB";
constexpr char16_t kBothC[] = u"via both upgrade/qelun *.something processingC";
// Inside UNINSTALLFILES this line ends the file lines; the lines after it, up to the closing tag,
// are created folders.
constexpr char16_t kFolderFlag[] = u"--SETUPCREATEDFOLDERSFLAG--";
// KEEP: lines are used only with an uninstaller of at least this version (8.2).
constexpr int kKeepMajor = 8, kKeepMinor = 2;
constexpr size_t kMaxFilesPerPattern = 100000;
// Items that stay in place and are not yet decided. Refuse sets them to 2 and ApplyLine to 1; an
// item that no line matches keeps 3.
constexpr int16_t kExamined = 3;

// Only the name part counts: C:\App\*.log is a pattern, but a "*." inside a folder part is not.
bool IsPattern(const ustring& path) { return NameOf(path).find(u"*.") != ustring::npos; }

// One line of uninstall data as its uninstaller reads it.
struct FilesLine {
  // `key` is the upper-cased normalized path of the entry, compared with scope keys; `text` keeps
  // the trimmed line for the logs.
  explicit FilesLine(const ustring& text)
      : text(Trim(text)), path(NormalizePath(ParseUninstallFileEntry(this->text).path)), key(ToUpper(path)),
        pattern(IsPattern(path)) {}
  ustring text, path, key;
  bool pattern;
};

// What a line means for one item.
struct Match {
  // Index into both s_.UpgradeItems and scopes_.
  size_t item = 0;
  const char16_t* form = kExact;
  bool removes = true;         // the line goes; otherwise KEEP: lines for `keep`
  std::vector<ustring> keep;   // files to keep
  std::vector<ustring> harms;  // keys of the item's files the line would remove
  ustring refusal{};           // why the item was left to the temp method here
};

// Keeps the matches of every line between the two passes; `files_` and `backedUp_` are borrowed
// and must outlive Run.
class Editor {
 public:
  Editor(SetupContext& ctx, const std::vector<EarlierUninstallFile>& files, const std::set<ustring>& backedUp)
      : ctx_(ctx), s_(ctx.state), files_(files), backedUp_(backedUp), matches_(files.size()) {
    // scopes_ is indexed like s_.UpgradeItems and built from each item's source.
    for (const UpgradeItem& item : s_.UpgradeItems) scopes_.push_back(FileScope::OfSource(item));
  }

  QelunEdit Run() {
    // Every Decide finishes before any Apply, so an item refused in the second file has no lines
    // of the first file removed.
    for (size_t f = 0; f < files_.size(); ++f) Decide(f);
    for (size_t f = 0; f < files_.size(); ++f) Apply(f);
    return std::move(edit_);
  }

 private:
  // Calls `visit(index, line)` for each file line of the UNINSTALLFILES
  // section (before the created folders), `folder(line)` for each created folder.
  template <typename Visit, typename Folder>
  static void WalkFilesSection(const std::vector<ustring>& lines, Visit visit, Folder folder) {
    // `i` is the index in the untrimmed lines, which Apply uses to find each line. Blank and KEEP:
    // lines are skipped, and the folder flag counts only inside the section.
    enum class Part { Outside, Files, Folders } part = Part::Outside;
    for (size_t i = 0; i < lines.size(); ++i) {
      ustring line = Trim(lines[i]);
      if (EqualsNoCase(line, u"<UNINSTALLFILES>")) part = Part::Files;
      else if (EqualsNoCase(line, u"</UNINSTALLFILES>")) part = Part::Outside;
      else if (part == Part::Files && line == kFolderFlag) part = Part::Folders;
      else if (part == Part::Folders && !line.empty()) folder(line);
      else if (part == Part::Files && !line.empty() && !StartsWithNoCase(line, u"KEEP:")) visit(i, line);
    }
  }

  // ---- First: what every line means for every item, and which items the
  // earlier uninstallers would harm all the same.
  void Decide(size_t f) {
    WalkFilesSection(
        files_[f].lines,
        [&](size_t i, const ustring& text) {
          FilesLine line(text);
          for (size_t item = 0; item < scopes_.size(); ++item) {
            // Items already in mode 2, whether refused on an earlier line or before editing, are
            // not matched. One line can match several items.
            if (s_.UpgradeItems[item].Mode != kExamined) continue;
            std::optional<Match> match = line.pattern ? MatchPatternLine(item, line) : MatchFileLine(item, line);
            if (!match) continue;
            // The refusal is stored with its match so that ApplyLine logs it when it reaches the
            // line.
            Refuse(f, line, *match);
            matches_[f][i].push_back(std::move(*match));
          }
        },
        [](const ustring&) {});
  }

  std::optional<Match> MatchFileLine(size_t item, const FilesLine& line) {
    const FileScope& scope = scopes_[item];
    if (!scope.Covers(line.key)) return std::nullopt;
    // A plain file line goes when the scope covers it. Its only harm is its own key, so it is
    // refused when that file was backed up.
    return Match{item, scope.Single() ? kExact : kUpgradePattern, true, {}, {line.key}};
  }

  std::optional<Match> MatchPatternLine(size_t item, const FilesLine& line) {
    const FileScope& scope = scopes_[item];
    const ustring folder = FolderOf(line.key);
    NamePatterns lineNames(NameOf(line.path));
    // For a single-file item the line's folder must be the file's own, the line's pattern must
    // match its name, and the file must exist. The line then stays and gains a KEEP: line.
    if (scope.Single()) {
      if (FolderOf(scope.Key()) != folder || !lineNames.Matches(NameOf(scope.Key())) ||
          !FileExistsU(ctx_, scope.Path()))
        return std::nullopt;
      return Match{item, kQelunA, false, {scope.Path()}, {scope.Key()}};
    }
    // Reaches: the line's folder is the item's folder or, for a tree, lies below it.
    if (!scope.Reaches(folder)) return std::nullopt;
    // When the item's names are "*.*" or exactly the line's pattern, the whole line is the item's
    // and goes. Its harms are only the backed-up files of that folder that the line matches.
    if (scope.Names().MatchesAll() || EqualsNoCase(Trim(scope.Patterns()), Trim(NameOf(line.path)))) {
      // Every file of the line is the item's; of those, the backed-up ones are in danger.
      Match match{item, kBothA, true, {}, {}};
      for (const ustring& key : backedUp_)
        if (FolderOf(key) == folder && lineNames.Matches(NameOf(key))) match.harms.push_back(key);
      return match;
    }
    // Otherwise the line stays. Each file in the line's folder that matches both the line's
    // pattern and the item's names gets a KEEP: line.
    Match match{item, scope.Recursive() ? kBothC : kBothB, false, {}, {}};
    ScanRequest request{FolderOf(line.path), NameOf(line.path), kScanFiles};
    // The folder limit reuses the file limit.
    request.maximumFiles = request.maximumFolders = kMaxFilesPerPattern;
    for (const ustring& file : ScanFolder(ctx_, request).paths) {
      if (!scope.Names().Matches(NameOf(file))) continue;
      match.keep.push_back(file);
      match.harms.push_back(ToUpper(file));
    }
    // A line that shares no existing file with the item is no match at all.
    if (match.keep.empty()) return std::nullopt;
    return match;
  }

  // Leaves the item to the temp method when the earlier uninstaller would
  // still harm its files through this line.
  void Refuse(size_t f, const FilesLine& line, Match& match) {
    UpgradeItem& item = s_.UpgradeItems[match.item];
    bool backedUp = false;
    // For kBothA the harms are backed-up keys by construction, so any harm refuses. For the other
    // forms the keys are checked here.
    for (const ustring& key : match.harms) backedUp = backedUp || backedUp_.count(key) > 0;
    if (backedUp) {
      match.refusal =
          match.form == kExact
              ? u" - An exact match was found on the following line but it was also found in an overwritefilebackups "
                u"entry so we will forego qelun upgrade processing: " + line.text
          : match.form == kUpgradePattern
              ? u" - A match was found (" + ustring(match.form) +
                    u") on the following line but it was also found in an overwritefilebackups entry so we will "
                    u"forego qelun upgrade processing: " + line.text
              : u" - A match was found (" + ustring(match.form) +
                    u") on the following line but an affected file was also found in an overwritefilebackups entry "
                    u"so we will forego qelun upgrade processing: " + line.text;
    } else if (!match.removes && !files_[f].uninstaller.AtLeast(kKeepMajor, kKeepMinor)) {
      // Only matches that keep files rather than remove the line need the newer uninstaller. For
      // example, a kQelunA match in a file whose uninstaller is older than 8.2 is refused.
      match.refusal = u" - Needed to add a KEEP directive (" + ustring(match.form) +
                      u"), but the Uninstaller version associated with the qelun file was not v8.2 or greater "
                      u"(detected version: " + files_[f].uninstaller.Text() +
                      u"), thus processing mode for the following upgrade item was set to 2 for temp method "
                      u"processing later: " + UpgradeItemText(item);
    }
    // Mode 2 takes effect at once, so later lines and files in this pass skip the item. Matches
    // already stored are filtered out by ApplyLine.
    if (!match.refusal.empty()) item.Mode = 2;
  }

  // ---- Then: the lines of the items still in the qelun method change.
  void Apply(size_t f) {
    const EarlierUninstallFile& file = files_[f];
    WriteLogLine(ctx_, u" - Begin processing qelun*.dat file: " + file.path);
    // Files the file's own KEEP: lines already keep, so that none gets a second KEEP: line.
    std::set<ustring> kept = KeptKeys(file.lines);
    std::vector<ustring> out;
    bool changed = false;
    std::map<size_t, std::vector<Match>>& matches = matches_[f];
    for (size_t i = 0; i < file.lines.size(); ++i) {
      auto found = matches.find(i);
      // Lines without matches, including section tags and folder lines, are written as they were.
      if (found == matches.end()) {
        out.push_back(file.lines[i]);
        continue;
      }
      // `|| changed` comes after the call so that ApplyLine runs on every matched line.
      changed = ApplyLine(file.lines[i], found->second, kept, out) || changed;
    }
    // Created folders come from the original lines, in their listed order, whether or not the file
    // changed.
    WalkFilesSection(
        file.lines, [](size_t, const ustring&) {}, [&](const ustring& folder) { AddCreatedFolder(folder); });
    // `lines` and `changed` stay indexed like files_.
    edit_.lines.push_back(std::move(out));
    edit_.changed.push_back(changed);
    WriteLogLine(ctx_, u" - End processing qelun*.dat file: " + file.path);
  }

  // True when the line went or gained KEEP: lines.
  bool ApplyLine(const ustring& written, const std::vector<Match>& matches, std::set<ustring>& kept,
                 std::vector<ustring>& out) {
    const ustring line = Trim(written);
    std::vector<const Match*> live;
    for (const Match& match : matches) {
      // A refusal is logged at its line even when the item had already been refused elsewhere.
      if (!match.refusal.empty()) WriteLogLine(ctx_, match.refusal);
      // Drops the matches of every item now in mode 2, whichever line refused it.
      if (s_.UpgradeItems[match.item].Mode != 2) live.push_back(&match);
    }
    // Every remaining item becomes mode 1, whether its match removes the line or keeps files.
    for (const Match* match : live) s_.UpgradeItems[match->item].Mode = 1;
    const Match* removing = nullptr;
    // Any removing match takes the line out. The form logged is the last exact match, or else the
    // first removing match.
    for (const Match* match : live)
      if (match->removes && (!removing || match->form == kExact)) removing = match;
    if (removing) {
      WriteLogLine(ctx_, u" - Removed line (" + ustring(removing->form) + u"): " + line);
      // The removed line is taken over for the new installation's list. KEEP: matches on a removed
      // line add nothing.
      TakeOver(line);
      return true;
    }
    // The line is written as it was, untrimmed, followed by its new KEEP: lines.
    out.push_back(written);
    bool added = false;
    for (const Match* match : live)
      for (const ustring& file : match->keep) {
        // `kept` covers this file only, so a file kept for two items gets one KEEP: line per file.
        if (!kept.insert(PathKey(file)).second) continue;
        out.push_back(u"KEEP:" + file);
        WriteLogLine(ctx_, u" - Added line (" + ustring(match->form) + u"): KEEP:" + file);
        TakeOver(file);
        added = true;
      }
    return added;
  }

  static std::set<ustring> KeptKeys(const std::vector<ustring>& lines) {
    std::set<ustring> kept;
    for (const ustring& file : ParseUninstallDefinition(lines).keptFiles) kept.insert(PathKey(file));
    return kept;
  }

  // takenOverKeys_ spans all files and compares upper-cased trimmed text. A line or kept path that
  // several files have is listed once.
  void TakeOver(const ustring& line) {
    if (takenOverKeys_.insert(ToUpper(Trim(line))).second) edit_.takenOver.push_back(line);
  }

  void AddCreatedFolder(const ustring& folder) {
    // Compared by PathKey across all files, first occurrence kept.
    if (createdFolderKeys_.insert(PathKey(folder)).second) edit_.createdFolders.push_back(folder);
  }

  SetupContext& ctx_;
  SetupState& s_;
  const std::vector<EarlierUninstallFile>& files_;
  const std::set<ustring>& backedUp_;
  std::vector<FileScope> scopes_;
  // Per file, the matches of each line by its index.
  std::vector<std::map<size_t, std::vector<Match>>> matches_;
  QelunEdit edit_;
  std::set<ustring> takenOverKeys_, createdFolderKeys_;
};

}  // namespace

QelunEdit EditUninstallFiles(SetupContext& ctx, const std::vector<EarlierUninstallFile>& files,
                             const std::set<ustring>& backedUp) {
  // Each call builds a fresh Editor; nothing carries over between calls.
  return Editor(ctx, files, backedUp).Run();
}

}  // namespace qel

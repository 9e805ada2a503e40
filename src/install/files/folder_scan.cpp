/*
 * Lists folder trees for ScanFolder. ScanFolder picks the maximum by kind, seeds the result with
 * the earlier list and starts a Scan, which walks depth-first through ListFolder and adds paths
 * until the list reaches the maximum. ListFolder drops "." and "..", skips reparse points and
 * pumps window messages every 100 entries, counted over the whole walk through the shared counter
 * seen_. NamePatterns filters file names only, never folders.
 */
#include "install/files/folder_scan.h"

#include "install/files/long_path.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

constexpr size_t kEntriesBetweenMessages = 100;

class Scan {
 public:
  Scan(SetupContext& ctx, const ScanRequest& request, ScanResult& result, size_t maximum)
      : ctx_(ctx), request_(request), patterns_(request.patterns), result_(result), maximum_(maximum) {}

  // Entries carried over from an earlier scan count toward the maximum.
  bool Full() const { return result_.paths.size() >= maximum_; }

  // Returns false only when this folder cannot be listed; a subfolder that cannot be listed is
  // just skipped.
  bool Walk(const ustring& folder) {
    auto entries = ListFolder(ctx_, folder, seen_);
    if (!entries) return false;
    for (const FolderEntry& entry : *entries) {
      // Checked before each entry, so the list stops exactly at the maximum; a recursive Walk
      // returns early and its parent stops at its own next check.
      if (Full()) return true;
      ustring path = JoinPath(folder, entry.name);
      if (entry.attributes & kAttributeDirectory) {
        // Added before its content is walked, which puts a subfolder ahead of its files.
        if (request_.kind != kScanFiles) result_.paths.push_back(path);
        // The test looks at the whole path, so a matching name in any ancestor also stops the
        // descent.
        if (request_.recurse && !(request_.skipSpecial && IsSpecial(path))) Walk(path);
      } else if (request_.kind != kScanFolders && patterns_.Matches(entry.name)) {
        result_.paths.push_back(path);
        result_.totalBytes += int64_t(entry.size);
      }
    }
    return true;
  }

 private:
  // Distribution and backup folders inside a payload are not payload.
  static bool IsSpecial(const ustring& path) {
    // Case-insensitive containment anywhere in the path.
    return ContainsNoCase(path, u"DISTRIBUTIONS") || ContainsNoCase(path, u"_$BACKUPS$_");
  }

  SetupContext& ctx_;
  const ScanRequest& request_;
  NamePatterns patterns_;
  ScanResult& result_;
  size_t maximum_;
  size_t seen_ = 0;
};

}  // namespace

// Example: " *.TXT ; abc*.* " yields {"", ".txt"} and {"abc", ".*"}. A part without "*." becomes
// an extension with an empty prefix, matched anywhere in the name; no usable part means all names.
NamePatterns::NamePatterns(const ustring& text) {
  for (const ustring& part : Split(text, u';')) {
    ustring pattern = ToLower(Trim(part));
    if (pattern.empty()) continue;
    if (pattern == u"*.*") {
      all_ = true;
      continue;
    }
    // Split at the first "*."; the extension keeps its dot.
    size_t star = pattern.find(u"*.");
    if (star == ustring::npos) patterns_.push_back({u"", pattern});
    else patterns_.push_back({pattern.substr(0, star), pattern.substr(star + 1)});
  }
  if (patterns_.empty()) all_ = true;
}

bool NamePatterns::Matches(const ustring& name) const {
  if (all_) return true;
  ustring lower = ToLower(name);
  for (const Pattern& p : patterns_) {
    if (!p.prefix.empty() && !lower.starts_with(p.prefix)) continue;
    // The extension is searched from the end of the prefix on: ".txt" is found at 1 in
    // "a.txt.bak". ".*" needs only the prefix, so "abc*.*" also matches "abcd".
    if (p.extension == u".*" || lower.find(p.extension, p.prefix.size()) != ustring::npos) return true;
  }
  return false;
}

ustring JoinPath(const ustring& folder, const ustring& name) {
  return folder.ends_with(u'\\') ? folder + name : folder + u"\\" + name;
}

std::optional<std::vector<FolderEntry>> ListFolder(SetupContext& ctx, const ustring& folder, size_t& seen) {
  auto entries = ctx.os.files.FindEntries(
      AddLongPathPrefix(ctx.state, JoinPath(folder, u"*.*"), false, kLongPathAlways));
  if (!entries) return std::nullopt;
  std::vector<FolderEntry> kept;
  kept.reserve(entries->size());
  for (FolderEntry& entry : *entries) {
    // Every entry counts, skipped ones included: 250 entries pump messages at the 100th and 200th.
    if (++seen % kEntriesBetweenMessages == 0) ctx.os.dialogs.ProcessPendingMessages();
    if (entry.name == u"." || entry.name == u"..") continue;
    // Junctions and links lead out of the tree.
    if (entry.attributes & kAttributeReparsePoint) continue;
    kept.push_back(std::move(entry));
  }
  return kept;
}

ScanResult ScanFolder(SetupContext& ctx, const ScanRequest& request, std::vector<ustring> earlier) {
  ScanResult result;
  // An empty folder path lists nothing, and `listed` stays false.
  if (request.folder.empty()) return result;
  bool folders = request.kind == kScanFolders;
  // Example: a non-recursive file scan uses maximumFolders, a recursive one and kind 1 use
  // maximumFiles.
  size_t maximum = (folders || (request.kind == kScanFiles && !request.recurse)) ? request.maximumFolders
                                                                                 : request.maximumFiles;
  result.paths = std::move(earlier);
  // Already full: nothing is listed, and the result counts as listed.
  if (result.paths.size() >= maximum) {
    result.listed = true;
    return result;
  }
  // Reserves at most 4096 more entries ahead, never beyond the maximum.
  result.paths.reserve(std::min<size_t>(maximum, result.paths.size() + 4096));

  Scan scan(ctx, request, result, maximum);
  result.listed = scan.Walk(request.folder);
  // The root is appended only while room remains.
  if (request.includeRoot && !scan.Full()) result.paths.push_back(request.folder);
  return result;
}

}  // namespace qel

#include "install/files/folder_scan.h"

#include "install/files/long_path.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

constexpr size_t kEntriesBetweenMessages = 100;

class Scan {
 public:
  Scan(SetupContext& ctx, const ScanRequest& request, std::vector<ustring>& list, size_t maximum)
      : ctx_(ctx), request_(request), patterns_(request.patterns), list_(list), maximum_(maximum) {}

  bool Full() const { return list_.size() >= maximum_; }

  bool Walk(const ustring& folder) {
    auto entries = ListFolder(ctx_, folder, seen_);
    if (!entries) return false;
    for (const FolderEntry& entry : *entries) {
      if (Full()) return true;
      ustring path = JoinPath(folder, entry.name);
      if (entry.attributes & kAttributeDirectory) {
        if (request_.kind != kScanFiles) list_.push_back(path);
        if (request_.recurse && !(request_.skipSpecial && IsSpecial(path))) Walk(path);
      } else if (request_.kind != kScanFolders && patterns_.Matches(entry.name)) {
        list_.push_back(path);
        ctx_.state.ScanTotalBytes += int64_t(entry.size);
      }
    }
    return true;
  }

 private:
  // Distribution and backup folders inside a payload are not payload.
  static bool IsSpecial(const ustring& path) {
    return ContainsNoCase(path, u"DISTRIBUTIONS") || ContainsNoCase(path, u"_$BACKUPS$_");
  }

  SetupContext& ctx_;
  const ScanRequest& request_;
  NamePatterns patterns_;
  std::vector<ustring>& list_;
  size_t maximum_;
  size_t seen_ = 0;
};

}  // namespace

NamePatterns::NamePatterns(const ustring& text) {
  for (const ustring& part : Split(text, u';')) {
    ustring pattern = ToLower(Trim(part));
    if (pattern.empty()) continue;
    if (pattern == u"*.*") {
      all_ = true;
      continue;
    }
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
    if (++seen % kEntriesBetweenMessages == 0) ctx.os.dialogs.ProcessPendingMessages();
    if (entry.name == u"." || entry.name == u"..") continue;
    // Junctions and links lead out of the tree.
    if (entry.attributes & kAttributeReparsePoint) continue;
    kept.push_back(std::move(entry));
  }
  return kept;
}

bool ScanFolder(SetupContext& ctx, const ScanRequest& request) {
  SetupState& s = ctx.state;
  if (request.folder.empty()) return false;
  bool folders = request.kind == kScanFolders;
  std::vector<ustring>& list = folders ? s.FolderList : s.FileList;
  size_t maximum = (folders || (request.kind == kScanFiles && !request.recurse)) ? request.maximumFolders
                                                                                 : request.maximumFiles;
  if (!request.append) list.clear();
  if (request.kind == kScanFilesAndFolders) s.FolderList.clear();
  if (folders) s.FileList.clear();
  s.ScanTotalBytes = 0;
  if (list.size() >= maximum) return true;
  list.reserve(std::min<size_t>(maximum, list.size() + 4096));

  Scan scan(ctx, request, list, maximum);
  bool listed = scan.Walk(request.folder);
  if (request.includeRoot && !scan.Full()) list.push_back(request.folder);
  return listed;
}

}  // namespace qel

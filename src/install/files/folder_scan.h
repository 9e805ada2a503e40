#pragma once
// Folder scans, and the name patterns they share with wildcard deletion.
#include <cstdint>
#include <vector>

#include "core/setup_context.h"
#include "platform/platform.h"

namespace qel {

// Patterns of the form prefix*.ext, matched by containment: *.txt matches
// a.txt and a.txt.bak; abc*.* matches names beginning with abc; "*.*" alone
// matches every name.
class NamePatterns {
 public:
  // Patterns separated by ";".
  explicit NamePatterns(const ustring& patterns);
  bool MatchesAll() const { return all_; }
  bool Matches(const ustring& name) const;

 private:
  struct Pattern {
    ustring prefix, extension;  // lower case
  };
  std::vector<Pattern> patterns_;
  bool all_ = false;
};

enum ScanKind {
  kScanFilesAndFolders = 1,  // files and subfolders
  kScanFiles = 2,            // files
  kScanFolders = 3,          // subfolders
};

struct ScanRequest {
  ustring folder;
  ustring patterns = u"*.*";
  int kind = kScanFiles;
  bool recurse = false;
  // Do not descend into "DISTRIBUTIONS" or "_$BACKUPS$_" folders.
  bool skipSpecial = false;
  // The folder itself comes last in the list.
  bool includeRoot = false;
  size_t maximumFiles = 0;
  // The limit of a folder scan, and of a non-recursive file scan.
  size_t maximumFolders = 0;
};

// What one scan found; the caller keeps what it needs of it.
struct ScanResult {
  // False when the folder itself could not be listed.
  bool listed = false;
  // Full paths in the order found, a subfolder before its content: the files
  // (kind 1 with the subfolders) or the subfolders (kind 3); the folder
  // itself last when asked for. The scan stops adding at the request's
  // maximum.
  std::vector<ustring> paths;
  // Bytes of the files this scan listed.
  int64_t totalBytes = 0;
};

// Scans the folder. The list continues `earlier` (a scan that appends to
// what an earlier one found), whose entries count toward the maximum.
ScanResult ScanFolder(SetupContext& ctx, const ScanRequest& request, std::vector<ustring> earlier = {});

// Lists a folder for the scans: its entries without "." and "..", or nullopt
// when it cannot be listed. Lets the windows breathe every 100 entries.
std::optional<std::vector<FolderEntry>> ListFolder(SetupContext& ctx, const ustring& folder, size_t& entriesSeen);

// `folder` + "\" + `name`, whether or not the folder ends with a backslash.
ustring JoinPath(const ustring& folder, const ustring& name);

}  // namespace qel

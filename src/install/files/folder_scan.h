#pragma once
// Folder scans into FileList / FolderList, and the name patterns they share
// with wildcard deletion.
#include <cstdint>
#include <vector>

#include "control/setup_context.h"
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
  kScanFilesAndFolders = 1,  // files and subfolders into FileList
  kScanFiles = 2,            // files into FileList
  kScanFolders = 3,          // subfolders into FolderList
};

struct ScanRequest {
  ustring folder;
  ustring patterns = u"*.*";
  int kind = kScanFiles;
  bool recurse = false;
  bool append = false;
  // Do not descend into "DISTRIBUTIONS" or "_$BACKUPS$_" folders.
  bool skipSpecial = false;
  // The folder itself comes last in the list.
  bool includeRoot = false;
  size_t maximumFiles = 0;
  // The limit of FolderList, and of FileList for a non-recursive file scan.
  size_t maximumFolders = 0;
};

// Fills FileList / FolderList and ScanTotalBytes. False when the folder
// itself could not be listed.
bool ScanFolder(SetupContext& ctx, const ScanRequest& request);

// Lists a folder for the scans: its entries without "." and "..", or nullopt
// when it cannot be listed. Lets the windows breathe every 100 entries.
std::optional<std::vector<FolderEntry>> ListFolder(SetupContext& ctx, const ustring& folder, size_t& entriesSeen);

// `folder` + "\" + `name`, whether or not the folder ends with a backslash.
ustring JoinPath(const ustring& folder, const ustring& name);

}  // namespace qel

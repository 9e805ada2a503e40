#pragma once
// The files a path of an upgrade or install line names: one file, or the
// files of a folder (and below it, for a tree) whose names a "*." pattern
// matches. Compared by upper-cased, normalised path.
#include "common/text.h"
#include "install/files/folder_scan.h"

namespace qel {

struct UpgradeItem;
struct InstallItem;

class FileScope {
 public:
  // `path`: a file, a folder\pattern, or (`tree` without a pattern) a folder.
  FileScope(const ustring& path, bool tree);
  static FileScope OfSource(const UpgradeItem& item);
  static FileScope OfTarget(const InstallItem& item);

  bool Single() const { return single_; }
  bool Recursive() const { return recursive_; }
  // The file, or the folder of a pattern or tree, as written (normalised) and as key.
  const ustring& Path() const { return path_; }
  const ustring& Key() const { return key_; }
  const ustring& Patterns() const { return patterns_; }
  const NamePatterns& Names() const { return names_; }

  // Whether the file (by key) is one of the scope's.
  bool Covers(const ustring& fileKey) const;
  // Whether the folder (by key) holds files of the scope.
  bool Reaches(const ustring& folderKey) const;
  // Whether the two may name a file in common (patterns of related folders
  // are taken to).
  bool Overlaps(const FileScope& other) const;

 private:
  bool single_, recursive_;
  ustring path_, key_, patterns_;
  NamePatterns names_;
};

}  // namespace qel

/*
 * Turns a path from an upgrade or install line into a scope: either one file, or a folder with
 * name patterns, optionally with the folders below it. It then answers whether a file or folder
 * falls in that scope, and whether two scopes may share a file. Keys are upper-cased normalised
 * paths, so case never matters.
 */
#include "install/upgrade/upgrade_scope.h"

#include "common/paths.h"
#include "core/setup_state.h"

namespace qel {

namespace {

// Only "*." in the last path part makes a pattern, so "C:\App\*.dll" is one and "C:\App\*" is not.
bool IsPattern(const ustring& path) { return NameOf(path).find(u"*.") != ustring::npos; }

// The added backslash keeps a sibling such as C:\APP2 from counting as below C:\APP.
bool Below(const ustring& key, const ustring& folderKey) { return key.starts_with(folderKey + u"\\"); }

}  // namespace

// A pattern keeps only its folder as path and key; a tree without a pattern gets "*.*".
FileScope::FileScope(const ustring& written, bool tree)
    : single_(!tree && !IsPattern(written)), recursive_(tree),
      path_(NormalizePath(Trim(IsPattern(written) ? FolderOf(written) : written))), key_(ToUpper(path_)),
      patterns_(IsPattern(written) ? NameOf(written) : ustring(u"*.*")), names_(patterns_) {}

FileScope FileScope::OfSource(const UpgradeItem& item) { return FileScope(item.Source, item.Recursive); }

FileScope FileScope::OfTarget(const InstallItem& item) {
  size_t tag = FindNoCase(item.SourcePath, u"<RECURSIVE>");
  ustring source = item.SourcePath.substr(0, tag);
  bool tree = tag != ustring::npos;
  // A pattern's target may name only the folder its files go into.
  if (IsPattern(source) && !IsPattern(item.TargetPath))
    return FileScope(RemoveTrailingBackslash(item.TargetPath) + u"\\" + NameOf(source), tree);
  // A target that is not a pattern is made a single file even under <RECURSIVE>.
  return FileScope(item.TargetPath, tree && IsPattern(item.TargetPath));
}

bool FileScope::Reaches(const ustring& folderKey) const {
  return !single_ && (folderKey == key_ || (recursive_ && Below(folderKey, key_)));
}

bool FileScope::Covers(const ustring& fileKey) const {
  if (single_) return fileKey == key_;
  return Reaches(FolderOf(fileKey)) && names_.Matches(NameOf(fileKey));
}

bool FileScope::Overlaps(const FileScope& other) const {
  if (single_) return other.Covers(key_);
  if (other.single_) return Covers(other.key_);
  return Reaches(other.key_) || other.Reaches(key_);
}

}  // namespace qel

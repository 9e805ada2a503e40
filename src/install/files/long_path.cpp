/*
 * Converts paths between their plain and long-path-prefixed forms, and decides from the setup
 * state which form a Windows call gets.
 */
#include "install/files/long_path.h"

namespace qel {

namespace {

constexpr char16_t kPrefix[] = u"\\\\?\\";
constexpr char16_t kUncPrefix[] = u"\\\\?\\UNC\\";

}  // namespace

ustring RemoveLongPathPrefix(const ustring& path) {
  // substr(8) drops the eight characters of "\\?\UNC\" and "\\" restores the UNC form. This check
  // ignores case; the plain prefix check below does not.
  if (StartsWithNoCase(path, kUncPrefix)) return u"\\\\" + path.substr(8);
  if (path.starts_with(kPrefix)) return path.substr(4);
  return path;
}

ustring WithLongPathPrefix(const ustring& path) {
  if (path.starts_with(kPrefix)) return path;
  if (path.starts_with(u"\\\\")) return kUncPrefix + path.substr(2);
  return kPrefix + path;
}

ustring AddLongPathPrefix(const SetupState& s, const ustring& path, bool isTarget, size_t minimumLength) {
  // When the mode does not apply, any prefix the path already carries is removed.
  if (!s.LongPathMode || (isTarget && !s.LongPathInstall)) return RemoveLongPathPrefix(path);
  // A shorter path is returned as given, so a prefix it already has stays.
  if (path.size() < minimumLength) return path;
  return WithLongPathPrefix(path);
}

}  // namespace qel

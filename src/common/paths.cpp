#include "common/paths.h"

namespace qel {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool HasDriveAt(ustring_view path, size_t at) {
  return path.size() >= at + 2 && path[at + 1] == u':' &&
         ((path[at] >= u'A' && path[at] <= u'Z') || (path[at] >= u'a' && path[at] <= u'z'));
}

size_t SkipSeparators(ustring_view path, size_t at) {
  while (at < path.size() && IsSeparator(path[at])) ++at;
  return at;
}

size_t SegmentEnd(ustring_view path, size_t at) {
  while (at < path.size() && !IsSeparator(path[at])) ++at;
  return at;
}

// The part of a path that ".." never climbs above, as it is written out.
struct Root {
  ustring text;         // "C:\\", "C:", "\\\\server\\share", "\\\\?\\C:\\", "\\", ""
  size_t length = 0;    // how much of the path it takes
  bool anchored = false;  // false for relative paths, "C:x" among them
};

// `prefix` followed by the next `parts` segments of `path` from `at`
// (server and share, or a device's volume), doubled separators collapsed.
Root NamedRoot(ustring_view path, ustring prefix, size_t at, int parts) {
  Root root{std::move(prefix), at, true};
  for (int part = 0; part < parts; ++part) {
    size_t from = SkipSeparators(path, root.length);
    if (from == path.size()) break;
    size_t end = SegmentEnd(path, from);
    if (part > 0) root.text += u'\\';
    root.text += path.substr(from, end - from);
    root.length = end;
  }
  return root;
}

Root RootOf(ustring_view path) {
  bool twoSeparators = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (twoSeparators && path.size() >= 4 && (path[2] == u'?' || path[2] == u'.') && IsSeparator(path[3])) {
    ustring prefix = u"\\\\" + ustring(1, path[2]) + u"\\";
    if (StartsWithNoCase(path.substr(4), u"UNC") && path.size() > 7 && IsSeparator(path[7]))
      return NamedRoot(path, prefix + u"UNC\\", 8, 2);
    Root root = NamedRoot(path, prefix, 4, 1);  // "C:" or a volume name
    if (root.length < path.size()) root.text += u'\\';
    return root;
  }
  if (twoSeparators) return NamedRoot(path, u"\\\\", 2, 2);
  if (HasDriveAt(path, 0)) {
    bool anchored = path.size() > 2 && IsSeparator(path[2]);
    ustring text(path.substr(0, 2));
    if (anchored) text += u'\\';
    return {text, 2, anchored};
  }
  if (!path.empty() && IsSeparator(path[0])) return {u"\\", 0, true};
  return {};
}

}  // namespace

bool IsAbsolutePath(ustring_view path) {
  return (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) || HasDriveAt(path, 0);
}

ustring NormalizePath(ustring_view path) {
  Root root = RootOf(path);
  std::vector<ustring_view> kept;
  for (size_t from = root.length; from < path.size();) {
    size_t end = SegmentEnd(path, from);
    ustring_view segment = path.substr(from, end - from);
    if (segment == u"..") {
      if (!kept.empty() && kept.back() != u"..")
        kept.pop_back();
      else if (!root.anchored)
        kept.push_back(segment);
    } else if (!segment.empty() && segment != u".") {
      kept.push_back(segment);
    }
    from = end + 1;
  }
  ustring out = root.text;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0 || (!out.empty() && out.back() != u'\\' && out.back() != u':')) out += u'\\';
    out += kept[i];
  }
  return out;
}

ustring ResolvePath(ustring_view folder, ustring_view path) {
  if (IsAbsolutePath(path) || folder.empty()) return NormalizePath(path);
  // "\\Other" starts at the root of the folder's drive or share.
  if (!path.empty() && IsSeparator(path[0])) return NormalizePath(RootOf(folder).text + ustring(path));
  ustring joined(folder);
  if (!path.empty()) joined += u"\\" + ustring(path);
  return NormalizePath(joined);
}

ustring FolderOf(ustring_view path) {
  size_t slash = path.rfind(u'\\');
  return slash == ustring_view::npos ? ustring() : ustring(path.substr(0, slash));
}

ustring NameOf(ustring_view path) {
  size_t slash = path.rfind(u'\\');
  return ustring(slash == ustring_view::npos ? path : path.substr(slash + 1));
}

}  // namespace qel

/*
 * Answers existence, attribute and size questions about paths. Each function prefixes the path for
 * long-path access, either always or by the setup's long-path rules. A refused query (access
 * denied, sharing or lock violation) is taken to mean that something is there. SplitPath is a pure
 * text helper alongside these.
 */
#include "install/files/path_queries.h"

#include "install/files/file_errors.h"
#include "install/files/long_path.h"

namespace qel {

namespace {

// A query refused this way means something is there.
bool RefusedButPresent(uint32_t error) { return error == 5 || error == 32 || error == 33; }

}  // namespace

std::optional<uint32_t> QueryAttributes(SetupContext& ctx, const ustring& path, uint32_t& error) {
  // The prefix is added here whatever the long-path mode or length.
  auto facts = ctx.os.files.GetFacts(WithLongPathPrefix(path));
  if (facts) return facts->attributes;
  error = ctx.os.system.LastError();
  return std::nullopt;
}

int64_t FileLenU(SetupContext& ctx, const ustring& path) {
  ustring target = AddLongPathPrefix(ctx.state, path, false, kLongPathFiles);
  // The file's facts are tried first. Otherwise the file is opened to ask its size. A failed open
  // or an unknown size gives -1.
  if (auto facts = ctx.os.files.GetFacts(target)) return int64_t(facts->size);
  FileHandle file = ctx.os.files.OpenFile(target, false, FileCreation::OpenExisting);
  if (!file) return -1;
  auto size = ctx.os.files.SizeOf(file);
  ctx.os.files.Close(file);
  return size ? int64_t(*size) : -1;
}

bool FileExistsU(SetupContext& ctx, const ustring& path) {
  if (path.empty()) return false;
  auto found = ctx.os.files.FindEntries(AddLongPathPrefix(ctx.state, path, false, kLongPathFiles));
  // Only a non-folder match answers yes here. A folder falls through to the attribute query, which
  // also succeeds for folders.
  if (found)
    for (const FolderEntry& entry : *found)
      if (!(entry.attributes & kAttributeDirectory)) return true;
  uint32_t error = 0;
  return QueryAttributes(ctx, path, error) || RefusedButPresent(error);
}

bool FolderExistsU(SetupContext& ctx, const ustring& path) {
  if (path.empty()) return false;
  uint32_t error = 0;
  // A trailing backslash is added before the query, so "C:\Temp" is queried as "C:\Temp\".
  auto attributes = QueryAttributes(ctx, path.ends_with(u'\\') ? path : path + u"\\", error);
  return attributes ? (*attributes & kAttributeDirectory) != 0 : RefusedButPresent(error);
}

uint32_t GetAttr(SetupContext& ctx, const ustring& path) {
  uint32_t error = 0;
  auto attributes = QueryAttributes(ctx, path, error);
  if (!attributes) ThrowWindowsError(error, u"GetAttr function", u"GetAttr error ");
  // Exactly normal (0x80) maps to 0, the value SetAttrU turns back into normal.
  return *attributes == kAttributeNormal ? 0 : *attributes;
}

bool SetAttrU(SetupContext& ctx, const ustring& path, uint32_t attributes) {
  return ctx.os.files.SetAttributes(WithLongPathPrefix(path), attributes == 0 ? kAttributeNormal : attributes);
}

// For example: "C:\a\b.txt" gives "C:\a|b.txt", "b.txt" gives "|b.txt", "C:\a\" gives "C:\a|", and
// "C:\a\\b" gives "C:\a|b". An empty separator gives "|" plus the whole path.
ustring SplitPath(const ustring& path, const ustring& separator) {
  if (separator.empty()) return u"|" + path;
  if (path.ends_with(separator)) return path.substr(0, path.size() - separator.size()) + u"|";
  size_t last = path.rfind(separator);
  if (last == ustring::npos) return u"|" + path;
  ustring folder = path.substr(0, last);
  while (folder.ends_with(separator)) folder.resize(folder.size() - separator.size());
  return folder + u"|" + path.substr(last + separator.size());
}

}  // namespace qel

/*
 * Writes the packing command's output folder. InspectOutputFolder gathers facts about the folder
 * for the placement decision. EmptyFolder clears an earlier packing. WriteDistribution copies the
 * payload, then Setup.exe, and embeds the definition container as a resource through the Windows
 * resource-update calls. Each step reports failure as a text and success as an empty text, using
 * the std::error_code overloads of std::filesystem.
 */
#include "platform/win32/windows_api.h"

#include "packing.h"

#include <system_error>

#include "platform/win32/wide.h"

namespace qel::pack {

namespace fs = std::filesystem;

namespace {

constexpr int kRcData = 10, kDefinitionResourceId = 17;

ustring Text(const fs::path& p) { return win32::U(p.wstring()); }

ustring Failure(const ustring& what, const fs::path& p, const std::error_code& error) {
  // The system message is appended only when an error is set, as in "cannot create X: message".
  return what + u" " + Text(p) + (error ? u": " + FromUtf8(error.message()) : ustring());
}

// True when the canonical components of outer are a prefix of those of inner, including the same
// path: C:\a\b against C:\a gives true.
bool IsInside(const fs::path& inner, const fs::path& outer) {
  std::error_code error;
  fs::path a = fs::weakly_canonical(inner, error), b = fs::weakly_canonical(outer, error);
  auto [end, ignored] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return end == b.end();
}

// Every file and folder below `from` into the existing folder `to`.
ustring CopyFolderContent(const fs::path& from, const fs::path& to) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    fs::path target = to / fs::relative(it->path(), from, error);
    if (error) break;
    if (it->is_directory(error)) {
      // create_directory returns false without an error for a folder that already exists, which is
      // accepted.
      if (!fs::create_directory(target, error) && error) return Failure(u"cannot create", target, error);
    } else if (!fs::copy_file(it->path(), target, error)) {
      return Failure(u"cannot copy the payload file", it->path(), error);
    }
  }
  return error ? Failure(u"cannot read the payload folder", from, error) : ustring();
}

// Data resource 17 of the copy, language neutral, as Setup looks it up.
ustring EmbedDefinition(const fs::path& exe, const std::vector<uint8_t>& container) {
  // FALSE keeps the copy's existing resources and adds to them.
  HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
  if (!update) return u"cannot open " + Text(exe) + u" to add the definition (error " + ToText(GetLastError()) + u")";
  BOOL added = UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(kDefinitionResourceId),
                               MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), const_cast<uint8_t*>(container.data()),
                               DWORD(container.size()));
  // Saved before EndUpdateResourceW can overwrite the last error.
  DWORD addError = GetLastError();
  // Passing !added as the discard flag throws away the update when the add failed, and that case
  // reports the add's error instead of EndUpdateResourceW's.
  if (!EndUpdateResourceW(update, !added) || !added)
    return u"cannot add the definition to " + Text(exe) + u" (error " + ToText(added ? GetLastError() : addError) +
           u")";
  return {};
}

}  // namespace

OutputFolderFacts InspectOutputFolder(const fs::path& outDir, const fs::path& payloadDir, const fs::path& definition,
                                      Resources& resources) {
  OutputFolderFacts facts;
  std::error_code error;
  facts.exists = fs::exists(outDir, error);
  // A missing folder keeps every other fact at its default.
  if (!facts.exists) return facts;
  facts.isFolder = fs::is_directory(outDir, error);
  facts.empty = facts.isFolder && fs::is_empty(outDir, error);
  fs::path exe = outDir / L"Setup.exe";
  facts.holdsPackedSetup =
      fs::is_regular_file(exe, error) && resources.LoadFileResource(Text(exe), kRcData, kDefinitionResourceId);
  facts.holdsSources = IsInside(payloadDir, outDir) || IsInside(definition, outDir);
  fs::path absolute = fs::absolute(outDir, error);
  // An absolute path with no relative part, such as "C:\", is a drive root.
  facts.isRoot = !absolute.has_relative_path();
  return facts;
}

ustring EmptyFolder(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    // A link inside goes, not what it points to.
    fs::remove_all(it->path(), error);
    // Stops at the first entry that cannot be removed.
    if (error) return Failure(u"cannot delete", it->path(), error);
  }
  return error ? Failure(u"cannot read the output folder", folder, error) : ustring();
}

ustring WriteDistribution(const fs::path& setupExe, const std::vector<uint8_t>& container, const fs::path& payloadDir,
                          const fs::path& outDir) {
  std::error_code error;
  if (!fs::is_directory(payloadDir, error)) return Failure(u"no payload folder", payloadDir, error);
  // Copying into a folder inside the payload would make the recursive walk reach the copies it is
  // writing.
  if (IsInside(outDir, payloadDir)) return u"the output folder must not lie inside the payload folder";
  // An existing folder makes create_directories return false without an error, which is accepted.
  if (!fs::create_directories(outDir, error) && error) return Failure(u"cannot create", outDir, error);
  ustring copyFailure = CopyFolderContent(payloadDir, outDir);
  if (!copyFailure.empty()) return copyFailure;
  fs::path exe = outDir / L"Setup.exe";
  // Checked after the payload copy, so a Setup.exe found here came from the payload.
  if (fs::exists(exe, error)) return u"the payload folder holds a Setup.exe of its own";
  if (!fs::copy_file(setupExe, exe, error)) return Failure(u"cannot copy Setup.exe to", exe, error);
  return EmbedDefinition(exe, container);
}

}  // namespace qel::pack

// The in-memory Windows' self-registering libraries and font table.
#include "fakes/fake_windows.h"

namespace qel::fake {

namespace {

constexpr uint32_t kModuleNotFound = 126;

ustring WithoutLongPrefix(const ustring& path) {
  return path.starts_with(u"\\\\?\\") ? path.substr(4) : path;
}

}  // namespace

// Each call is recorded with its resolved path before anything is decided, so a test sees it even
// when its own hook chooses the outcome.
LibraryCallResult FakeWindows::RunLibraryExport(const ustring& path, const std::string& entry,
                                                uint32_t milliseconds) {
  // A library loads from where the file system leads.
  libraryExports.push_back({Resolve(path), entry, milliseconds});
  // A hook set by the test gets the recorded call and decides the whole result.
  if (onLibraryExport) return onLibraryExport(libraryExports.back());
  // A library whose file is missing is not loaded, with error 126; any existing file counts as run
  // with exit code 0.
  if (!files.count(Resolve(path))) return {LibraryCallStatus::NotLoaded, 0, kModuleNotFound};
  return {LibraryCallStatus::Ran, 0, 0};
}

std::optional<ustring> FakeWindows::DescribeLoadedFont(const ustring& path) {
  ustring plain = WithoutLongPrefix(path);
  auto font = fontFiles.find(plain);
  // A description comes only when descriptions are on, AddFontFile loaded the font, fontFiles
  // knows it and its text is not empty.
  if (!fontDescriptions || !loadedFonts.count(plain) || font == fontFiles.end() || font->second.description.empty())
    return std::nullopt;
  return font->second.description;
}

int FakeWindows::AddFontFile(const ustring& path) {
  ustring plain = WithoutLongPrefix(path);
  auto font = fontFiles.find(plain);
  // Gives 0 fonts unless the path is a known font file that also exists; loadedFonts keys drop the
  // long-path prefix, as all three font calls do.
  if (font == fontFiles.end() || !files.count(plain)) return 0;
  loadedFonts.insert(plain);
  return font->second.fonts;
}

bool FakeWindows::RemoveFontFile(const ustring& path) { return loadedFonts.erase(WithoutLongPrefix(path)) > 0; }

}  // namespace qel::fake

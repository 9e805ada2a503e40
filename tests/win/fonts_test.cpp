// Installing a font for real: a font file of Debian's fonts-liberation
// (which Wine's packages depend on) or fonts-dejavu, copied into the fonts
// folder at test time, added to the font table and registered, then taken
// away again by the uninstall statements the installation handed back.
#include "install/files/fonts.h"
#include "install/registry/registry_statements.h"

#include "install_files_support.h"

namespace qel::win32::test {
namespace {

constexpr char16_t kFontsKeyPath[] = u"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts";

// The first of the Linux fonts this machine has, through Wine's Z: drive.
std::optional<ustring> LinuxFont() {
  for (const char16_t* path : {u"Z:\\usr\\share\\fonts\\truetype\\liberation\\LiberationSans-Regular.ttf",
                               u"Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf"}) {
    if (GetFileAttributesW(W(ustring(path))) != INVALID_FILE_ATTRIBUTES) return ustring(path);
  }
  return std::nullopt;
}

class FontsOnWindows : public EngineOnWindows {
 protected:
  void TearDown() override {
    for (const ustring& face : faces_) {
      for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
        DeleteRaw(HKEY_LOCAL_MACHINE, kFontsKeyPath, face, ViewFlag(view));
    }
    for (const ustring& path : copied_) {
      os_.system.RemoveFontFile(path);
      DeleteFileW(W(path));
    }
  }

  // A copy of `from` in the fonts folder under a name of this test.
  ustring CopyIntoFonts(const ustring& from, const ustring& extension) {
    ustring name = UniqueName(u"qelfont") + extension;
    ustring path = state_.FontsFolder + u"\\" + name;
    EXPECT_TRUE(CopyFileW(W(from), W(path), FALSE)) << ToUtf8(path);
    copied_.push_back(path);
    return path;
  }
  static ustring NameOf(const ustring& path) { return path.substr(path.rfind(u'\\') + 1); }

  std::optional<ustring> Entry(const ustring& face, RegistryView view) {
    auto value = ReadRaw(HKEY_LOCAL_MACHINE, kFontsKeyPath, face, ViewFlag(view));
    if (!value) return std::nullopt;
    EXPECT_EQ(value->type, DWORD(REG_SZ));
    return value->Text();
  }

  // Carries out "DELETEVALUE:[64BIT]HKEY_LOCAL_MACHINE\<key><VALUE><name>"
  // as the uninstaller will.
  void Uninstall(const FontRegistryEntry& entry) {
    RegistryStatement st = ParseRegistryStatement(entry.uninstallStatement);
    EXPECT_EQ(st.kind, StatementKind::DeleteValue) << ToUtf8(entry.uninstallStatement);
    EXPECT_EQ(st.view == RegistryView::Bits64, entry.view == RegistryView::Bits64) << ToUtf8(entry.uninstallStatement);
    EXPECT_EQ(st.root, RootKey::LocalMachine);
    // Windows shares the Fonts key between the views: the second statement
    // may find its value gone already.
    os_.registry.DeleteValue(st.root, st.subkey, st.valueName, entry.view);
  }

  std::vector<ustring> copied_, faces_;
};

TEST_F(FontsOnWindows, AFontIsInstalledAndItsStatementsTakeItsEntriesAway) {
  std::optional<ustring> source = LinuxFont();
  ASSERT_TRUE(source) << "no font of Debian's fonts-liberation or fonts-dejavu under /usr/share/fonts/truetype";
  ASSERT_FALSE(state_.FontsFolder.empty());
  ustring path = CopyIntoFonts(*source, u".ttf");
  ustring name = NameOf(path);

  FontInstallOutcome outcome = InstallFont(ctx_, path, name);
  faces_.push_back(outcome.faceName);
  EXPECT_GT(outcome.result, 0);
  EXPECT_TRUE(outcome.fontChangeBroadcast);
  EXPECT_TRUE(outcome.faceName.ends_with(u" (TrueType)")) << ToUtf8(outcome.faceName);
  EXPECT_EQ(state_.LogBuffer, u"");

  // One entry per view of 64-bit Windows, the 64-bit one first, each naming
  // the file.
  ASSERT_EQ(outcome.entries.size(), state_.Is64BitOs ? 2u : 1u);
  EXPECT_EQ(outcome.entries.front().view, state_.Is64BitOs ? RegistryView::Bits64 : RegistryView::Bits32);
  for (const FontRegistryEntry& entry : outcome.entries) EXPECT_EQ(Entry(outcome.faceName, entry.view), name);

  for (const FontRegistryEntry& entry : outcome.entries) Uninstall(entry);
  for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64})
    EXPECT_EQ(Entry(outcome.faceName, view), std::nullopt);
}

TEST_F(FontsOnWindows, AFileTheFontTableRefusesIsStillRegistered) {
  // Not a font: nothing is added, but the entries are written (Windows may
  // load the file at its next start) and handed back for the uninstaller.
  TempFolder temp;
  ustring text = temp / u"notafont.txt";
  ASSERT_TRUE(os_.files.WriteFile(text, std::vector<uint8_t>(4096, 'x')));
  ustring path = CopyIntoFonts(text, u".ttf");

  FontInstallOutcome outcome = InstallFont(ctx_, path, NameOf(path));
  faces_.push_back(outcome.faceName);
  EXPECT_EQ(outcome.result, kFontNotInstalled);
  EXPECT_FALSE(outcome.fontChangeBroadcast);
  ASSERT_EQ(outcome.entries.size(), state_.Is64BitOs ? 2u : 1u);
  EXPECT_EQ(Entry(outcome.faceName, RegistryView::Bits32), NameOf(path));
}

}  // namespace
}  // namespace qel::win32::test

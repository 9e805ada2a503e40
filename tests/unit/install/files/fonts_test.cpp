#include <gtest/gtest.h>

#include "file_test_bench.h"
#include "install/files/fonts.h"

namespace qel {
namespace {

using test::FilesBench;

constexpr char16_t kFontsFolder[] = u"C:\\Windows\\Fonts";
const std::string kWarning =
    " - WARNING: Font could not be added to the HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS "
    "NT\\CURRENTVERSION\\Fonts registry key. If you are not an Admin user, make sure you have the necessary rights "
    "to modify this key. Because of this failure, this font may not be available after a reboot.";
const ustring kFontsKeyText = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts<VALUE>";
const ustring kDelete = u"DELETEVALUE:" + kFontsKeyText;

class InstallFontTest : public ::testing::Test {
 protected:
  InstallFontTest() {
    s.Is64BitOs = true;
    w.folders.insert(kFontsFolder);
  }
  // A font file copied into the fonts folder.
  ustring Copied(const ustring& name, const ustring& description = u"", int fonts = 1) {
    ustring path = ustring(kFontsFolder) + u"\\" + name;
    w.AddFile(path, "font");
    w.fontFiles[path] = {description, fonts};
    return path;
  }
  std::optional<ustring> Entry(RegistryView view, const ustring& face) {
    auto value = w.QueryValue(RootKey::LocalMachine, kFontsKey, face, view);
    if (!value) return std::nullopt;
    return value->text;
  }

  FilesBench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
};

TEST_F(InstallFontTest, AddedToTheTableAndRegisteredInBothViews) {
  ustring path = Copied(u"QelSans.ttf", u"Qel Sans Regular (TrueType)", 1);
  FontInstallOutcome outcome = InstallFont(bench.ctx, path, u"QelSans.ttf");

  EXPECT_EQ(outcome.result, 1);
  EXPECT_TRUE(w.loadedFonts.count(path));
  // The font table's own description names the entry once the font is in.
  EXPECT_EQ(outcome.faceName, u"Qel Sans Regular (TrueType)");
  EXPECT_EQ(Entry(RegistryView::Bits64, outcome.faceName), ustring(u"QelSans.ttf"));
  EXPECT_EQ(Entry(RegistryView::Bits32, outcome.faceName), ustring(u"QelSans.ttf"));
  ASSERT_EQ(outcome.entries.size(), 2u);
  EXPECT_EQ(outcome.entries[0].view, RegistryView::Bits64);
  EXPECT_EQ(outcome.entries[0].uninstallStatement, u"DELETEVALUE:[64BIT]" + kFontsKeyText + u"Qel Sans Regular (TrueType)");
  EXPECT_EQ(outcome.entries[1].view, RegistryView::Bits32);
  EXPECT_EQ(outcome.entries[1].uninstallStatement, u"DELETEVALUE:[32BIT]" + kFontsKeyText + u"Qel Sans Regular (TrueType)");
  EXPECT_TRUE(outcome.fontChangeBroadcast);
  EXPECT_EQ(w.fontChangeBroadcasts, 1);
  EXPECT_EQ(s.LogBuffer, u"");
}

TEST_F(InstallFontTest, ThirtyTwoBitWindowsHasOneEntryWithoutViewMark) {
  s.Is64BitOs = false;
  ustring path = Copied(u"Two.fon", u"Two Faces", 2);
  FontInstallOutcome outcome = InstallFont(bench.ctx, path, u"Two.fon");
  EXPECT_EQ(outcome.result, 2);
  EXPECT_EQ(outcome.faceName, u"Two Faces");
  ASSERT_EQ(outcome.entries.size(), 1u);
  EXPECT_EQ(outcome.entries[0].view, RegistryView::Bits32);
  EXPECT_EQ(outcome.entries[0].uninstallStatement, kDelete + u"Two Faces");
  EXPECT_EQ(Entry(RegistryView::Bits64, u"Two Faces"), std::nullopt);
}

TEST_F(InstallFontTest, FaceNameWithoutDescription) {
  // Without a description (Wine gives none) the entry is named after the file.
  w.fontDescriptions = false;
  struct Case {
    ustring name, description, face;
  } cases[] = {
      {u"DejaVuSans.ttf", u"", u"DejaVuSans (TrueType)"},
      {u"qel.sans.TTF", u"", u"qel (TrueType)"},
      {u"Qel.otf", u"", u"Qel"},
      {u"QelSerif.ttc", u"", u"QelSerif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    FontInstallOutcome outcome = InstallFont(bench.ctx, Copied(c.name), c.name);
    EXPECT_EQ(outcome.faceName, c.face);
    EXPECT_EQ(Entry(RegistryView::Bits32, c.face), c.name);
  }
  // A description that says TrueType already keeps its own spelling.
  w.fontDescriptions = true;
  EXPECT_EQ(InstallFont(bench.ctx, Copied(u"Mono.ttf", u"Qel Mono (truetype)"), u"Mono.ttf").faceName,
            u"Qel Mono (truetype)");
}

TEST_F(InstallFontTest, AFontTheTableHoldsIsLeftAlone) {
  ustring path = Copied(u"QelSans.ttf", u"Qel Sans (TrueType)");
  w.loadedFonts.insert(path);
  FontInstallOutcome outcome = InstallFont(bench.ctx, path, u"QelSans.ttf");
  EXPECT_EQ(outcome.result, kFontAlreadyInstalled);
  EXPECT_TRUE(outcome.entries.empty());
  EXPECT_EQ(Entry(RegistryView::Bits32, u"Qel Sans (TrueType)"), std::nullopt);
  EXPECT_EQ(w.fontChangeBroadcasts, 0);
}

TEST_F(InstallFontTest, AnEntryThatDoesNotStickIsAWarningAndNoInstall) {
  ustring path = Copied(u"QelSans.ttf", u"Qel Sans (TrueType)");
  // The 32-bit view's key refuses the write; the 64-bit one takes it.
  w.registryFault = [](std::string_view call, const ustring& key) -> uint32_t {
    return call == "SetValue" && ContainsNoCase(key, u"Wow6432Node") ? 5 : 0;
  };
  FontInstallOutcome outcome = InstallFont(bench.ctx, path, u"QelSans.ttf");
  EXPECT_EQ(outcome.result, kFontNotInstalled);
  EXPECT_TRUE(bench.Logged(kWarning + "\r\n")) << ToUtf8(s.LogBuffer);
  // What was written is still handed back for the uninstaller.
  ASSERT_EQ(outcome.entries.size(), 1u);
  EXPECT_EQ(outcome.entries[0].view, RegistryView::Bits64);
  // The font is in the table all the same, and the windows hear of it.
  EXPECT_TRUE(w.loadedFonts.count(path));
  EXPECT_TRUE(outcome.fontChangeBroadcast);
}

TEST_F(InstallFontTest, AFontThatCannotBeAddedIsStillRegistered) {
  // Not a font the table can load: nothing added, but the entry is written
  // (Windows may load it at the next start) and reported for the uninstaller.
  ustring path = ustring(kFontsFolder) + u"\\broken.ttf";
  w.AddFile(path, "not a font");
  FontInstallOutcome outcome = InstallFont(bench.ctx, path, u"broken.ttf");
  EXPECT_EQ(outcome.result, kFontNotInstalled);
  EXPECT_EQ(outcome.faceName, u"broken (TrueType)");
  EXPECT_EQ(outcome.entries.size(), 2u);
  EXPECT_FALSE(outcome.fontChangeBroadcast);
  EXPECT_EQ(w.fontChangeBroadcasts, 0);
  EXPECT_EQ(s.LogBuffer, u"");
}

}  // namespace
}  // namespace qel

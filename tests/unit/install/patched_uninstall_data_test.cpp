#include "install/patch/patched_uninstall_data.h"

#include <gtest/gtest.h>

#include "core/text_codec.h"
#include "fakes/fake_windows.h"
#include "i18n/language.h"
#include "install/uninstall/uninstall_data.h"
#include "journal/undo.h"

namespace qel {
namespace {

constexpr char16_t kFolder[] = u"C:\\Program Files\\Box";
constexpr char16_t kFile[] = u"C:\\Program Files\\Box\\QELun.dat";
constexpr char16_t kEntry[] = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Box 1.0";
constexpr char16_t kRunLine[] =
    u"\"C:\\Program Files\\Box\\Uninstall-Box.exe\" \"C:\\Program Files\\Box\\QELun1.dat\" /AUTO";
constexpr uint32_t kHiddenReadOnly = 0x3;

std::vector<ustring> UninstallData(bool runPrograms) {
  std::vector<ustring> lines{u"<PROGRAMINFO>", u"NAME:Box", u"VERSION:1.0", u"</PROGRAMINFO>",
                             u"<UNINSTALLFILES>", u"C:\\Program Files\\Box\\box.exe", u"</UNINSTALLFILES>"};
  if (runPrograms) lines.insert(lines.end(), {u"<RUNPROGRAMS>", u"C:\\Tools\\cleanup.exe", u"</RUNPROGRAMS>"});
  lines.push_back(u"*****END OF UNINSTALL DEFINITION FILE FOR Box 1.0*****");
  return lines;
}

// The run line goes right after "<RUNPROGRAMS>"; without the section, a new
// one stands before the end line; a file with neither takes nothing.
TEST(PatchRunLine, GoesIntoTheRunProgramsSection) {
  const std::vector<ustring> end{u"*****END OF UNINSTALL DEFINITION FILE FOR Box 1.0*****"};
  struct Case {
    std::vector<ustring> lines, expected;
  } cases[] = {
      {{u"<registry>", u"</registry>", u"<runprograms>", u"a.exe", u"</runprograms>", end[0]},
       {u"<registry>", u"</registry>", u"<runprograms>", u"run", u"a.exe", u"</runprograms>", end[0]}},
      {{u"<REGISTRY>", u"</REGISTRY>", end[0]},
       {u"<REGISTRY>", u"</REGISTRY>", u"<RUNPROGRAMS>", u"run", u"</RUNPROGRAMS>", u"", end[0]}},
      {{u"<REGISTRY>", u"</REGISTRY>"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WithPatchRunLine(c.lines, u"run"), c.expected);
}

// A patch run about to edit the uninstall data of Box 1.0.
struct PatchEdit {
  PatchEdit() {
    bench.UseRealLanguageFile();
    LoadLanguage(bench.ctx, u"ENGLISH");
    s.Quiet = QuietMode::Silent;
    s.TempFolder = u"C:\\Temp";
    for (const char16_t* folder : {u"C:\\Temp", u"C:\\Program Files", kFolder}) w.folders.insert(folder);
    s.InstallType = s.DefinedInstallType = u"Patch";
    s.InstallFolder = kFolder;
    s.FoundUninstallFilePath = kFile;
    s.FoundUninstallerPath = ustring(kFolder) + u"\\Uninstall-Box.exe";
    s.UninstallerFileName = u"Uninstall-Box.exe";
    s.UninstallerTargetPath = s.FoundUninstallerPath;
    s.UninstallFilePath = ustring(kFolder) + u"\\QELun1.dat";
  }

  // The patched version as Setup left it: its uninstall data, hidden and
  // read-only, and its entry vouching for it (or not).
  void Installed(const std::vector<ustring>& lines, int codePage, bool withChecksum = true) {
    original = EncodeLines(w, lines, codePage);
    w.files[kFile] = original;
    w.attributes[kFile] = kHiddenReadOnly;
    w.SetValue(RootKey::LocalMachine, kEntry, u"UninstallString",
               RegistryValue::String(u"\"" + s.FoundUninstallerPath + u"\" \"" + ustring(kFile) + u"\""),
               RegistryView::Bits32);
    if (withChecksum)
      w.SetValue(RootKey::LocalMachine, kEntry, kUninstallFileHashValue,
                 RegistryValue::String(UninstallFileHash(bench.ctx, original)), RegistryView::Bits32);
  }
  std::optional<ustring> Checksum() {
    std::optional<RegistryValue> value =
        w.QueryValue(RootKey::LocalMachine, kEntry, kUninstallFileHashValue, RegistryView::Bits32);
    return value ? std::optional<ustring>(value->text) : std::nullopt;
  }
  std::vector<ustring> LinesNow() {
    ustring text = DecodeBuffer(w, w.files.at(kFile), -1);
    std::vector<ustring> lines = Split(ReplaceAll(text, u"\r\n", u"\n"), u'\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }
  int Edit() {
    return bench.RunToEnd([&] { ModifyPatchedUninstallInfo(bench.ctx); });
  }
  void TakeBack() { UndoChanges(bench.ctx, s.Journal.Effective(), UndoPurpose::Reversal); }

  fake::Bench bench;
  SetupState& s = bench.state;
  fake::FakeWindows& w = bench.windows;
  std::vector<uint8_t> original;
};

// The run line is added in the file's own encoding, the file keeps its
// attributes, and the entry's checksum follows; the journal's undo puts the
// unedited file and its checksum back.
TEST(PatchEditTest, TheEditKeepsTheEncodingAndTheChecksumAndIsUndone) {
  struct Case {
    int codePage;
    bool runPrograms;
  } cases[] = {{1200, true}, {0, false}, {65001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("code page " + std::to_string(c.codePage));
    PatchEdit fresh;
    fresh.Installed(UninstallData(c.runPrograms), c.codePage);
    const std::optional<ustring> checksumBefore = fresh.Checksum();
    ASSERT_EQ(fresh.Edit(), -1);

    const std::vector<uint8_t>& edited = fresh.w.files.at(kFile);
    EXPECT_EQ(ClassifyByteOrderMark(edited.data(), edited.size()),
              ClassifyByteOrderMark(fresh.original.data(), fresh.original.size()));
    EXPECT_EQ(fresh.LinesNow(), WithPatchRunLine(UninstallData(c.runPrograms), kRunLine));
    EXPECT_EQ(fresh.w.attributes[kFile], kHiddenReadOnly);
    EXPECT_EQ(fresh.Checksum(), UninstallFileHash(fresh.bench.ctx, edited));
    EXPECT_NE(fresh.Checksum(), checksumBefore);
    EXPECT_FALSE(fresh.w.FileExists(ustring(kFolder) + u"\\untemp.dat"));

    fresh.TakeBack();
    EXPECT_EQ(fresh.w.files.at(kFile), fresh.original);
    EXPECT_EQ(fresh.Checksum(), checksumBefore);
    EXPECT_EQ(fresh.w.attributes[kFile], kHiddenReadOnly);
    EXPECT_FALSE(fresh.w.FileExists(fresh.s.CleanupFolderAtExit + u"\\unedited-QELun.dat"));
  }
}

// An entry written without a checksum gets none: it vouched for nothing.
TEST(PatchEditTest, AnEntryWithoutChecksumStaysWithout) {
  PatchEdit patch;
  patch.Installed(UninstallData(true), 1200, false);
  ASSERT_EQ(patch.Edit(), -1);
  EXPECT_EQ(patch.LinesNow(), WithPatchRunLine(UninstallData(true), kRunLine));
  EXPECT_FALSE(patch.Checksum());
}

// Whatever stops the edit ends Setup with 11 and text 37 (the short text in
// the silent error file); the patched version's data and checksum are as
// they were once the run is taken back. A file that is not the one Setup
// wrote is not edited at all.
TEST(PatchEditTest, AFailedEditEndsWithElevenAndChangesNothing) {
  enum Fault { Tampered, Incomplete, NoReplace, NoChecksum, Unreadable, WorkFileThere };
  for (Fault fault : {Tampered, Incomplete, NoReplace, NoChecksum, Unreadable, WorkFileThere}) {
    SCOPED_TRACE("fault " + std::to_string(fault));
    PatchEdit fresh;
    std::vector<ustring> lines = UninstallData(false);
    if (fault == Incomplete) lines.pop_back();
    fresh.Installed(lines, 1200);
    if (fault == Tampered) {
      fresh.w.files[kFile].push_back('x');
      fresh.w.files[kFile].push_back(0);
      fresh.original = fresh.w.files[kFile];
    }
    const std::optional<ustring> checksumBefore = fresh.Checksum();
    fresh.w.fileFault = [&](std::string_view call, const ustring&) -> uint32_t {
      return fault == NoReplace && call == "ReplaceFile" ? 5 : 0;
    };
    if (fault == Unreadable) fresh.w.heldElsewhere.insert(kFile);
    if (fault == WorkFileThere) fresh.w.AddFile(ustring(kFolder) + u"\\untemp.dat", "the user's");
    fresh.w.registryFault = [&](std::string_view call, const ustring&) -> uint32_t {
      return fault == NoChecksum && call == "SetValue" ? 5 : 0;
    };
    EXPECT_EQ(fresh.Edit(), 11);
    EXPECT_TRUE(fresh.w.FileText(u"C:\\Temp\\qelreturnerror.dat")
                    .starts_with("Could not modify the uninstall settings file for the program to patch."));
    fresh.w.fileFault = nullptr;
    fresh.w.registryFault = nullptr;
    fresh.w.heldElsewhere.clear();
    fresh.TakeBack();
    EXPECT_EQ(fresh.w.files.at(kFile), fresh.original);
    EXPECT_EQ(fresh.Checksum(), checksumBefore);
    EXPECT_EQ(fresh.w.FileText(ustring(kFolder) + u"\\untemp.dat"), fault == WorkFileThere ? "the user's" : "");
  }
}

// A patch uses the uninstaller of the version it patches.
TEST(PatchUninstaller, TheNameComesFromTheFoundInstallation) {
  struct Case {
    const char16_t* type;
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {u"Patch", u"Uninstall-BoxFix1.exe", u"Uninstall-Box.exe"},
      {u"Patch", u"", u""},  // no uninstall support: none
      {u"ApplicationWithUpgradeSupport", u"Uninstall-Box2.exe", u"Uninstall-Box2.exe"},
  };
  for (const Case& c : cases) {
    SetupState s;
    s.DefinedInstallType = c.type;
    s.UninstallerFileName = c.name;
    s.FoundUninstallerPath = u"C:\\Program Files\\Box\\Uninstall-Box.exe";
    TakePatchUninstallerName(s);
    EXPECT_EQ(s.UninstallerFileName, c.expected) << ToUtf8(c.type);
  }
}

}  // namespace
}  // namespace qel

// Saving the kept files of an upgrade and putting them in place (or back),
// and what the journal makes of a run that ends anywhere in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "fakes/fake_windows.h"
#include "install/upgrade/upgrade_file_list.h"
#include "install/upgrade/upgrade_items.h"
#include "install/upgrade/upgrade_paths.h"
#include "install/upgrade/upgrade_placing.h"
#include "install/upgrade/upgrade_saving.h"
#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "journal/undo.h"

namespace qel {
namespace {

constexpr char16_t kEarlier[] = u"C:\\Program Files\\Tool Box 1";
constexpr char16_t kNew[] = u"C:\\Program Files\\Tool Box";
constexpr char16_t kJournals[] = u"C:\\ProgramData\\QELSetup Journals";

// The user's data in the earlier program folder, by path below it, and where
// each file belongs in the new one.
const std::map<ustring, std::string> kUserFiles{
    {u"data.db", "the database"},
    {u"Profiles\\a\\p.ini", "profile a"},
    {u"Profiles\\b.ini", "profile b"},
    {u"Reports\\r1.txt", "report 1"},
};
const std::map<ustring, ustring> kDestinations{
    {u"data.db", u"db\\data.db"},
    {u"Profiles\\a\\p.ini", u"Profiles\\a\\p.ini"},
    {u"Profiles\\b.ini", u"Profiles\\b.ini"},
    {u"Reports\\r1.txt", u"Reports\\r1.txt"},
};

// Earlier and New build full paths by joining a name below each program folder with a backslash.
// UserFilesAt takes them as its path function.
ustring Earlier(const ustring& name) { return ustring(kEarlier) + u"\\" + name; }
ustring New(const ustring& name) { return ustring(kNew) + u"\\" + name; }

// Each parent folder is registered before the file is added. The search starts at index 3 to step
// past "C:\", so the bare drive is never inserted. For "C:\Program Files\Tool Box
// 1\Profiles\a\p.ini" it inserts "C:\Program Files", "...\Tool Box 1", "...\Profiles" and
// "...\Profiles\a".
void Put(fake::FakeWindows& w, const ustring& path, const std::string& text) {
  for (size_t at = path.find(u'\\', 3); at != ustring::npos; at = path.find(u'\\', at + 1))
    w.folders.insert(path.substr(0, at));
  w.AddFile(path, text);
}

// Move sets neither copy flag, LeaveOld sets UpgradeLeaveOld and ForceCopy sets UpgradeForceCopy.
enum class Saving { Move, LeaveOld, ForceCopy };

// An earlier version with user data, the new one's folder, and the items.
struct Upgrade {
  // ProgramName and ProgramVersion " 2.0" join into the product "Tool Box 2.0" that the saved list
  // carries. Reports\r2.log does not match *.txt and missing.txt has no source, so only the four
  // kUserFiles entries should be kept. The items are parsed first and then completed against the
  // folders set above.
  explicit Upgrade(Saving saving = Saving::Move) {
    s.ProgramName = u"Tool Box";
    s.ProgramVersion = u" 2.0";
    s.TempFolder = w.environment[u"TEMP"];
    s.FoundVersionFolder = kEarlier;
    s.InstallFolder = kNew;
    s.ProgramFilesFolder = u"C:\\Program Files";
    s.OsMajor = 10;
    s.UpgradeLeaveOld = saving == Saving::LeaveOld;
    s.UpgradeForceCopy = saving == Saving::ForceCopy;
    // These folders must exist beforehand, because Put only creates the parents of the user files.
    w.folders.insert(s.TempFolder);
    w.folders.insert(u"C:\\ProgramData");
    w.folders.insert(kNew);
    for (const auto& [name, text] : kUserFiles) Put(w, Earlier(name), text);
    Put(w, Earlier(u"Reports\\r2.log"), "not kept");
    s.UpgradeFilesLines = {u"data.db<TO>db\\data.db", u"Profiles<RECURSIVE><TO>Profiles",
                           u"Reports\\*.txt<TO>Reports", u"missing.txt<TO>missing.txt"};
    ParseUpgradeItems(ctx);
    CompleteUpgradePaths(ctx);
  }
  // An ASSERT failing here returns from Save alone. The calling test then goes on without a
  // staging folder.
  void Save() {
    std::optional<ustring> folder = MakeUpgradeStagingFolder(ctx);
    ASSERT_TRUE(folder.has_value());
    SaveUpgradeFiles(ctx, *folder);
  }
  const ustring& Staging() const { return s.UpgradeStagingFolder; }
  // Only files that exist are collected, with their text. An empty map therefore means none are
  // there, and equality with kUserFiles means all are there with their content.
  std::map<ustring, std::string> UserFilesAt(const std::function<ustring(const ustring&)>& where) {
    std::map<ustring, std::string> found;
    for (const auto& [name, text] : kUserFiles)
      if (w.FileExists(where(name))) found[name] = w.FileText(where(name));
    return found;
  }
  std::map<ustring, std::string> AtSources() { return UserFilesAt(Earlier); }
  std::map<ustring, std::string> AtDestinations() {
    return UserFilesAt([](const ustring& name) { return New(kDestinations.at(name)); });
  }

  // bench is declared first, so it is built before s, ctx and w bind to its members.
  fake::Bench bench;
  SetupState& s = bench.state;
  SetupContext& ctx = bench.ctx;
  fake::FakeWindows& w = bench.windows;
};

TEST(UpgradeFiles, SavingMovesEachKeptFileIntoSetupsOwnFolderAndListsIt) {
  Upgrade u;
  u.Save();
  ASSERT_TRUE(StartsWithNoCase(u.Staging(), u.s.TempFolder + u"\\QELUpgradeTemp-"));
  // ownFolders maps a folder to whether it was made as Setup's own.
  EXPECT_TRUE(u.w.ownFolders.at(u.Staging())) << "kept to the administrators";
  EXPECT_TRUE(u.AtSources().empty());
  EXPECT_EQ(u.w.FileText(Earlier(u"Reports\\r2.log")), "not kept");

  std::optional<UpgradeFileList> list = ReadUpgradeFileList(u.ctx, u.Staging());
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->product, u"Tool Box 2.0");
  ASSERT_EQ(list->lines.size(), kUserFiles.size());
  // Saved files are numbered from 1 in list order: the first line's file is 1.dat, the second
  // 2.dat, and so on.
  for (size_t i = 0; i < list->lines.size(); ++i) {
    const UpgradeListLine& line = list->lines[i];
    SCOPED_TRACE(ToUtf8(line.source));
    EXPECT_EQ(line.saved, u.Staging() + u"\\" + ToText(int64_t(i + 1)) + u".dat");
    // Dropping kEarlier plus its backslash leaves the name used as the key in kUserFiles.
    ustring name = line.source.substr(ustring(kEarlier).size() + 1);
    ASSERT_TRUE(kUserFiles.count(name));
    EXPECT_EQ(u.w.FileText(line.saved), kUserFiles.at(name));
    EXPECT_EQ(line.destination, New(kDestinations.at(name)));
  }
}

// Copies leave the sources (UPGRADELEAVEOLD:, or the earlier version
// removes them); UPGRADEFORCECOPY: alone removes them itself.
TEST(UpgradeFiles, TheCopySettingsDecideWhetherTheSourcesStay) {
  // LeaveOld keeps all four sources, while ForceCopy copies them and then removes them, so none
  // remain.
  for (auto [saving, sourcesStay] : {std::pair{Saving::LeaveOld, true}, std::pair{Saving::ForceCopy, false}}) {
    SCOPED_TRACE(int(saving));
    Upgrade u(saving);
    u.Save();
    EXPECT_EQ(u.AtSources().size(), sourcesStay ? kUserFiles.size() : 0u);
    std::optional<UpgradeFileList> list = ReadUpgradeFileList(u.ctx, u.Staging());
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->lines.size(), kUserFiles.size());
    for (const UpgradeListLine& line : list->lines) EXPECT_TRUE(u.w.FileExists(line.saved));
    // Removing the sources also takes the folder that only held p.ini.
    EXPECT_EQ(u.w.FolderExists(Earlier(u"Profiles\\a")), sourcesStay);
  }
}

TEST(UpgradeFiles, PlacingPutsTheFilesInTheNewVersionAndListsThemForTheUninstaller) {
  for (Saving saving : {Saving::Move, Saving::ForceCopy}) {
    SCOPED_TRACE(int(saving));
    Upgrade u(saving);
    u.Save();
    // false places forward. On success the staging folder is gone, as checked below.
    EXPECT_TRUE(ApplyUpgradeFileList(u.ctx, u.Staging(), false));
    EXPECT_EQ(u.AtDestinations(), kUserFiles);
    std::vector<ustring> listed = u.s.Journal.InstalledFiles();
    for (const auto& [name, destination] : kDestinations)
      EXPECT_NE(std::find(listed.begin(), listed.end(), New(destination)), listed.end()) << ToUtf8(destination);
    EXPECT_FALSE(u.w.FolderExists(u.Staging()));
  }
}

TEST(UpgradeFiles, PlacingInReversePutsTheFilesBackAtTheirSources) {
  Upgrade u;
  u.Save();
  // The earlier version's removal took its folders too.
  u.w.folders.erase(Earlier(u"Profiles\\a"));
  EXPECT_TRUE(ApplyUpgradeFileList(u.ctx, u.Staging(), true));
  EXPECT_EQ(u.AtSources(), kUserFiles);
  EXPECT_TRUE(u.AtDestinations().empty());
  EXPECT_FALSE(u.w.FolderExists(u.Staging()));
}

// A file that cannot be placed keeps its saved file, and the list that
// tells where it came from; the others are placed all the same.
TEST(UpgradeFiles, AFileThatCannotBePlacedKeepsItsSavedFileAndTheList) {
  Upgrade u;
  u.Save();
  const ustring stuck = u.Staging() + u"\\1.dat";
  // Any move, copy or open that touches 1.dat returns a nonzero result. Every other call returns
  // 0.
  u.w.fileFault = [&](std::string_view call, const ustring& path) -> uint32_t {
    bool transfer = call == "ShellMove" || call == "MoveFile" || call == "CopyFile" || call == "CopyNewFile" ||
                    call == "OpenFile";
    return transfer && ContainsNoCase(path, stuck) ? 5 : 0;
  };
  // The overall result is false, yet the three other files are still placed, as the map comparison
  // shows.
  EXPECT_FALSE(ApplyUpgradeFileList(u.ctx, u.Staging(), false));
  EXPECT_EQ(u.w.FileText(stuck), "the database");
  EXPECT_FALSE(u.w.FileExists(New(u"db\\data.db")));
  std::map<ustring, std::string> others = kUserFiles;
  others.erase(u"data.db");
  EXPECT_EQ(u.AtDestinations(), others);
  std::optional<UpgradeFileList> list = ReadUpgradeFileList(u.ctx, u.Staging());
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->lines.at(0).saved, stuck);
  EXPECT_EQ(list->lines.at(0).source, Earlier(u"data.db"));
  std::vector<ustring> listed = u.s.Journal.InstalledFiles();
  // The unplaced file must not be recorded as installed, or the uninstaller would look for it.
  EXPECT_EQ(std::find(listed.begin(), listed.end(), New(u"db\\data.db")), listed.end());
}

// A list planted beside the saved files cannot steer a file out of the
// folder: only the folder's own files are placed.
TEST(UpgradeFiles, OnlyFilesOfTheUpgradeFolderArePlaced) {
  Upgrade u;
  u.Save();
  // The planted list names a file outside the staging folder as its saved file. Placing must
  // refuse it and leave both the file and the new folder untouched.
  Put(u.w, u"C:\\Users\\admin\\secret.txt", "secret");
  UpgradeFileList list{u"Tool Box 2.0", {{u"C:\\Users\\admin\\secret.txt", New(u"secret.txt"), u"x", u""}}};
  ASSERT_TRUE(WriteUpgradeFileList(u.ctx, u.Staging(), list));
  EXPECT_FALSE(ApplyUpgradeFileList(u.ctx, u.Staging(), false));
  EXPECT_EQ(u.w.FileText(u"C:\\Users\\admin\\secret.txt"), "secret");
  EXPECT_FALSE(u.w.FileExists(New(u"secret.txt")));
}

// Collects every file under the journals folder. The crash test expects exactly one.
std::vector<ustring> JournalFiles(fake::FakeWindows& w) {
  std::vector<ustring> found;
  for (const auto& [path, bytes] : w.files)
    if (StartsWithNoCase(path, ustring(kJournals) + u"\\")) found.push_back(path);
  return found;
}

// Saving and placing, ended after each journal record in turn (and once not
// at all): undoing the journal on the disk, twice, always leaves every kept
// file at its source with its content, and nothing in the new folder.
TEST(UpgradeFiles, EveryCrashPointEndsWithTheUsersFilesAtTheirSources) {
  for (Saving saving : {Saving::Move, Saving::ForceCopy}) {
    bool finished = false;
    int points = 0;
    // The crash point moves one record later each round. The loop stops at the first n where the
    // whole run completes, with 199 as a bound.
    for (int n = 1; !finished && n < 200; ++n) {
      SCOPED_TRACE(testing::Message() << "saving " << int(saving) << ", crash after record " << n);
      Upgrade u(saving);
      // The fake ends the process after journal record n by throwing ProcessEnded, which the catch
      // below swallows.
      u.w.environment[kCrashAfterRecordVariable] = ToText(int64_t(n));
      try {
        ASSERT_EQ(BeginJournal(u.ctx), JournalStart::Started);
        u.Save();
        ApplyUpgradeFileList(u.ctx, u.Staging(), false);
        finished = true;
        // Flushing only after a full run lets the finished case be decoded with all its records.
        u.s.Journal.Flush();
      } catch (const fake::ProcessEnded&) {
      }
      std::vector<ustring> journals = JournalFiles(u.w);
      ASSERT_EQ(journals.size(), 1u);
      DecodedJournal journal = DecodeJournal(u.w.files[journals[0]]);
      if (!finished) {
        // After a crash the journal holds exactly the n records written so far.
        ASSERT_EQ(journal.records.size(), size_t(n));
        ++points;
      }
      std::vector<Change> changes = EffectiveChanges(journal.records);

      // The next Setup, on the same computer.
      Platform os = u.w.platform();
      // A fresh state sharing only TempFolder, on the same platform, stands in for the next Setup
      // run. It knows nothing of the crashed run.
      SetupState state;
      state.TempFolder = u.s.TempFolder;
      SetupContext ctx{state, os};
      // Undoing the same changes a second time must give the same result.
      for (int round = 0; round < 2; ++round) {
        UndoOutcome outcome = UndoChanges(ctx, changes, UndoPurpose::Recovery);
        EXPECT_TRUE(outcome.ok()) << (outcome.failures.empty() ? "" : ToUtf8(outcome.failures[0]));
        EXPECT_EQ(u.AtSources(), kUserFiles) << "round " << round;
        EXPECT_TRUE(u.AtDestinations().empty());
        EXPECT_FALSE(u.w.FolderExists(New(u"Profiles"))) << "folders made for the files go with them";
        // When the crash came before the staging folder was made, Staging is empty and there is
        // nothing to check.
        if (!u.Staging().empty()) {
          EXPECT_FALSE(u.w.FolderExists(u.Staging()));
        }
      }
    }
    EXPECT_TRUE(finished);
    // More than twice the file count, here more than 8, shows that each file was crashed around
    // more than once.
    EXPECT_GT(points, int(2 * kUserFiles.size())) << "a crash after each file's records";
  }
}

}  // namespace
}  // namespace qel

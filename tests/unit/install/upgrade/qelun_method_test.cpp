// Kept files that stay where they are during an upgrade: the earlier
// uninstall data stops removing them, its uninstaller still accepts it and
// leaves them, and the new installation lists them instead.
#include "install/upgrade/qelun_method.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/text_codec.h"
#include "definition/definition_file.h"
#include "fakes/fake_windows.h"
#include "install/uninstall/uninstall_data.h"
#include "install/upgrade/upgrade_items.h"
#include "install/upgrade/upgrade_paths.h"
#include "install_items.h"
#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "journal/undo.h"
#include "uninstall/uninstall_integrity.h"
#include "uninstall/uninstaller.h"

namespace qel {
namespace {

// The one program folder of both the earlier and the new installation, so every case here is an
// upgrade into the same folder; every path the cases write is below it.
constexpr char16_t kFolder[] = u"C:\\Program Files\\Tool Box";
// Uppercase prefix of the installed-programs entry keys; a product name appended gives that
// product's entry, as the DELETEKEY line in EarlierData::Text and the checksum lookups in Hash do.
constexpr char16_t kEntries[] = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";
// The Windows read-only (1) and hidden (2) attribute bits together, as Setup leaves an uninstall
// data file; the tests check that the in-place edit and its undo both keep them.
constexpr uint32_t kHiddenReadOnly = 0x3;

ustring At(const ustring& name) { return ustring(kFolder) + u"\\" + name; }

// A line of uninstall data as the cases write it: paths below the program
// folder, "KEEP:" before one when it is kept.
ustring Line(const ustring& written) {
  // The prefix is matched without regard to case, but the result always spells it "KEEP:";
  // substr(5) drops those five characters, so "KEEP:logs\\x.log" becomes "KEEP:C:\\Program
  // Files\\Tool Box\\logs\\x.log".
  if (StartsWithNoCase(written, u"KEEP:")) return u"KEEP:" + At(written.substr(5));
  return At(written);
}

// Keeps the order of the written lines, so the same short list can build both the file text and
// the expected taken-over list.
std::vector<ustring> Lines(const std::vector<ustring>& written) {
  std::vector<ustring> lines;
  for (const ustring& w : written) lines.push_back(Line(w));
  return lines;
}

// An earlier installation's uninstall definition file, as Setup writes it.
struct EarlierData {
  // The file name inside the program folder; patch data in the cases uses QELun1.dat, QELun2.dat
  // and so on.
  ustring name = u"QELun.dat";
  // Names the "*For" line, the closing line and the installed-programs entry key, so each
  // EarlierData with its own product gets its own entry and its own checksum.
  ustring product = u"Tool Box 1.0";
  std::vector<ustring> files;  // UNINSTALLFILES lines before the created folders
  ustring version = u"8.2";    // in its "*(Created with QEL Setup" line
  // Zero writes no OVFOLDERNUM line; the cases that have backups set 1 to match the
  // OverwriteFileBackups\\1 folder they create.
  int overwriteFolder = 0;
  // Written as a RUNPROGRAMS section only when not empty.
  std::vector<ustring> runLines;

  // Takes the UNINSTALLFILES lines as an argument instead of reading files, so a test can build
  // the expected edited file from the same header with another list, as data.Text(c.remaining)
  // does.
  std::vector<ustring> Text(const std::vector<ustring>& uninstallFiles) const {
    ustring forLine = u"*For " + product;
    std::vector<ustring> lines{ustring(64, u'*'),
                               u"*UNINSTALL DEFINITION FILE                                     *",
                               forLine + ustring(63 - forLine.size(), u' ') + u"*",
                               u"*(Created with QEL Setup " + version +
                                   u" - https://qelsetup.example.org)               *",
                               ustring(64, u'*'),
                               u"",
                               u"CORRESPONDING_UNINSTALLER_FILENAME:Uninstall-ToolBox.exe",
                               u"CORRESPONDING_UNINSTALLER_FULLPATH:" + At(u"Uninstall-ToolBox.exe"),
                               u"",
                               u"<PROGRAMINFO>",
                               u"NAME:Tool Box",
                               u"VERSION:1.0",
                               u"INSTALLEDPATH:" + ustring(kFolder),
                               u"</PROGRAMINFO>",
                               u"<MISCELLANEOUS>",
                               u"LANGUAGE:1000",
                               // Outside UNINSTALLFILES a path is only text.
                               At(u"data.db")};
    if (overwriteFolder) lines.push_back(u"OVFOLDERNUM:" + ToText(int64_t(overwriteFolder)));
    lines.push_back(u"</MISCELLANEOUS>");
    lines.push_back(u"<UNINSTALLFILES>");
    std::vector<ustring> named = Lines(uninstallFiles);
    lines.insert(lines.end(), named.begin(), named.end());
    // After the named lines come the uninstaller itself, the created-folders flag and two folders
    // Setup made, logs and notes, which AdoptEarlierCreatedFolders later reads from this file.
    lines.insert(lines.end(), {At(u"Uninstall-ToolBox.exe"), u"--SETUPCREATEDFOLDERSFLAG--", At(u"logs"), At(u"notes"),
                               u"</UNINSTALLFILES>", u"<REGISTRY>",
                               u"DELETEKEY:HKEY_LOCAL_MACHINE\\" + ustring(kEntries) + product, u"</REGISTRY>"});
    if (!runLines.empty()) {
      lines.push_back(u"<RUNPROGRAMS>");
      lines.insert(lines.end(), runLines.begin(), runLines.end());
      lines.push_back(u"</RUNPROGRAMS>");
    }
    // The closing line repeats the product, so two files for different products differ here as
    // well as in their "*For" lines.
    lines.push_back(u"*****END OF UNINSTALL DEFINITION FILE FOR " + product + u"*****");
    return lines;
  }
};

// Every line, the last one included, is encoded as UTF-8 and ended with CRLF; the result is the
// raw content of a fake file.
std::vector<uint8_t> Bytes(const std::vector<ustring>& lines) {
  std::string text;
  for (const ustring& line : lines) text += ToUtf8(line) + "\r\n";
  return {text.begin(), text.end()};
}

// The size check comes first so substr is never asked for more than the text holds; the journal
// scan uses this to find its file by extension whatever its case.
bool EndsWithNoCase(const ustring& text, const ustring& end) {
  return text.size() >= end.size() && EqualsNoCase(ustring_view(text).substr(text.size() - end.size()), end);
}

// A same-folder upgrade of an earlier installation of the product.
struct QelunBench {
  QelunBench() {
    s.ProgramName = u"Tool Box";
    s.ProgramVersion = u" 2.0";
    // The working files go below the fake's own TEMP folder, which the loop below also creates.
    s.TempFolder = w.environment[u"TEMP"];
    // Found and install folder are the same, which is what makes this bench a same-folder upgrade.
    s.FoundVersionFolder = s.InstallFolder = kFolder;
    s.FoundUninstallFilePath = At(u"QELun.dat");
    s.ProgramFilesFolder = u"C:\\Program Files";
    s.OsMajor = 10;
    s.LogOpen = true;  // the log lines gather in LogBuffer
    // notes\\sub is made so that a recursive item over notes reaches c.txt.
    for (const ustring& folder : {s.TempFolder, ustring(u"C:\\ProgramData"), ustring(kFolder), At(u"logs"),
                                  At(u"notes"), At(u"notes\\sub")})
      w.folders.insert(folder);
    // Each file holds "file <name>", e.g. "file data.db", so a later check can tell which file
    // ended up where.
    for (const char16_t* name : {u"tool.exe", u"data.db", u"logs\\x.log", u"logs\\y.log", u"notes\\a.txt",
                                 u"notes\\b.log", u"notes\\sub\\c.txt", u"Uninstall-ToolBox.exe"})
      w.AddFile(At(name), "file " + ToUtf8(name));
  }

  // Writes the file (hidden and read-only, as Setup leaves it) and the
  // installed-programs entry that vouches for it by its checksum.
  void Earlier(const EarlierData& data) {
    const ustring path = At(data.name);
    // The exact bytes written here are what the checksum below is taken over.
    w.files[path] = Bytes(data.Text(data.files));
    // Setup leaves the file hidden and read-only, so the edit has to work through these attributes
    // and restore them.
    w.attributes[path] = kHiddenReadOnly;
    const ustring key = kEntries + data.product;
    // Both paths are quoted, as the new entry's UninstallString is too; FindOwningEntries is what
    // IntegrityOf later uses to come back to this entry from the file's path.
    w.SetValue(RootKey::LocalMachine, key, u"UninstallString",
               RegistryValue::String(u"\"" + At(u"Uninstall-ToolBox.exe") + u"\" \"" + path + u"\""),
               RegistryView::Bits32);
    // Any change to the file's bytes needs this value changed with it, or IntegrityProblem reports
    // the file; QelunInPlaceTest checks exactly that with a stale value.
    w.SetValue(RootKey::LocalMachine, key, kUninstallFileHashValue,
               RegistryValue::String(UninstallFileHash(ctx, w.files[path])), RegistryView::Bits32);
  }

  // The items are parsed and their paths completed in this order before UpgradeTheFilesNoRemove
  // reads s.UpgradeItems, as the removal tests' fixture does too.
  void Items(const std::vector<ustring>& lines) {
    s.UpgradeFilesLines = lines;
    ParseUpgradeItems(ctx);
    CompleteUpgradePaths(ctx);
  }

  // Kept in item order, so a case's modes vector lines up with its items, e.g. {1, 2} for an exact
  // match followed by a refused KEEP.
  std::vector<int16_t> Modes() const {
    std::vector<int16_t> modes;
    for (const UpgradeItem& item : s.UpgradeItems) modes.push_back(item.Mode);
    return modes;
  }

  // Every working copy and list that the qelun method writes lies in the folder removed at exit.
  ustring Working(const ustring& name) const { return s.CleanupFolderAtExit + u"\\" + name; }

  // The lines of a file; empty when it is not there.
  std::vector<ustring> Read(const ustring& path) {
    // A missing file gives no lines, so an expected empty list also holds when the file was never
    // written.
    if (!w.FileExists(path)) return {};
    return SplitLines(DecodeBuffer(w, w.files[path], -1));
  }

  // The earlier file as its uninstaller will get it.
  std::vector<ustring> EditedOrOriginal(int n, const ustring& name = u"QELun.dat") {
    // The edited copy of the nth affected file is qelun-aff-<n>.dat, counted from 1 in
    // QelunAffectedFiles order; with no copy, the original in the program folder is what the
    // uninstaller would read.
    ustring copy = Working(u"qelun-aff-" + ToText(int64_t(n)) + u".dat");
    return w.FileExists(copy) ? Read(copy) : Read(At(name));
  }

  // Empty when the product's entry or its checksum value is gone, as after the earlier uninstaller
  // has run.
  std::optional<RegistryValue> Hash(const ustring& product = u"Tool Box 1.0") {
    return w.QueryValue(RootKey::LocalMachine, kEntries + product, kUninstallFileHashValue, RegistryView::Bits32);
  }

  // Empty text means the file is accepted; the check uses the file's bytes, its decoded lines and
  // every entry that names it.
  ustring IntegrityOf(const ustring& path) {
    std::vector<uint8_t> bytes = w.files[path];
    return IntegrityProblem(ctx, bytes, Read(path), FindOwningEntries(ctx, path));
  }

  // A substring search, so a case may give only the start of a log line, as several do.
  bool Logged(const ustring& text) const { return s.LogBuffer.find(text) != ustring::npos; }

  fake::Bench bench;
  SetupState& s = bench.state;
  SetupContext& ctx = bench.ctx;
  fake::FakeWindows& w = bench.windows;
};

// ---- Deciding and editing ----------------------------------------------------

TEST(QelunMethod, TheEarlierLinesThatWouldRemoveKeptFilesGoOrGetAKeepLine) {
  struct Case {
    const char* what;
    std::vector<ustring> items, earlier;
    ustring version;
    std::vector<ustring> backedUp;
    std::vector<ustring> remaining, takenOver;
    std::vector<int16_t> modes;
    ustring logged;
    // Only set for the case where the uninstaller program's own version is newer than the version
    // its data names.
    std::optional<FileVersion> uninstallerVersion = std::nullopt;
  } cases[] = {
      {"a file line of the item's file goes", {u"data.db<TO>data.db"}, {u"tool.exe", u"data.db"}, u"8.2", {},
       {u"tool.exe"}, {u"data.db"}, {1}, u" - Removed line (exact match): " + At(u"data.db")},
      {"a file line below a pattern item goes", {u"notes\\*.txt<TO>notes"}, {u"notes\\a.txt", u"notes\\b.log"},
       u"8.2", {}, {u"notes\\b.log"}, {u"notes\\a.txt"}, {1},
       u" - Removed line (via upgrade *.something processing): " + At(u"notes\\a.txt")},
      {"file lines anywhere in a tree go", {u"notes<RECURSIVE><TO>notes"},
       {u"notes\\a.txt", u"notes\\sub\\c.txt", u"tool.exe"}, u"8.2", {}, {u"tool.exe"},
       {u"notes\\a.txt", u"notes\\sub\\c.txt"}, {1}, u" - Removed line (via upgrade *.something processing): "},
      {"a pattern line over the item's file gets a KEEP line", {u"logs\\x.log<TO>logs\\x.log"},
       {u"logs\\*.log", u"tool.exe"}, u"8.2", {}, {u"logs\\*.log", u"KEEP:logs\\x.log", u"tool.exe"},
       {u"logs\\x.log"}, {1}, u" - Added line (via qelun *.something processingA): KEEP:" + At(u"logs\\x.log")},
      {"a pattern line of the item's own pattern goes", {u"logs\\*.log<TO>logs"}, {u"logs\\*.log"}, u"8.2", {}, {},
       {u"logs\\*.log"}, {1},
       u" - Removed line (via both upgrade/qelun *.something processingA): " + At(u"logs\\*.log")},
      {"a pattern line sharing some files keeps those", {u"logs\\x*.*<TO>logs"}, {u"logs\\*.log"}, u"8.2", {},
       {u"logs\\*.log", u"KEEP:logs\\x.log"}, {u"logs\\x.log"}, {1},
       u" - Added line (via both upgrade/qelun *.something processingB): KEEP:" + At(u"logs\\x.log")},
      {"a tree's pattern sharing some files keeps those", {u"logs\\x*.*<RECURSIVE><TO>logs"}, {u"logs\\*.log"},
       u"8.2", {}, {u"logs\\*.log", u"KEEP:logs\\x.log"}, {u"logs\\x.log"}, {1},
       u" - Added line (via both upgrade/qelun *.something processingC): KEEP:" + At(u"logs\\x.log")},
      {"an uninstaller before 8.2 cannot keep", {u"logs\\x.log<TO>logs\\x.log"}, {u"logs\\*.log", u"tool.exe"},
       u"8.1", {}, {u"logs\\*.log", u"tool.exe"}, {}, {2},
       u" - Needed to add a KEEP directive (via qelun *.something processingA), but the Uninstaller version "
       u"associated with the qelun file was not v8.2 or greater (detected version: 8.1), thus processing mode for "
       u"the following upgrade item was set to 2 for temp method processing later: " +
           At(u"logs\\x.log") + u"<TO>" + At(u"logs\\x.log")},
      {"the uninstaller program may be newer than its data", {u"logs\\x.log<TO>logs\\x.log"}, {u"logs\\*.log"},
       u"8.1", {}, {u"logs\\*.log", u"KEEP:logs\\x.log"}, {u"logs\\x.log"}, {1}, u"KEEP:" + At(u"logs\\x.log"),
       FileVersion{8, 3, 0, 0}},
      {"an old uninstaller still loses a line", {u"data.db<TO>data.db"}, {u"data.db"}, u"7.0", {}, {}, {u"data.db"},
       {1}, u" - Removed line (exact match): "},
      {"a backed-up file would come back over the kept one", {u"data.db<TO>data.db"}, {u"data.db"}, u"8.2",
       {u"data.db"}, {u"data.db"}, {}, {2},
       u" - An exact match was found on the following line but it was also found in an overwritefilebackups entry "
       u"so we will forego qelun upgrade processing: " + At(u"data.db")},
      {"a refused item keeps all its lines", {u"notes<RECURSIVE><TO>notes"}, {u"notes\\a.txt", u"notes\\b.log"},
       u"8.2", {u"notes\\b.log"}, {u"notes\\a.txt", u"notes\\b.log"}, {}, {2},
       u" - A match was found (via upgrade *.something processing) on the following line but it was also found in "
       u"an overwritefilebackups entry so we will forego qelun upgrade processing: " + At(u"notes\\b.log")},
      {"a file that moves is left to the temp method", {u"data.db<TO>db\\data.db"}, {u"data.db"}, u"8.2", {},
       {u"data.db"}, {}, {0}, u" - Temp Method Upgrade: " + At(u"data.db")},
      {"each item on its own", {u"data.db<TO>data.db", u"logs\\x.log<TO>logs\\x.log"},
       {u"data.db", u"logs\\*.log"}, u"8.1", {}, {u"logs\\*.log"}, {u"data.db"}, {1, 2},
       u" - QELUN Handled Upgrade: " + At(u"data.db")},
  };
  // Each case gets a fresh bench and fresh earlier data, so no file or registry value carries over
  // between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelunBench t;
    EarlierData data;
    data.files = c.earlier;
    data.version = c.version;
    // Backed-up files go into an ovindex.dat with one "b<i><TO><full path>" line each, e.g.
    // "b0<TO>C:\\Program Files\\Tool Box\\data.db", and OVFOLDERNUM:1 points the data at that
    // folder.
    if (!c.backedUp.empty()) {
      data.overwriteFolder = 1;
      std::string index;
      for (size_t i = 0; i < c.backedUp.size(); ++i)
        index += "b" + std::to_string(i) + "<TO>" + ToUtf8(At(c.backedUp[i])) + "\r\n";
      t.w.folders.insert(At(u"OverwriteFileBackups\\1"));
      t.w.AddFile(At(u"OverwriteFileBackups\\1\\ovindex.dat"), index);
    }
    // With a program version of 8.3, KEEP lines are written even though the data says 8.1; without
    // one, the data's version decides.
    if (c.uninstallerVersion) t.w.fileVersions[At(u"Uninstall-ToolBox.exe")] = *c.uninstallerVersion;
    t.Earlier(data);
    t.Items(c.items);
    UpgradeTheFilesNoRemove(t.ctx);

    EXPECT_EQ(t.Modes(), c.modes);
    // When nothing was edited, the original must equal Text(remaining), which is how the refused
    // cases prove their lines stayed.
    EXPECT_EQ(t.EditedOrOriginal(1), data.Text(c.remaining));
    // Each kept file appears once in the taken-over list, by its full path.
    EXPECT_EQ(t.Read(t.Working(kQelunTakenOverFile)), Lines(c.takenOver));
    EXPECT_TRUE(t.Logged(c.logged)) << ToUtf8(t.s.LogBuffer);
  }
}

// A patch's uninstall data, run by the earlier uninstaller, could remove the
// file too: every file a RUNPROGRAMS line hands on is edited as well.
TEST(QelunMethod, UninstallDataRunInTurnIsEditedToo) {
  QelunBench b;
  SetupState& s = b.s;
  EarlierData main, patch, fix;
  main.files = {u"data.db"};
  // The notepad line hands on a file that is not uninstall data; only the quoted uninstaller
  // command hands on QELun1.dat.
  main.runLines = {u"\"" + At(u"Uninstall-ToolBox.exe") + u"\" \"" + At(u"QELun1.dat") + u"\" /AUTO",
                   u"C:\\Windows\\notepad.exe " + At(u"readme.txt")};
  patch.name = u"QELun1.dat";
  patch.product = u"Tool Box - Update: Fix 1";
  patch.files = {u"tool.exe"};
  // In turn the patch hands on QELun2.dat without quotes, the main file again under another case,
  // and a QELun3.dat that does not exist; the expected list shows the main file only once and
  // QELun3.dat not at all, with an error logged.
  patch.runLines = {At(u"Uninstall-ToolBox.exe") + u" " + At(u"QELun2.dat") + u" /AUTO",
                    u"\"" + At(u"Uninstall-ToolBox.exe") + u"\" \"" + At(u"qelun.DAT") + u"\" /AUTO",
                    u"\"" + At(u"Uninstall-ToolBox.exe") + u"\" \"" + At(u"QELun3.dat") + u"\" /AUTO"};
  fix.name = u"QELun2.dat";
  fix.product = u"Tool Box - Update: Fix 2";
  fix.files = {u"data.db", u"logs\\y.log"};
  // Each file gets its own entry and checksum, as its product differs.
  for (const EarlierData& data : {main, patch, fix}) b.Earlier(data);
  b.Items({u"data.db<TO>data.db"});
  UpgradeTheFilesNoRemove(b.ctx);

  EXPECT_EQ(s.QelunAffectedFiles, (std::vector<ustring>{At(u"QELun.dat"), At(u"QELun1.dat"), At(u"QELun2.dat")}));
  EXPECT_TRUE(b.Logged(u" - The following qelun*.dat files are affected:"));
  EXPECT_TRUE(b.Logged(u" - ERROR: The following qelun file could not be transferred: " + At(u"QELun3.dat")));
  EXPECT_EQ(b.EditedOrOriginal(1), main.Text({}));
  // The patch names no kept file, so its copy carries the same lines; the fix loses data.db but
  // keeps logs\\y.log.
  EXPECT_EQ(b.EditedOrOriginal(2, u"QELun1.dat"), patch.Text({u"tool.exe"}));
  EXPECT_EQ(b.EditedOrOriginal(3, u"QELun2.dat"), fix.Text({u"logs\\y.log"}));
  EXPECT_EQ(b.Modes(), std::vector<int16_t>{1});
}

// What an install item writes over a kept file must be replaced by the kept
// file after the copy: only the temp method does that.
TEST(QelunMethod, ItemsAnInstallItemMayWriteOverUseTheTempMethod) {
  QelunBench b;
  SetupState& s = b.s;
  b.Earlier(EarlierData{});
  // Install items that write into the program folder in several forms: an exact file, a pattern
  // into a folder, a recursive tree, a file in a subfolder, another file next to a kept one, and a
  // system-folder file.
  s.InstallItems = {FatalItem(u"C:\\Dist\\data.db", At(u"data.db")),
                    FatalItem(u"C:\\Dist\\notes\\*.txt", At(u"notes")),
                    FatalItem(u"C:\\Dist\\cfg\\*.*<RECURSIVE>", At(u"cfg\\*.*")),
                    FatalItem(u"C:\\Dist\\tool.exe", At(u"bin\\tool.exe")),
                    FatalItem(u"C:\\Dist\\other.log", At(u"logs\\other.log")),
                    FatalItem(u"C:\\Dist\\sys.dll", u"<SYSTEMFOLDER32BIT>\\sys.dll")};
  struct Case {
    const char16_t* item;
    bool conflicts;
  } cases[] = {
      {u"data.db<TO>data.db", true},           {u"notes\\a.txt<TO>notes\\a.txt", true},
      {u"cfg\\sub\\x.ini<TO>cfg\\sub\\x.ini", true}, {u"bin<RECURSIVE><TO>bin", true},
      {u"logs\\x.log<TO>logs\\x.log", false},  {u"notes\\*.log<TO>notes", true},
  };
  // UpgradeItems keeps the order of these lines, so index i below is the item of cases[i].
  std::vector<ustring> lines;
  for (const Case& c : cases) lines.push_back(c.item);
  b.Items(lines);
  UpgradeTheFilesNoRemove(b.ctx);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(ToUtf8(cases[i].item));
    // An item is moved to mode 2 exactly when it conflicts, and the log names it; logs\\x.log
    // shares only a folder with logs\\other.log and keeps its mode.
    EXPECT_EQ(s.UpgradeItems[i].Mode == 2, cases[i].conflicts);
    EXPECT_EQ(b.Logged(u"potentially conflicts with an install item: " + UpgradeItemText(s.UpgradeItems[i])),
              cases[i].conflicts);
  }
}

TEST(QelunMethod, CopySettingsAndUnreadableDataLeaveEverythingToTheTempMethod) {
  struct Case {
    const char* what;
    bool forceCopy, leaveOld, dataThere;
    ustring logged;
  } cases[] = {
      {"UPGRADEFORCECOPY:", true, false, true,
       u" - Upgrade Force Copy mode set.  All files will be upgraded by using temp method with copying."},
      {"UPGRADELEAVEOLD:", false, true, true, u" - Temp Method Upgrade: "},
      {"no earlier data", false, false, false,
       u" - ERROR: Unexpected error in UpgradeTheFilesNoRemove. Error # 53. Processing suspended - all modifications "
       u"reversed and all upgrade items will proceed with copying method."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QelunBench t;
    EarlierData data;
    data.files = {u"data.db"};
    // Without this call the earlier data file is missing, which is the "no earlier data" case.
    if (c.dataThere) t.Earlier(data);
    t.s.UpgradeForceCopy = c.forceCopy;
    t.s.UpgradeLeaveOld = c.leaveOld;
    t.Items({u"data.db<TO>data.db"});
    UpgradeTheFilesNoRemove(t.ctx);
    // In all three cases every item falls back to mode 2, and no edited copy or taken-over list is
    // written.
    EXPECT_EQ(t.Modes(), std::vector<int16_t>{2});
    EXPECT_TRUE(t.Logged(c.logged)) << ToUtf8(t.s.LogBuffer);
    EXPECT_TRUE(t.Read(t.Working(u"qelun-aff-1.dat")).empty());
    EXPECT_TRUE(t.Read(t.Working(kQelunTakenOverFile)).empty());
  }
}

// ---- Putting the edited data in place ------------------------------------------

// Two kept files: one the earlier data names itself, one a pattern line names.
struct InPlaceBench : QelunBench {
  InPlaceBench() {
    // data.db is an exact line that will go; x.log is covered only by logs\\*.log and so needs a
    // KEEP line; tool.exe is not kept.
    data.files = {u"tool.exe", u"data.db", u"logs\\*.log"};
    Earlier(data);
    // The unedited bytes and checksum are taken before any step edits them, for the restore checks
    // later.
    original = w.files[At(u"QELun.dat")];
    originalHash = Hash()->text;
    Items({u"data.db<TO>data.db", u"logs\\x.log<TO>logs\\x.log"});
  }
  EarlierData data;
  std::vector<uint8_t> original;
  ustring originalHash;
};

// The gtest fixture and the bench together, so the bench's constructor runs for every test.
class QelunInPlaceTest : public ::testing::Test, public InPlaceBench {};

TEST_F(QelunInPlaceTest, TheEarlierUninstallerAcceptsTheEditedDataAndLeavesTheKeptFiles) {
  UpgradeTheFilesNoRemove(ctx);
  // Taken before the overwrite, to compare with what lands in the program folder.
  std::vector<uint8_t> edited = w.files[Working(u"qelun-aff-1.dat")];
  ASSERT_TRUE(UpgradeOverwriteQELUNS(ctx));
  EXPECT_EQ(w.files[At(u"QELun.dat")], edited);
  EXPECT_EQ(w.attributes[At(u"QELun.dat")], kHiddenReadOnly);
  // The unedited file is kept as qelun-aff-1.bak; the journal's undo restores from there.
  EXPECT_EQ(w.files[Working(u"qelun-aff-1.bak")], original);
  EXPECT_EQ(Hash()->text, UninstallFileHash(ctx, edited));
  EXPECT_EQ(IntegrityOf(At(u"QELun.dat")), u"");
  // Without the new checksum the uninstaller would refuse the file.
  std::vector<OwningEntry> stale = FindOwningEntries(ctx, At(u"QELun.dat"));
  ASSERT_EQ(stale.size(), 1u);
  // The same entry with the checksum of the unedited file must reject the edited bytes.
  stale[0].hash = originalHash;
  EXPECT_NE(IntegrityProblem(ctx, edited, Read(At(u"QELun.dat")), stale), u"");

  // The earlier version's own uninstaller, as the upgrade starts it.
  bench.UseRealLanguageFile();
  // The uninstaller looks at its own module path, so it runs as the earlier version's program.
  w.modulePath = At(u"Uninstall-ToolBox.exe");
  SetupState state;
  // A separate state on the same fake platform: the uninstaller sees the files and registry that
  // Setup left.
  SetupContext uninstall{state, bench.os};
  // Every question the uninstaller asks is answered yes.
  EXPECT_EQ(RunUninstall(uninstall, ParseUninstallArguments(u"\"" + At(u"QELun.dat") + u"\" /AUTO /NS"),
                         [](const ustring&, const ustring&) { return true; }),
            kUninstallDone);
  EXPECT_EQ(w.FileText(At(u"data.db")), "file data.db");
  EXPECT_EQ(w.FileText(At(u"logs\\x.log")), "file logs\\x.log");
  EXPECT_FALSE(w.FileExists(At(u"tool.exe")));
  EXPECT_FALSE(w.FileExists(At(u"logs\\y.log")));
  EXPECT_FALSE(w.FileExists(At(u"QELun.dat")));
}

// The second file cannot be replaced: the first gets its lines and its
// checksum back, and every item goes to the temp method.
TEST_F(QelunInPlaceTest, AFailureOnTheSecondFilePutsTheFirstBack) {
  EarlierData patch;
  patch.name = u"QELun1.dat";
  patch.product = u"Tool Box - Update: Fix 1";
  patch.files = {u"data.db"};
  // Main now hands on the patch data; rewriting it changes its bytes and checksum, so the
  // originals are taken again below.
  data.runLines = {u"\"" + At(u"Uninstall-ToolBox.exe") + u"\" \"" + At(u"QELun1.dat") + u"\" /AUTO"};
  Earlier(data);
  Earlier(patch);
  original = w.files[At(u"QELun.dat")];
  originalHash = Hash()->text;
  const std::vector<uint8_t> patchOriginal = w.files[At(u"QELun1.dat")];
  const ustring patchHash = Hash(patch.product)->text;
  UpgradeTheFilesNoRemove(ctx);
  ASSERT_EQ(Modes(), (std::vector<int16_t>{1, 1}));
  // Only replacing the patch data fails, so the main file has already been replaced when the
  // failure comes.
  w.fileFault = [](std::string_view call, const ustring& path) -> uint32_t {
    return call == "ReplaceFile" && ContainsNoCase(path, u"QELun1.dat") ? 5 : 0;
  };

  EXPECT_FALSE(UpgradeOverwriteQELUNS(ctx));
  // Cleared so the checks below read the files without faults.
  w.fileFault = nullptr;
  EXPECT_EQ(w.files[At(u"QELun.dat")], original);
  EXPECT_EQ(Hash()->text, originalHash);
  EXPECT_EQ(w.files[At(u"QELun1.dat")], patchOriginal);
  EXPECT_EQ(Hash(patch.product)->text, patchHash);
  EXPECT_FALSE(w.FileExists(At(u"QELun1.dat.new")));
  EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2}));
  EXPECT_TRUE(Logged(u" - ERROR: Unexpected error in UpgradeOverwriteQELUNS. Error # 75 on the following file: " +
                     At(u"QELun1.dat") +
                     u".  All qelun modifications reversed and all upgrade items will be upgraded via the temp "
                     u"method."));
  // The first file's edit was undone, so no UninstallFileEdited change is left in effect in the
  // journal.
  for (const Change& change : s.Journal.Effective()) EXPECT_NE(change.kind, ChangeKind::UninstallFileEdited);
}

// The journal's undo of the edit, as a reversal or the next run's recovery
// carries it out: the unedited file and its checksum come back, unless the
// earlier uninstaller has removed the earlier version meanwhile.
TEST(QelunMethod, TheUndoPutsTheUneditedFileAndItsChecksumBack) {
  for (bool removedMeanwhile : {false, true}) {
    SCOPED_TRACE(removedMeanwhile ? "removed meanwhile" : "still there");
    InPlaceBench t;
    UpgradeTheFilesNoRemove(t.ctx);
    ASSERT_TRUE(UpgradeOverwriteQELUNS(t.ctx));
    std::vector<Change> changes = t.s.Journal.Effective();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(DescribeUndo(t.s, changes[0]),
              u"put back the uninstall data " + At(u"QELun.dat") + u" from " + t.Working(u"qelun-aff-1.bak"));
    // As the earlier uninstaller would have: file, attributes and entry gone; the undo must then
    // not bring any of them back.
    if (removedMeanwhile) {
      t.w.attributes.erase(At(u"QELun.dat"));
      t.w.files.erase(At(u"QELun.dat"));
      t.w.DeleteKey(RootKey::LocalMachine, ustring(kEntries) + u"Tool Box 1.0", RegistryView::Bits32);
    }
    // Undone twice, to show that a second undo after a complete one moves nothing and does not
    // fail.
    for (int round = 0; round < 2; ++round) {
      UndoOutcome outcome = UndoChanges(t.ctx, changes, UndoPurpose::Recovery);
      EXPECT_TRUE(outcome.ok()) << "round " << round;
      EXPECT_EQ(t.w.FileExists(At(u"QELun.dat")), !removedMeanwhile);
      EXPECT_EQ(t.Hash().has_value(), !removedMeanwhile);
      if (removedMeanwhile) continue;
      EXPECT_EQ(t.w.files[At(u"QELun.dat")], t.original);
      EXPECT_EQ(t.w.attributes[At(u"QELun.dat")], kHiddenReadOnly);
      EXPECT_EQ(t.Hash()->text, t.originalHash);
      EXPECT_EQ(t.IntegrityOf(At(u"QELun.dat")), u"");
    }
  }
}

// Setup ends after each journal record in turn: the next run's recovery,
// from the journal on the disk, leaves the earlier data as it was, and its
// uninstaller accepts it.
TEST(QelunMethod, EveryCrashPointLeavesTheEarlierDataAsItWas) {
  bool finished = false;
  // Each n ends Setup after the nth journal record; the loop stops with the first n that no longer
  // crashes, and n < 20 bounds it.
  for (int n = 1; !finished && n < 20; ++n) {
    SCOPED_TRACE(testing::Message() << "crash after record " << n);
    InPlaceBench t;
    // The fake throws ProcessEnded once this many records are written, which the catch below takes
    // as Setup dying.
    t.w.environment[kCrashAfterRecordVariable] = ToText(int64_t(n));
    try {
      ASSERT_EQ(BeginJournal(t.ctx), JournalStart::Started);
      UpgradeTheFilesNoRemove(t.ctx);
      ASSERT_TRUE(UpgradeOverwriteQELUNS(t.ctx));
      finished = true;
      // Only a run that finishes flushes its journal here; a crashed one leaves what was written
      // up to the crash.
      t.s.Journal.Flush();
    } catch (const fake::ProcessEnded&) {
    }
    std::vector<Change> records;
    // The journal is found on the fake disk by extension; if several match, the last one read
    // wins.
    for (const auto& [path, bytes] : t.w.files)
      if (EndsWithNoCase(path, kJournalExtension)) records = DecodeJournal(bytes).records;
    ASSERT_FALSE(records.empty());
    // Only the temp folder carries over, as in a new run that finds the journal left behind.
    SetupState state;
    state.TempFolder = t.s.TempFolder;
    Platform os = t.w.platform();
    SetupContext recovery{state, os};
    // Also for the finished run, the recovery must put back the unedited file and checksum.
    EXPECT_TRUE(UndoChanges(recovery, EffectiveChanges(records), UndoPurpose::Recovery).ok());
    EXPECT_EQ(t.w.files[At(u"QELun.dat")], t.original);
    EXPECT_EQ(t.Hash()->text, t.originalHash);
    EXPECT_EQ(t.IntegrityOf(At(u"QELun.dat")), u"");
    EXPECT_FALSE(t.w.FileExists(At(u"QELun.dat.new")));
  }
  EXPECT_TRUE(finished);
}

// ---- After the copy ------------------------------------------------------------

TEST_F(QelunInPlaceTest, TheNewInstallationListsWhatItTookOverAndAReversalLeavesIt) {
  UpgradeTheFilesNoRemove(ctx);
  ASSERT_TRUE(UpgradeOverwriteQELUNS(ctx));
  // The earlier version is removed; its folders holding kept files stay.
  AdoptEarlierCreatedFolders(ctx);
  EXPECT_TRUE(Logged(u" - Adding a folder to created folder list because it was a created folder of the old "
                     u"version: " + At(u"notes")));
  // Reads the taken-over list into the journal as installed files and removes the working lists.
  TakeOverQelunLines(ctx);

  std::vector<ustring> installed = s.Journal.InstalledFiles();
  // data.db and logs\\x.log now count as installed by the new version, so its own uninstall data
  // names them.
  EXPECT_EQ(installed, (std::vector<ustring>{At(u"data.db"), At(u"logs\\x.log")}));
  EXPECT_EQ(s.Journal.CreatedFolders(), (std::vector<ustring>{At(u"notes"), At(u"logs")}));
  EXPECT_FALSE(w.FileExists(Working(kQelunTakenOverFile)));
  EXPECT_FALSE(w.FileExists(Working(kQelunCreatedFoldersFile)));
  std::vector<ustring> lines = UninstallFileLines(ctx);
  EXPECT_NE(std::find(lines.begin(), lines.end(), At(u"data.db")), lines.end());

  // A reversal undoes the take-over, but the kept files themselves stay with their content.
  EXPECT_TRUE(UndoChanges(ctx, s.Journal.Effective(), UndoPurpose::Reversal).ok());
  EXPECT_EQ(w.FileText(At(u"data.db")), "file data.db");
  EXPECT_EQ(w.FileText(At(u"logs\\x.log")), "file logs\\x.log");
}

}  // namespace
}  // namespace qel

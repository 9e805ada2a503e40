/*
 * Tests the checks the packing command runs on a definition before building Setup. PackBench sets
 * up a fake Windows with a payload folder, stores the definition as the packed Setup's data
 * resource, and first runs Setup's own definition check; only if that passes does it collect
 * findings from CheckWhatSetupNeeds. ExpectFindings compares the findings, in order, with the
 * expected severity, the line of the definition and a part of the message. Raw bytes go straight
 * to CheckDefinitionText, which needs only the fake Windows and reports encoding problems and
 * unknown section markers. Most tests are tables, and each case gets a fresh bench so files and
 * state from one case cannot leak into the next.
 */
#include "packing/pack_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "control/startup_steps.h"
#include "core/text_codec.h"
#include "definition/container.h"
#include "fakes/fake_windows.h"

namespace qel {
namespace {

using fake::Bench;
using Severity = PackFinding::Severity;

// The payload folder is both where payload files are placed and the folder Setup is told it runs
// from, so relative sources in the definition resolve inside it.
constexpr char16_t kPayload[] = u"C:\\Payload";

// A definition with the given lines in its sections (CR LF added).
std::string Definition(const std::string& programInfo, const std::string& install, const std::string& more = "") {
  return "<PROGRAMINFO>\r\nNAME:Box\r\n" + programInfo + "</PROGRAMINFO>\r\n" + more + "<INSTALL>\r\n" + install +
         "</INSTALL>\r\n";
}

// The packing command's view: the definition as the packed Setup's data
// resource 17, the payload folder as Setup's folder, Setup's own check first.
class PackBench {
 public:
  // The real language file supplies the message texts the findings are matched against. The
  // payload folder is registered as existing even when no file is added, so a case can have an
  // empty payload.
  PackBench() {
    b.UseRealLanguageFile();
    b.windows.folders.insert(kPayload);
  }
  void AddPayloadFile(const std::u16string& relative) {
    ustring path = ustring(kPayload) + u"\\" + relative;
    // The search starts at index 3, past the backslash after the drive, so every ancestor folder
    // from the payload folder down is registered. For example, "C:\Payload\bin\tool.exe" inserts
    // "C:\Payload" and "C:\Payload\bin". The file name itself has no backslash after it and is
    // never inserted as a folder.
    for (size_t at = path.find(u'\\', 3); at != ustring::npos; at = path.find(u'\\', at + 1))
      b.windows.folders.insert(path.substr(0, at));
    b.windows.AddFile(path, "payload");
  }
  // Registers a folder without any file in it, for cases about empty trees.
  void AddPayloadFolder(const std::u16string& relative) {
    b.windows.folders.insert(ustring(kPayload) + u"\\" + relative);
  }

  std::vector<PackFinding> Check(const std::string& definition) {
    // Resource type 10 is RT_RCDATA. The definition is stored wrapped in the container encoding,
    // as it sits in a packed Setup, and each call replaces the previous definition.
    b.windows.resources[{10, u"17"}] = EncByteArrayBinary(std::vector<uint8_t>(definition.begin(), definition.end()));
    SetupState& s = b.state;
    // The trimmed and untrimmed Setup folder and the executable's folder all point at the payload,
    // so every way the checks locate Setup's folder lands in the same place.
    s.SetupFolder = s.SetupFolderTrimmed = s.OwnExeFolder = kPayload;
    s.OwnExeName = u"Setup";
    // A nonzero result means Setup itself would refuse the definition. The test then fails with
    // Setup's message, and no findings are returned, so the pack checks never see a refused
    // definition.
    int refused = CheckDefinitionLikeSetup(b.ctx);
    EXPECT_EQ(refused, 0) << ToUtf8(s.MessageText);
    return refused ? std::vector<PackFinding>{} : CheckWhatSetupNeeds(b.ctx);
  }

  Bench b;
};

// One expected finding. `message` must occur in the actual message, so a case can match just the
// distinctive part.
struct Expected {
  Severity severity;
  int line;
  std::string message;  // a part of it
};

void ExpectFindings(const std::vector<PackFinding>& found, const std::vector<Expected>& expected) {
  // The sizes are asserted first so the indexing below stays in range. When the sizes differ, the
  // first actual message is printed as a hint.
  ASSERT_EQ(found.size(), expected.size()) << (found.empty() ? "" : ToUtf8(found[0].message));
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(ToUtf8(found[i].message));
    EXPECT_EQ(found[i].severity, expected[i].severity);
    EXPECT_EQ(found[i].line, expected[i].line);
    EXPECT_NE(ToUtf8(found[i].message).find(expected[i].message), std::string::npos);
  }
}

// ---- INSTALL sources --------------------------------------------------------

// Lines 1-4 are PROGRAMINFO and the INSTALL marker: the first INSTALL line
// is line 5 of the file.
TEST(PackChecksTest, EveryInstallSourceIsInThePayloadFolder) {
  const struct Case {
    std::string name, install;
    std::vector<std::u16string> files, folders;
    std::vector<Expected> expected;
  } cases[] = {
      {"present file", "readme.txt <TO> <PROGRAMFOLDER>\r\n", {u"readme.txt"}, {}, {}},
      {"missing file stops Setup",
       "readme.txt <TO> <PROGRAMFOLDER>\r\nbin\\tool.exe <TO> <PROGRAMFOLDER>\r\n",
       {u"readme.txt"},
       {},
       {{Severity::Error, 6, "the payload folder has no file \"bin\\tool.exe\": Setup would stop at this line."}}},
      {"missing file whose errors are ignored (flag)",
       "bin\\tool.exe <TO> <PROGRAMFOLDER> <FLAGS>errorignore\r\n",
       {},
       {},
       {{Severity::Warning, 5, "Setup skips this line"}}},
      {"missing file whose errors are ignored (ERRORGENERATE:0)",
       "ERRORGENERATE:0\r\nbin\\tool.exe <TO> <PROGRAMFOLDER>\r\n",
       {},
       {},
       {{Severity::Warning, 6, "Setup skips this line"}}},
      {"source with a leading backslash", "\\readme.txt <TO> <PROGRAMFOLDER>\r\n", {u"readme.txt"}, {}, {}},
      {"wildcard with a match", "docs\\*.txt <TO> <PROGRAMFOLDER>\\docs\r\n", {u"docs\\a.TXT"}, {}, {}},
      {"wildcard without a match",
       "docs\\*.txt <TO> <PROGRAMFOLDER>\\docs\r\n",
       {u"docs\\a.md", u"docs\\sub\\b.txt"},
       {},
       {{Severity::Error, 5,
         "no file of the payload folder matches \"docs\\*.txt\": this line would install nothing."}}},
      {"recursive wildcard finds a file in a subfolder",
       "docs\\*.txt<RECURSIVE> <TO> <PROGRAMFOLDER>\\docs\r\n",
       {u"docs\\sub\\b.txt"},
       {},
       {}},
      {"recursive wildcard in an empty tree",
       "docs\\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\\docs\r\n",
       {},
       {u"docs", u"docs\\sub"},
       {{Severity::Error, 5, "matches \"docs\\*.*<RECURSIVE>\" (its subfolders included)"}}},
      {"wildcard in a missing folder",
       "docs\\*.* <TO> <PROGRAMFOLDER>\\docs\r\n",
       {},
       {},
       {{Severity::Error, 5, "the payload folder has no folder \"docs\" for \"docs\\*.*\""}}},
      {"a folder named as a file",
       "docs <TO> <PROGRAMFOLDER>\r\n",
       {u"docs\\a.txt"},
       {},
       {{Severity::Error, 5, "\"docs\" is a folder"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackBench pack;
    // Files are added before folders. Adding a file already creates its parent folders, so the
    // folder list is needed only for trees that have no files.
    for (const auto& file : c.files) pack.AddPayloadFile(file);
    for (const auto& folder : c.folders) pack.AddPayloadFolder(folder);
    ExpectFindings(pack.Check(Definition("", c.install)), c.expected);
  }
}

// Messages name the line of the file, also after a condition block that
// Setup dropped on this Windows.
TEST(PackChecksTest, FindingsNameTheLineOfTheFile) {
  PackBench pack;
  std::string definition =
      "<PROGRAMINFO>\r\nNAME:Box\r\nIFCONDITION:OS-XP\r\nVERSION:1.0\r\n/IFCONDITION\r\n"
      "</PROGRAMINFO>\r\n<INSTALL>\r\nmissing.txt <TO> <PROGRAMFOLDER>\r\n</INSTALL>\r\n";
  // Counted through: 1 PROGRAMINFO, 2 NAME, 3 IFCONDITION, 4 VERSION, 5 /IFCONDITION, 6
  // /PROGRAMINFO, 7 INSTALL, 8 missing.txt. So the finding keeps the file's own count even though
  // the block's lines are dropped.
  ExpectFindings(pack.Check(definition), {{Severity::Error, 8, "missing.txt"}});
}

TEST(PackChecksTest, TheExampleProductPacksWithoutFindings) {
  // Reads the shipped example definition from the source tree. Binary mode keeps its CR LF line
  // ends and bytes as stored.
  std::ifstream in(QEL_SOURCE_DIR "/examples/hello/QELset.dat", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  PackBench pack;
  // The payload holds only these two files, and the example is expected to produce no finding of
  // any kind with them.
  pack.AddPayloadFile(u"readme.txt");
  pack.AddPayloadFile(u"settings.ini");
  ExpectFindings(pack.Check(text.str()), {});
}

// ---- Licence, information and picture files ---------------------------------

TEST(PackChecksTest, TheWizardsFilesAreInThePayloadFolder) {
  const std::string gui = "<GUI>\r\nWIZARDLEFTIMAGE:art\\left.bmp\r\nWIZARDSMALLIMAGE:small.bmp\r\n</GUI>\r\n";
  const std::string languageFiles =
      "<DISCLAIMER>\r\nDEFAULT <USE> licence.txt\r\nGERMAN <USE> lizenz.txt\r\n</DISCLAIMER>\r\n";
  // Every case adds "readme.txt" because the install line built below names it; otherwise a
  // missing install source would add an extra finding. The cases show that a missing picture is
  // only a warning, while a missing licence file is an error.
  const struct Case {
    std::string name, more;
    std::vector<std::u16string> files;
    std::vector<Expected> expected;
  } cases[] = {
      {"all there",
       gui + languageFiles,
       {u"readme.txt", u"art\\left.bmp", u"small.bmp", u"licence.txt", u"lizenz.txt"},
       {}},
      {"a missing picture: Setup draws its own",
       gui,
       {u"readme.txt", u"small.bmp"},
       {{Severity::Warning, 5, "WIZARDLEFTIMAGE: the payload folder has no file \"art\\left.bmp\""}}},
      // The file of another language than this computer's counts too.
      {"missing licence files",
       languageFiles,
       {u"readme.txt"},
       {{Severity::Error, 5, "\"licence.txt\", the licence/information text for the languages without a file"},
        {Severity::Error, 6,
         "\"lizenz.txt\", the licence/information text for GERMAN: the wizard would end with exit "
         "code 26"}}},
      // With text of its own the section's files are never read.
      {"inline text",
       "<DISCLAIMER>\r\nRead this.\r\nGERMAN <USE> lizenz.txt\r\n</DISCLAIMER>\r\n",
       {u"readme.txt"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackBench pack;
    for (const auto& file : c.files) pack.AddPayloadFile(file);
    ExpectFindings(pack.Check(Definition("", "readme.txt <TO> <PROGRAMFOLDER>\r\n", c.more)), c.expected);
  }
}

// ---- Values read other than written -----------------------------------------

TEST(PackChecksTest, ValuesSetupReadsOtherThanWritten) {
  const struct Case {
    std::string programInfo, gui, install;
    std::vector<Expected> expected;
  } cases[] = {
      {"",
       "DESKTOPCHECKVALUE:yes\r\n",
       "",
       {{Severity::Warning, 5,
         "DESKTOPCHECKVALUE: \"yes\" is not a number: Setup reads 0 (off). Write DESKTOPCHECKVALUE:1 for on"}}},
      {"", "DESKTOPCHECKVALUE:\r\n", "", {{Severity::Warning, 5, "DESKTOPCHECKVALUE: has no value: Setup reads 0"}}},
      {"", "DESKTOPCHECKVALUE: 0\r\nSHOWANIMATION:1\r\nHIRESOLUTIONSCALE:2\r\n", "", {}},
      {"",
       "HIRESOLUTIONSCALE:2x\r\n",
       "",
       {{Severity::Warning, 5, "HIRESOLUTIONSCALE: \"2x\" is not a number: Setup reads 2."}}},
      {"", "SHOWANIMATION: 1\r\n", "", {{Severity::Warning, 5, "Setup takes 0 (no animation)"}}},
      {"",
       "GUITYPE:MODERN\r\n",
       "",
       {{Severity::Warning, 5,
         "GUITYPE: \"MODERN\" is not one of AUTO, CLASSIC, WIZARD or WIZARD1 to WIZARD6: Setup "
         "takes AUTO."}}},
      {"VERSION: 2.1.0\r\n",
       "",
       "",
       {{Severity::Warning, 3,
         "VERSION: \" 2.1.0\" begins with a blank, which Setup keeps (the program is named \"Box  "
         "2.1.0\"). Write VERSION:2.1.0."}}},
      {"VERSION:2.1.0\r\nTYPE:APP\r\n",
       "",
       "",
       {{Severity::Warning, 4,
         "TYPE: \"APP\" is not one of APPLICATION, APPWITHUPGRADE, UPGRADEONLY or PATCH: Setup "
         "takes APPLICATION."}}},
      {"UPGRADEFOLDERMODE:7\r\n", "", "", {{Severity::Warning, 3, "is not one of 1, 2 or 3: Setup takes 1."}}},
      {"UPGRADEFOLDERMODE:two\r\n", "", "", {{Severity::Warning, 3, "is not one of 1, 2 or 3: Setup takes 1."}}},
      {"",
       "",
       "ERRORGENERATE:no\r\n",
       {{Severity::Warning, 5, "ERRORGENERATE: \"no\" is not a number: Setup reads 0."}}},
  };
  for (const Case& c : cases) {
    // The cases have no names, so the joined definition text identifies the failing case.
    SCOPED_TRACE(c.programInfo + c.gui + c.install);
    PackBench pack;
    pack.AddPayloadFile(u"readme.txt");
    // The GUI section is added only when a case has GUI lines. An empty `<GUI>` block would be one
    // more section to check.
    std::string gui = c.gui.empty() ? "" : "<GUI>\r\n" + c.gui + "</GUI>\r\n";
    ExpectFindings(pack.Check(Definition(c.programInfo, c.install + "readme.txt <TO> <PROGRAMFOLDER>\r\n", gui)),
                   c.expected);
  }
}

// A wizard look Setup does not know gets the default look (before, the
// wizard run showed nothing and ended with 0).
TEST(PackChecksTest, AnUnknownGuiTypeIsReadAsAuto) {
  PackBench pack;
  pack.AddPayloadFile(u"readme.txt");
  // The findings are ignored here. The check leaves the parsed state on the bench, so the look
  // Setup settles on can be read directly.
  pack.Check(Definition("", "readme.txt <TO> <PROGRAMFOLDER>\r\n", "<GUI>\r\nGUITYPE:MODERN\r\n</GUI>\r\n"));
  // The unknown GUITYPE is reported as taken as AUTO, and on this bench that resolves to WIZARD3.
  EXPECT_EQ(pack.b.state.GuiType, u"WIZARD3");
}

// ---- Sections ---------------------------------------------------------------

TEST(PackChecksTest, SectionsSetupWouldSkip) {
  const struct Case {
    std::string name, more;
    std::vector<Expected> expected;
  } cases[] = {
      {"no end",
       "<REGISTRY>\r\n",
       {{Severity::Warning, 4, "\"<REGISTRY>\" has no \"</REGISTRY>\": Setup skips the section."}}},
      {"end without start",
       "</RUNPROGRAMS>\r\n",
       {{Severity::Warning, 4, "\"</RUNPROGRAMS>\" closes no \"<RUNPROGRAMS>\""}}},
      {"end before start", "</LINKS>\r\n<LINKS>\r\n", {{Severity::Warning, 4, "comes before \"<LINKS>\" (line 5)"}}},
      {"a second section of a kind",
       "<LINKS>\r\n</LINKS>\r\n<LINKS>\r\n</LINKS>\r\n",
       {{Severity::Warning, 4, "Setup reads only the last \"<LINKS>\" section (line 6) and skips this one"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackBench pack;
    pack.AddPayloadFile(u"readme.txt");
    ExpectFindings(pack.Check(Definition("", "readme.txt <TO> <PROGRAMFOLDER>\r\n", c.more)), c.expected);
  }
}

// ---- The text as written ----------------------------------------------------

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(PackChecksTest, TextBeyondAsciiWithoutByteOrderMark) {
  const std::string zurich = "<PROGRAMINFO>\r\nNAME:Z\xC3\xBCrich Tools\r\nVERSION:1\r\n</PROGRAMINFO>\r\n";
  const struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<Expected> expected;
  } cases[] = {
      {"UTF-8 without mark",
       Bytes(zurich),
       {{Severity::Warning, 2,
         "\"Z\xC3\xBCrich\" is read by Setup as \"Z\xC3\x83\xC2\xBC"
         "rich\": the file has no byte-order mark"}}},
      {"the same in its container", EncByteArrayBinary(Bytes(zurich)), {{Severity::Warning, 2, "is read by Setup as"}}},
      {"further lines are counted",
       Bytes(zurich + "COMMENTS:\xC3\xA9t\xC3\xA9\r\nX:\xC3\xA0\r\n"),
       {{Severity::Warning, 2, "2 more line(s) have such text."}}},
      {"ANSI text",
       Bytes("<PROGRAMINFO>\r\nNAME:Z\xFCrich\r\n"),
       {{Severity::Warning, 2, "\"Z\xC3\xBCrich\" (as this computer reads it) has letters beyond ASCII"}}},
      {"UTF-8 with mark", Bytes("\xEF\xBB\xBF" + zurich), {}},
      {"UTF-16 with mark", EncodeUtf16LeWithBom(FromUtf8(zurich)), {}},
      {"ASCII", Bytes("<PROGRAMINFO>\r\nNAME:Zurich\r\n"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    // No PackBench is needed: the check reads nothing from the payload, only the bytes and the
    // fake Windows.
    auto found = CheckDefinitionText(b.windows, c.bytes);
    ExpectFindings(found, c.expected);
    // Whatever the finding, its message must also tell how to save the file so the text reads as
    // written.
    if (!found.empty()) {
      EXPECT_NE(ToUtf8(found[0].message).find("Save the definition as UTF-8 with a byte-order mark"),
                std::string::npos);
    }
  }
}

TEST(PackChecksTest, MarkersThatAreNoSection) {
  const struct Case {
    std::string line;
    std::vector<Expected> expected;
  } cases[] = {
      {"<INSTAL>",
       {{Severity::Warning, 2,
         "\"<INSTAL>\" is not a section of the definition: Setup ignores it (did "
         "you mean \"<INSTALL>\"?)."}}},
      {"  </Registy>",
       {{Severity::Warning, 2,
         "\"</Registy>\" is not a section of the definition: Setup ignores it "
         "(did you mean \"</REGISTRY>\"?)."}}},
      {"<FOO>", {{Severity::Warning, 2, "\"<FOO>\" is not a section of the definition: Setup ignores it."}}},
      {"<registry>", {}},
      {"<UNINSTALLRUNPROGRAMS>", {}},
      {"<PROGRAMFOLDER>\\a.txt <TO> <PROGRAMFOLDER>\\b.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bench b;
    ExpectFindings(CheckDefinitionText(b.windows, Bytes("<PROGRAMINFO>\r\n" + c.line + "\r\n</PROGRAMINFO>\r\n")),
                   c.expected);
  }
}

}  // namespace
}  // namespace qel

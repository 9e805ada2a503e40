/*
 * Reads the setting sections of the definition lines into SetupState. LocateSections first records
 * the 1-based line of each section's opening and closing marker. ParseSettings then runs one pass,
 * which resets the pass defaults and reads PROGRAMINFO, PREREQUISITES, GUI, the message blocks and
 * MISCELLANEOUS in that order; in the second pass it also hands the item sections to their
 * parsers. Most settings come from key tables whose rows name a SetupState field by member
 * pointer, so one reader serves every key. Any std::exception thrown during a pass becomes the
 * missing-values definition error.
 */
#include "definition/settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <random>

#include "companions/companions.h"
#include "core/switches.h"
#include "definition/definition_errors.h"
#include "definition/install_lines.h"
#include "definition/value_notes.h"
#include "install/links/link_lines.h"
#include "install/registry/file_associations.h"
#include "install/registry/registry_statements.h"
#include "install/run_program_items.h"
#include "install/tasks/task_items.h"
#include "install/uninstall/uninstall_sections.h"
#include "security/acl_items.h"
#include "i18n/language.h"

namespace qel {

namespace {

// ---- Reading one line ------------------------------------------------------

// A definition line as the key search sees it: keys are found anywhere in the
// upper-cased, trimmed line, and the value is the rest of the trimmed line.
class KeyLine {
 public:
  // The upper-cased copy is built from the trimmed text, so a position found in upper_ is used as
  // the same position in trimmed_, and the value keeps the line's own case.
  explicit KeyLine(const ustring& line) : trimmed_(Trim(line)), upper_(ToUpper(trimmed_)) {}

  // Matches the first place the key occurs anywhere in the line, so a key also matches where it
  // ends a longer key, as "TYPE:" does inside "GUITYPE:". The value is not trimmed: for "  Name:
  // Foo " it is " Foo".
  std::optional<ustring> Value(ustring_view key) const {
    size_t at = upper_.find(key);
    if (at == ustring::npos) return std::nullopt;
    return trimmed_.substr(at + key.size());
  }
  // Used where the key must open the line, so that "NAME:" or "VERSION:" does not match inside a
  // longer key that ends with the same text.
  std::optional<ustring> ValueAtStart(ustring_view key) const {
    if (!upper_.starts_with(key)) return std::nullopt;
    return trimmed_.substr(key.size());
  }
  // Tests for text anywhere in the upper-cased line; the text must itself be upper case to match.
  bool Holds(ustring_view text) const { return upper_.find(text) != ustring::npos; }
  const ustring& Trimmed() const { return trimmed_; }
  const ustring& Upper() const { return upper_; }

 private:
  ustring trimmed_, upper_;
};

// A flag value: its leading number, on when not 0 ("yes" reads as off).
bool ReadFlag(SetupState& s, ustring_view key, const ustring& value) {
  // The leading number decides, so "1abc" is on and "yes" or an empty value is 0 and off; a value
  // that is not a plain number is also recorded as a value note.
  double n = ReadLeadingNumber(value);
  NoteUnlessNumber(s, ValueNote::Kind::NotAFlag, key, value, n);
  return n != 0;
}

// A number value: the leading number rounded half to even; outside 16 bits
// it is a definition error.
int16_t ReadNumber(SetupContext& ctx, ustring_view key, const ustring& value) {
  // std::nearbyint under the default rounding mode rounds 2.5 to 2 and 3.5 to 4. The negated range
  // test also catches NaN.
  double n = std::nearbyint(ReadLeadingNumber(value));
  if (!(n >= -32768 && n <= 32767)) DefinitionErrorNotice(kMissingValuesMessage);
  NoteUnlessNumber(ctx.state, ValueNote::Kind::NotANumber, key, value, n);
  return int16_t(n);
}

// A word the setting does not know: Setup takes `takenAs` instead.
void NoteUnknownWord(SetupState& s, ustring_view key, const ustring& value, const char16_t* takenAs,
                     const char16_t* choices) {
  // The note carries the key, the written value, the word used instead and the list of accepted
  // words.
  NoteValue(s, {ValueNote::Kind::UnknownWord, 0, ustring(key), value, takenAs, choices});
}

// A whole number written as text (optional sign, digits only).
int32_t ReadWholeNumber(SetupContext& ctx, const ustring& value) {
  // Accepts an optional sign and then one to nine digits, which always fits in 32 bits: "+123" and
  // "-7" pass, while "-", "12a" and a ten-digit number are definition errors.
  ustring text = Trim(value);
  size_t digits = (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ? 1 : 0;
  bool whole = text.size() > digits && text.size() - digits <= 9 &&
               text.find_first_not_of(u"0123456789", digits) == ustring::npos;
  if (!whole) DefinitionErrorNotice(kMissingValuesMessage);
  return int32_t(ReadLeadingNumber(text));
}

// Removes at most one backslash, so "\\Apps" keeps one.
ustring WithoutLeadingBackslash(const ustring& s) { return s.starts_with(u'\\') ? s.substr(1) : s; }

// ---- Key tables ------------------------------------------------------------
// A row names the key, the field and, for settings that the table resets at
// the start of every pass, that default. The other settings keep the value of
// the first pass (their start value is in SetupState).

struct FlagKey {
  // Keys include their colon, which keeps "UPGRADELEAVEOLD:" from matching inside
  // "UPGRADELEAVEOLDREGISTRY:".
  const char16_t* key;
  // Member pointer into SetupState that ReadTableKeys and ApplyPassDefaults assign through.
  bool SetupState::*field;
  // When true, ApplyPassDefaults writes passDefault at the start of each pass; when false the
  // field keeps whatever an earlier pass read.
  bool eachPass;
  bool passDefault;
};

// Same layout as FlagKey for 16-bit number settings read by ReadNumber.
struct NumberKey {
  const char16_t* key;
  int16_t SetupState::*field;
  bool eachPass;
  int16_t passDefault;
};

enum class TextForm { AsIs, Upper };

struct TextKey {
  const char16_t* key;
  ustring SetupState::*field;
  bool eachPass;
  const char16_t* passDefault;
  // Upper makes ReadTableKeys store the value upper-cased; rows that leave it out keep the value
  // as written.
  TextForm form = TextForm::AsIs;
};

// One section's rows; ReadTableKeys tests every row on each line, so several keys on one line are
// all read.
struct KeyTable {
  std::initializer_list<FlagKey> flags;
  std::initializer_list<NumberKey> numbers;
  std::initializer_list<TextKey> texts;
};

// Addresses of the authoring tool's maker for the prerequisite lists, and the
// sample addresses of its definition template (a publisher left them in).
constexpr char16_t kMakerRequirementList[] = u"https://qelsetup.example.com/prerequisites/main.txt";
// Pass default for PROVIDEDURLACCESS:.
constexpr char16_t kMakerAccessRequirementList[] = u"https://qelsetup.example.com/prerequisites/access.txt";
// Serves as the pass default of both web-root settings.
constexpr char16_t kMakerWebRoot[] = u"https://qelsetup.example.com/prerequisites/";
// IsTemplateSample compares these, lower case, against PUBLISHERURL: and SUPPORTURL: values.
constexpr char16_t kTemplateSampleAddresses[][24] = {u"www.mycompany.com", u"www.somebody.com"};

// Read by ReadProgramInfoLine after its own keys on each line.
const KeyTable kProgramInfoKeys{
    {
        {u"PATCHNOUNINSTALLLINK:", &SetupState::PatchNoUninstallLink, false, false},
        {u"UPGRADEFORCECOPY:", &SetupState::UpgradeForceCopy, false, false},
        {u"UPGRADELEAVEOLD:", &SetupState::UpgradeLeaveOld, false, false},
        {u"UPGRADELEAVEOLDREGISTRY:", &SetupState::UpgradeLeaveOldRegistry, false, false},
        {u"UPGRADEREMOVEOFB:", &SetupState::UpgradeRemoveOfb, true, true},
        {u"PROCESSREGISTRYAS64BIT:", &SetupState::ProcessRegistryAs64Bit, false, false},
        {u"PATCH5XFORMATFLAG:", &SetupState::Patch5xFormatFlag, true, true},
        {u"LONGPATHINSTALL:", &SetupState::LongPathInstall, false, false},
        {u"ALLOWMULTIPLEVERSIONS:", &SetupState::AllowMultipleVersions, false, false},
        {u"PROGRAMFOLDEROVERWRITE:", &SetupState::ProgramFolderOverwrite, true, true},
    },
    {
        {u"UNINSTALLSUPPORT:", &SetupState::UninstallSupport, true, 1},
    },
    {
        {u"PATCHINFO:", &SetupState::PatchInfo, false, u""},
    },
};

// Read on every PREREQUISITES line outside CUSTOMPREREQUISITE blocks; ADMINBYNONADMINBACKUP starts
// at 3, one of the values ParsePrerequisites accepts.
const KeyTable kPrerequisitesKeys{
    {
        {u"BYPASSADMINCHECK:", &SetupState::BypassAdminCheck, false, false},
        {u"TREATADMINASNONADMIN:", &SetupState::TreatAdminAsNonAdmin, false, false},
        {u"REQUIRESELEVATEDADMIN:", &SetupState::RequiresElevatedAdmin, false, false},
        {u"NOLIMITOS:", &SetupState::NoLimitOs, true, false},
    },
    {
        {u"ALLOWNONADMIN:", &SetupState::AllowNonAdmin, false, 0},
        {u"ADMINBYNONADMIN:", &SetupState::AdminByNonAdmin, true, 1},
        {u"ADMINBYNONADMINBACKUP:", &SetupState::AdminByNonAdminBackup, true, 3},
    },
    {
        {u"NOINSTALLOS:", &SetupState::NoInstallOs, false, u""},
        {u"PROVIDEDURLMAIN:", &SetupState::ProvidedUrlMain, true, kMakerRequirementList},
        {u"PROVIDEDURLACCESS:", &SetupState::ProvidedUrlAccess, true, kMakerAccessRequirementList},
        {u"PROVIDEDURLWEBROOT:", &SetupState::ProvidedUrlWebRoot, true, kMakerWebRoot},
        {u"PROVIDEDURLACCESSWEBROOT:", &SetupState::ProvidedUrlAccessWebRoot, true, kMakerWebRoot},
    },
};

// MSGONSTARTUP:, MSGONFOLDERCHANGE: and MSGONSUCCESSEND: read here give only the key line's text;
// ParseMessageBlocks later replaces it with the whole block when the end marker exists.
const KeyTable kGuiKeys{
    {
        {u"PROGRAMSCHECKVISIBLE:", &SetupState::ProgramsCheckVisible, true, false},
        {u"PROGRAMSCHECKVALUE:", &SetupState::ProgramsCheckValue, true, true},
        {u"DESKTOPCHECKVISIBLE:", &SetupState::DesktopCheckVisible, true, true},
        {u"DESKTOPCHECKVALUE:", &SetupState::DesktopCheckValue, true, true},
        {u"STARTMENUCHECKVISIBLE:", &SetupState::StartMenuCheckVisible, true, false},
        {u"STARTMENUCHECKVALUE:", &SetupState::StartMenuCheckValue, true, true},
        {u"SHOWLINKCHANGEOPTION:", &SetupState::ShowLinkChangeOption, false, false},
        {u"SHOWWELCOME:", &SetupState::ShowWelcome, false, false},
        {u"WELCOMEVERSION:", &SetupState::WelcomeVersion, false, false},
        {u"SHOWPROGRESSBAR:", &SetupState::ShowProgressBar, true, true},
        {u"FORCEOLDPROGRESSBAR:", &SetupState::ForceOldProgressBar, false, false},
        {u"SHOWTASKPROGRESSBAR:", &SetupState::ShowTaskProgressBar, true, true},
    },
    {
        {u"HIRESOLUTIONSCALE:", &SetupState::HiResolutionScale, true, 1},
        {u"DISPLAYVERSION:", &SetupState::DisplayVersion, true, 1},
    },
    {
        {u"USELANGUAGE:", &SetupState::UseLanguage, true, u""},
        {u"MSGONFOLDERCHANGE:", &SetupState::FolderChangeMessage, false, u""},
        {u"MSGONSTARTUP:", &SetupState::StartupMessage, false, u""},
        {u"MSGONSUCCESSEND:", &SetupState::SuccessEndMessage, false, u""},
    },
};

// Read over MISCELLANEOUS in ParsePass before CheckProgramName and the full MISCELLANEOUS walk;
// FONTNONADMIN: and NABYPASSCHECKS: are also in kMiscellaneousKeys, so they are read in both
// walks.
const KeyTable kMiscellaneousFirstWalkKeys{
    {
        {u"AUDIOLOOP:", &SetupState::AudioLoop, false, false},
        {u"AUDIOPLAY:", &SetupState::AudioPlay, false, false},
        {u"FONTNONADMIN:", &SetupState::FontNonAdmin, false, false},
        {u"NABYPASSCHECKS:", &SetupState::NaBypassChecks, false, false},
    },
    {},
    {
        {u"OSDIAG:", &SetupState::OsDiag, false, u""},
    },
};

// Applied to each line of the second MISCELLANEOUS walk except the lines of task and ACL blocks.
const KeyTable kMiscellaneousKeys{
    {
        {u"KEEPLOGFILE:", &SetupState::KeepLogFile, true, true},
        {u"SHOWSUCCESSFUL:", &SetupState::ShowSuccessful, true, true},
        {u"LINKUACADMIN:", &SetupState::LinkUacAdmin, false, false},
        {u"NANOUPGRADEADMIN:", &SetupState::NaNoUpgradeAdmin, false, false},
        {u"ACCESSOFFICEFIRSTRUN:", &SetupState::AccessOfficeFirstRun, true, true},
        {u"ACCESSOFFICEFIRSTRUNONUPG:", &SetupState::AccessOfficeFirstRunOnUpg, true, true},
        {u"NOWRITEQELFILES:", &SetupState::NoWriteQelFiles, false, false},
        {u"FORCESHELLUPDATE:", &SetupState::ForceShellUpdate, true, true},
        {u"DISABLEQELPROG:", &SetupState::DisableQelProg, false, false},
        {u"DISABLEQELPROGB:", &SetupState::DisableQelProgB, false, false},
        {u"PNORAND:", &SetupState::PNoRand, false, false},
        {u"OVERRIDEOPERATION:", &SetupState::OverrideOperation, false, false},
        {u"FONTNONADMIN:", &SetupState::FontNonAdmin, false, false},
        {u"NABYPASSCHECKS:", &SetupState::NaBypassChecks, false, false},
        {u"PROCESSCLOSEALL:", &SetupState::ProcessCloseAll, false, false},
        {u"NOVIRTUALSTOREPROCESS:", &SetupState::NoVirtualStoreProcess, false, false},
        {u"NOSYSTEMRESTORE:", &SetupState::NoSystemRestore, false, false},
        {u"INSTALLIU:", &SetupState::InstallIu, true, true},
        {u"INSTALLINTERMEDIARY:", &SetupState::InstallIntermediary, true, false},
        {u"ACLNOAUTORESTORE:", &SetupState::AclNoAutoRestore, false, false},
        {u"ACLSHOWERROR:", &SetupState::AclShowError, true, true},
        {u"ACLFORCE64USE:", &SetupState::AclForce64Use, false, false},
        {u"ACLFORCE32USE:", &SetupState::AclForce32Use, false, false},
    },
    {
        {u"LINKUACMETHOD:", &SetupState::LinkUacMethod, false, 0},
        {u"ALLOWINSTALLFILEMOVES:", &SetupState::AllowInstallFileMoves, true, 30},
        {u"PROCESSCLOSEMODE:", &SetupState::ProcessCloseMode, true, 1},
        {u"UNINSTALLSHELLREFRESH:", &SetupState::UninstallShellRefresh, false, 0},
    },
    {
        {u"OPENURLUNINSTALL:", &SetupState::OpenUrlUninstall, false, u""},
        {u"SETINSTALLEDPATCH:", &SetupState::SetInstalledPatch, false, u""},
        {u"SETINSTALLEDPATCHIFEXIST:", &SetupState::SetInstalledPatchIfExist, false, u""},
        {u"ACCESSTL:", &SetupState::AccessTl, false, u""},
        {u"UNINSTDIAG:", &SetupState::UninstDiag, false, u""},
        {u"ARPICON:", &SetupState::ArpIcon, false, u""},
        {u"UPDATECLOSEPROCESS:", &SetupState::UpdateCloseProcess, false, u""},
    },
};

// Only eachPass rows are written; the other fields are left as they are, so a value read in the
// first pass survives into the second.
void ApplyPassDefaults(SetupState& s, const KeyTable& table) {
  for (const FlagKey& k : table.flags)
    if (k.eachPass) s.*k.field = k.passDefault;
  for (const NumberKey& k : table.numbers)
    if (k.eachPass) s.*k.field = k.passDefault;
  for (const TextKey& k : table.texts)
    if (k.eachPass) s.*k.field = k.passDefault;
}

// Every key of the table is tested on the line.
void ReadTableKeys(SetupContext& ctx, const KeyTable& table, const KeyLine& line) {
  // Rows are tested in table order and each match overwrites the field, so across lines the last
  // line naming a key wins.
  SetupState& s = ctx.state;
  for (const FlagKey& k : table.flags)
    if (auto v = line.Value(k.key)) s.*k.field = ReadFlag(s, k.key, *v);
  for (const NumberKey& k : table.numbers)
    if (auto v = line.Value(k.key)) s.*k.field = ReadNumber(ctx, k.key, *v);
  for (const TextKey& k : table.texts)
    if (auto v = line.Value(k.key)) s.*k.field = k.form == TextForm::Upper ? ToUpper(*v) : *v;
}

// ---- Walking sections ------------------------------------------------------

// Calls `handle` with the 1-based number of each line strictly between the
// section's markers; ParsingLine follows the walk.
template <class Handle>
void ForEachSectionLine(SetupState& s, int start, int end, Handle handle) {
  // Zero means the section is absent. With a missing end marker end is 0, last becomes -1 and no
  // line is walked.
  if (start == 0) return;
  int last = std::min(end - 1, int(s.DefinitionLines.size()));
  for (int i = start + 1; i <= last; ++i) {
    s.ParsingLine = i;
    // The handler returns the line to continue from; a block reader returns the block's closing
    // line, and the loop's increment then resumes just after it.
    i = handle(i);
  }
  s.ParsingLine = 0;
}

// Converts a 1-based line number to the vector index; the caller keeps it within
// 1..DefinitionLines.size().
const ustring& Line(const SetupState& s, int number) { return s.DefinitionLines[size_t(number - 1)]; }

// Lines that name the earlier version's folder are dropped when no earlier
// version was found.
void BlankUpgradeFolderLines(SetupState& s, int start, int end) {
  if (!s.DropUpgradeFolderLines) return;
  ForEachSectionLine(s, start, end, [&](int i) {
    // Cleared rather than erased, so the line numbers of every section marker stay valid.
    ustring& line = s.DefinitionLines[size_t(i - 1)];
    if (ContainsNoCase(line, u"<UPGRADEFOLDER>")) line.clear();
    return i;
  });
}

// Runs a key table over a section without any keys of its own.
void ReadSection(SetupContext& ctx, int start, int end, const KeyTable& table) {
  ForEachSectionLine(ctx.state, start, end, [&](int i) {
    ReadTableKeys(ctx, table, KeyLine(Line(ctx.state, i)));
    return i;
  });
}

// ---- PROGRAMINFO -----------------------------------------------------------

constexpr size_t kMaxUpgradeThisEntries = 149;

// UpgradeThisNames and UpgradeThisRunPaths are parallel lists with one index per entry; from the
// 150th entry on, further entries are dropped silently.
void AddUpgradeThis(SetupState& s, const ustring& name, const ustring& runPath) {
  if (s.UpgradeThisNames.size() >= kMaxUpgradeThisEntries) return;
  s.UpgradeThisNames.push_back(name);
  s.UpgradeThisRunPaths.push_back(runPath);
}

// Example: "My App <RUN> \bin\go.exe" gives the name "My App" and the run path "bin\go.exe"; a UNC
// path such as "\\srv\go.exe" keeps both backslashes. Without "<RUN>" the whole value is the name
// with an empty run path.
void ReadUpgradeThis(SetupState& s, const ustring& value) {
  ustring text = Trim(value);
  size_t run = FindNoCase(text, u"<RUN>");
  if (run == ustring::npos) return AddUpgradeThis(s, text, u"");
  // Adding 5 skips the length of "<RUN>"; the tag is found without regard to case.
  ustring path = Trim(ustring_view(text).substr(run + 5));
  if (path.starts_with(u'\\') && !path.starts_with(u"\\\\")) path.erase(0, 1);
  AddUpgradeThis(s, Trim(ustring_view(text).substr(0, run)), path);
}

void ReadInstallType(SetupState& s, const ustring& value) {
  ustring word = ToUpper(Trim(value));
  // With the /UO switch, APPWITHUPGRADE becomes UpgradeOnly.
  if (word == u"PATCH") s.InstallType = u"Patch";
  else if (word == u"APPLICATION") s.InstallType = u"Application";
  else if (word == u"APPWITHUPGRADE")
    s.InstallType = HasSwitch(s, u"/UO") ? u"UpgradeOnly" : u"ApplicationWithUpgradeSupport";
  else if (word == u"UPGRADEONLY") s.InstallType = u"UpgradeOnly";
  else NoteUnknownWord(s, u"TYPE:", value, u"APPLICATION", u"APPLICATION, APPWITHUPGRADE, UPGRADEONLY or PATCH");
  // An unknown word leaves InstallType as it was (Application from the pass start, unless an
  // earlier TYPE: line set it), and DefinedInstallType follows it on every TYPE: line.
  s.DefinedInstallType = s.InstallType;
}

// NAME: and VERSION: keep a blank written after the colon.
void NoteBlankKept(SetupState& s, ustring_view key, const ustring& value) {
  // Only a value that opens with a blank or tab and still has text is noted; an all-blank value is
  // not.
  if (!value.empty() && (value[0] == u' ' || value[0] == u'\t') && !Trim(value).empty())
    NoteValue(s, {ValueNote::Kind::BlankKept, 0, ustring(key), value, u"", u""});
}

void ReadProgramInfoLine(SetupContext& ctx, const KeyLine& line) {
  SetupState& s = ctx.state;
  // NAME: and VERSION: must open the line, unlike the other keys here.
  if (auto v = line.ValueAtStart(u"NAME:")) {
    s.ProgramName = *v;
    NoteBlankKept(s, u"NAME:", *v);
  }
  if (auto v = line.ValueAtStart(u"VERSION:")) {
    // VERSION:1.2 is stored as " 1.2", with one space ready to follow the name; "VERSION: 1.2"
    // keeps its own blank too, giving two spaces. A blank value stores nothing.
    s.ProgramVersion = Trim(*v).empty() ? ustring() : u" " + *v;
    NoteBlankKept(s, u"VERSION:", *v);
  }
  // INITIALFOLDER: drops one leading backslash and INITIALBASEPATH: a trailing one, so the two can
  // later be joined with a single separator.
  if (auto v = line.Value(u"INITIALFOLDER:")) s.InitialFolder = WithoutLeadingBackslash(*v);
  if (auto v = line.Value(u"INITIALBASEPATH:")) s.InitialBasePath = RemoveTrailingBackslash(*v);
  if (auto v = line.Value(u"TYPE:")) ReadInstallType(s, *v);
  if (auto v = line.Value(u"PATCHTHIS:")) AddUpgradeThis(s, Trim(*v), u"");
  if (auto v = line.Value(u"UPGRADETHIS:")) ReadUpgradeThis(s, *v);
  if (auto v = line.Value(u"UPGRADEFOLDERMODE:")) {
    int16_t mode = ReadNumber(ctx, u"UPGRADEFOLDERMODE:", *v);
    // A number outside 1 to 3 becomes 1 and is noted: UPGRADEFOLDERMODE:5 gives 1.
    s.UpgradeFolderMode = (mode >= 1 && mode <= 3) ? mode : 1;
    if (s.UpgradeFolderMode != mode) NoteUnknownWord(s, u"UPGRADEFOLDERMODE:", *v, u"1", u"1, 2 or 3");
  }
  if (auto v = line.Value(u"INSTALLAS64BIT:")) {
    s.InstallAs64Bit = ReadFlag(s, u"INSTALLAS64BIT:", *v);
    // Turning on the 64-bit install also turns on 64-bit registry processing; a later
    // PROCESSREGISTRYAS64BIT:0 line, read through the table, can set it back off.
    if (s.InstallAs64Bit) s.ProcessRegistryAs64Bit = true;
  }
  ReadTableKeys(ctx, kProgramInfoKeys, line);
}

void ParseProgramInfo(SetupContext& ctx) {
  SetupState& s = ctx.state;
  ForEachSectionLine(s, s.ProgramInfoStart, s.ProgramInfoEnd, [&](int i) {
    ReadProgramInfoLine(ctx, KeyLine(Line(s, i)));
    return i;
  });
  // Copies the type again so that a section without any TYPE: line also leaves DefinedInstallType
  // equal to InstallType.
  s.DefinedInstallType = s.InstallType;
  // With the 5.x patch format (on by default in each pass) a patch takes its name from the
  // version: VERSION:5.1 stored as " 5.1" makes ProgramName "5.1" and ProgramVersion empty.
  if (s.Patch5xFormatFlag && s.InstallType == u"Patch") {
    s.ProgramName = Trim(s.ProgramVersion);
    s.ProgramVersion.clear();
  }
}

// ---- PREREQUISITES ---------------------------------------------------------

constexpr int kMaxCustomPrerequisiteLines = 100;

void RequireUnit(SetupContext& ctx, const ustring& value, ustring_view units, const ustring& message) {
  // Any one unit letter anywhere in the upper-cased value passes: "500M" and "1.5GB" pass, while
  // "500" is a definition error.
  if (value.find_first_of(units) == ustring::npos) DefinitionErrorBox(message);
}

constexpr char16_t kSizeUnitMessage[] =
    u" setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number";
constexpr char16_t kSpeedUnitMessage[] = u" setting must specify M or G (for megahertz or gigahertz) after number";

// Builds the error text for the keys that Setup still recognises but no longer reads.
ustring NoLongerSupported(const ustring& key) {
  return key + u" is no longer supported in QEL Setup. Its functionality is implemented elsewhere. Please read the "
               u"Version Changes section of QEL Setup Help for v6.0.";
}

// The table keys come first, and the remaining keys are tested on the same line.
void ReadPrerequisiteLine(SetupContext& ctx, const KeyLine& line) {
  SetupState& s = ctx.state;
  ReadTableKeys(ctx, kPrerequisitesKeys, line);
  if (auto v = line.Value(u"HD:")) {
    s.RequiredDiskSpace = ToUpper(*v);
    RequireUnit(ctx, s.RequiredDiskSpace, u"BKMG", ustring(u"HD:") + kSizeUnitMessage);
  }
  if (auto v = line.Value(u"RAM:")) {
    s.RequiredRam = ToUpper(*v);
    RequireUnit(ctx, s.RequiredRam, u"BKMG", ustring(u"RAM:") + kSizeUnitMessage);
  }
  if (auto v = line.Value(u"CPU:")) {
    s.RequiredCpuSpeed = ToUpper(*v);
    RequireUnit(ctx, s.RequiredCpuSpeed, u"MG", ustring(u"CPU:") + kSpeedUnitMessage);
  }
  // CPUALL: shares the speed field with CPU: and marks the speed as required on all cores; a later
  // CPU: line changes the speed but does not clear that mark.
  if (auto v = line.Value(u"CPUALL:")) {
    s.RequiredCpuSpeed = ToUpper(*v);
    s.CpuSpeedAllCores = true;
    RequireUnit(ctx, s.RequiredCpuSpeed, u"MG", ustring(u"CPUALL:") + kSpeedUnitMessage);
  }
  if (auto v = line.Value(u"CPUCOUNT:")) s.RequiredCpuCount = ReadNumber(ctx, u"CPUCOUNT:", *v);
  // Example: "1024x768" upper-cases to "1024X768", giving width 1024 and height 768; each half is
  // trimmed and read by ReadNumber.
  if (auto v = line.Value(u"VIDEORES:")) {
    ustring value = ToUpper(*v);
    size_t x = value.find(u'X');
    if (x == ustring::npos) DefinitionErrorBox(u"VIDEORES: setting must be in format like 800x600, etc.");
    s.RequiredScreenWidth = ReadNumber(ctx, u"VIDEORES:", Trim(ustring_view(value).substr(0, x)));
    s.RequiredScreenHeight = ReadNumber(ctx, u"VIDEORES:", Trim(ustring_view(value).substr(x + 1)));
  }
  if (auto v = line.Value(u"VIDEOBIT:")) s.RequiredColorBits = ReadNumber(ctx, u"VIDEOBIT:", *v);
  // The keys are tested with their colon appended, anywhere in the line.
  for (const char16_t* key : {u"DOTNETVERSION", u"IEVERSION", u"FLASHOCXVERSION"})
    if (line.Holds(ustring(key) + u":")) DefinitionErrorBox(NoLongerSupported(key));
}

// A CUSTOMPREREQUISITE: block is left to the prerequisite checks; the walk
// goes on after its closing line. Returns that line.
int SkipCustomPrerequisite(SetupContext& ctx, int start, int sectionEnd) {
  SetupState& s = ctx.state;
  // The closing line is looked for only up to 100 lines after the opening line, before the
  // section's end marker and within the definition.
  int last = std::min({sectionEnd - 1, start + kMaxCustomPrerequisiteLines, int(s.DefinitionLines.size())});
  for (int i = start + 1; i <= last; ++i) {
    if (ToUpper(Line(s, i)).find(u"/CUSTOMPREREQUISITE") == ustring::npos) continue;
    s.CustomPrerequisiteBlocks.emplace_back(start, i);
    return i;
  }
  DefinitionErrorBox(u"QELSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the "
                          u"<PREREQUISITES> section.");
}

void ParsePrerequisites(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Upgrade-folder lines are blanked before the walk, so they are never read as settings.
  BlankUpgradeFolderLines(s, s.PrerequisitesStart, s.PrerequisitesEnd);
  ForEachSectionLine(s, s.PrerequisitesStart, s.PrerequisitesEnd, [&](int i) {
    KeyLine line(Line(s, i));
    if (line.Holds(u"CUSTOMPREREQUISITE:")) return SkipCustomPrerequisite(ctx, i, s.PrerequisitesEnd);
    ReadPrerequisiteLine(ctx, line);
    // Checked after every line, so a bad ADMINBYNONADMINBACKUP value is reported at the line that
    // set it; 1 is rejected along with every value other than 0, 2 and 3.
    if (s.AdminByNonAdminBackup != 0 && s.AdminByNonAdminBackup != 2 && s.AdminByNonAdminBackup != 3)
      DefinitionErrorBox(u"QELSet.dat error: The ADMINBYNONADMINBACKUP setting can only be a 0, 2, or 3. See "
                              u"help for further info.");
    return i;
  });
}

// ---- GUI -------------------------------------------------------------------

bool IsGuiType(const ustring& word) {
  // Compared against the upper-cased, trimmed word.
  for (const char16_t* known : {u"AUTO", u"CLASSIC", u"WIZARD", u"WIZARD1", u"WIZARD2", u"WIZARD3", u"WIZARD4",
                                u"WIZARD5", u"WIZARD6"})
    if (word == known) return true;
  return false;
}

void ReadGuiType(SetupState& s, const ustring& value) {
  ustring word = ToUpper(Trim(value));
  if (!IsGuiType(word)) {
    // A look Setup does not know gets the default look, not no window.
    NoteUnknownWord(s, u"GUITYPE:", value, u"AUTO", u"AUTO, CLASSIC, WIZARD or WIZARD1 to WIZARD6");
    // Besides the value note, a startup note tells that the default look is used.
    s.StartupNotes.push_back(u"GUITYPE:" + Trim(value) + u" is not a GUI type; the default (AUTO) is used");
    word = u"AUTO";
  }
  // CLASSIC and AUTO end up the same; AUTO is resolved after the walk by ResolveAutoGuiType.
  // WIZARD4 to WIZARD6 set their style flag and are then drawn as WIZARD3. Nothing here clears a
  // style flag set earlier.
  if (word == u"CLASSIC") word = u"AUTO";
  if (word == u"WIZARD") word = u"WIZARD1";
  if (word == u"WIZARD4") s.Wizard4Style = true;
  if (word == u"WIZARD5") s.Wizard5Style = true;
  if (word == u"WIZARD6") s.Wizard6Style = true;
  if (word == u"WIZARD4" || word == u"WIZARD5" || word == u"WIZARD6") word = u"WIZARD3";
  s.GuiType = word;
}

// A wizard picture: a path below the setup folder.
ustring SetupFolderPicture(const SetupState& s, const ustring& value) {
  // The path is upper-cased and joined with exactly one backslash: "pics\left.bmp" gives
  // SetupFolderTrimmed + "\PICS\LEFT.BMP".
  ustring path = ToUpper(value);
  return s.SetupFolderTrimmed + (path.starts_with(u'\\') ? u"" : u"\\") + path;
}

void ReadGuiLine(SetupContext& ctx, const KeyLine& line, int pass) {
  SetupState& s = ctx.state;
  ReadTableKeys(ctx, kGuiKeys, line);
  // GUITYPE: is read only in the first pass; in the second pass GuiType keeps the resolved
  // first-pass value, because ParsePass sets AUTO only in the first pass.
  if (auto v = line.Value(u"GUITYPE:"); v && pass == kFirstPass) ReadGuiType(s, *v);
  if (auto v = line.Value(u"WIZARDLEFTIMAGE:")) s.WizardLeftImage = SetupFolderPicture(s, *v);
  if (auto v = line.Value(u"WIZARDSMALLIMAGE:")) s.WizardSmallImage = SetupFolderPicture(s, *v);
  // Read only in the second pass; ParsePass resets ShowAboutButton to false at the start of each
  // pass.
  if (auto v = line.Value(u"SHOWABOUTBUTTON:"); v && pass == kSecondPass)
    s.ShowAboutButton = ReadFlag(s, u"SHOWABOUTBUTTON:", *v);
  if (auto v = line.Value(u"SHOWANIMATION:"); v && !s.AnimationUnavailable) {
    // The value is not trimmed, so "SHOWANIMATION: 1" arrives as " 1" and leaves the animation
    // off.
    s.AnimationOff = *v != u"1";
    // Only "1" right after the colon shows it: " 1", "2" or "yes" do not.
    if (*v != u"1" && *v != u"0" && !v->empty())
      NoteUnknownWord(s, u"SHOWANIMATION:", *v, u"0 (no animation)", u"1 right after the colon, or 0");
  }
}

void ResolveAutoGuiType(SetupState& s) {
  // AUTO becomes WIZARD3 on every system; on an OsMajor of 6 or more a minor version of 0 selects
  // the WIZARD6 style and any other minor version the WIZARD4 style, while below 6 no style flag
  // is set.
  if (s.GuiType != u"AUTO") return;
  s.GuiType = u"WIZARD3";
  if (s.OsMajor < 6) return;
  if (s.OsMinor != 0)
    s.Wizard4Style = true;
  else
    s.Wizard6Style = true;
}

void ParseGui(SetupContext& ctx, int pass) {
  SetupState& s = ctx.state;
  BlankUpgradeFolderLines(s, s.GuiStart, s.GuiEnd);
  ForEachSectionLine(s, s.GuiStart, s.GuiEnd, [&](int i) {
    ReadGuiLine(ctx, KeyLine(Line(s, i)), pass);
    return i;
  });
  // A forced language name overrides any USELANGUAGE: value.
  if (!s.LangForceName.empty()) s.UseLanguage = s.LangForceName;
  // When both the Programs and the Start Menu checkboxes are visible, only the Start Menu one
  // stays visible.
  if (s.ProgramsCheckVisible && s.StartMenuCheckVisible) s.ProgramsCheckVisible = false;
  if (pass == kFirstPass) ResolveAutoGuiType(s);
}

// ---- Message blocks ----------------------------------------------------------

// The key line's text after the key, then every further line up to the end
// marker, trimmed, joined by CR LF.
void ReadMessageBlock(SetupState& s, int start, int end, ustring_view key, ustring& message) {
  // Both markers must be present. When the end marker comes before the key line, the loop is empty
  // and the message becomes empty.
  if (start == 0 || end == 0) return;
  ustring joined;
  int last = std::min(end - 1, int(s.DefinitionLines.size()));
  for (int i = start; i <= last; ++i) {
    if (i > start) joined += u"\r\n";
    joined += i == start ? KeyLine(Line(s, i)).Value(key).value_or(u"") : Trim(Line(s, i));
  }
  message = joined;
}

void ParseMessageBlocks(SetupState& s) {
  // Runs after ParseGui, so a full block replaces the key-line text that the GUI table stored.
  ReadMessageBlock(s, s.StartupMessageStart, s.StartupMessageEnd, u"MSGONSTARTUP:", s.StartupMessage);
  ReadMessageBlock(s, s.FolderChangeMessageStart, s.FolderChangeMessageEnd, u"MSGONFOLDERCHANGE:",
                   s.FolderChangeMessage);
  ReadMessageBlock(s, s.SuccessEndMessageStart, s.SuccessEndMessageEnd, u"MSGONSUCCESSEND:", s.SuccessEndMessage);
}

// ---- Program name and uninstaller ------------------------------------------

void CheckProgramName(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // The compact name and the uninstaller name below are still derived after this error.
  if (s.ProgramName.empty())
    DefinitionErrorNotice(u"QELset.dat error: You are missing the required NAME statement in the "
                               u"<PROGRAMINFO> section.");
  s.CompactProgramName = MakeCompactName(s.ProgramName);
  // Only an UNINSTALLSUPPORT value of exactly 1 gives an uninstaller file name; any other value
  // clears it.
  if (s.UninstallSupport == 1) {
    s.UninstallerFileName = UninstallerFileName(s.CompactProgramName);
    return;
  }
  s.UninstallerFileName.clear();
  // A warning for whoever installs, not a stop: a silent run does not wait
  // for it.
  if (s.InstallType != u"Patch" && !s.IsSilent()) s.PendingNotices.push_back(LangText(s, 35));
}

// ---- MISCELLANEOUS, second walk --------------------------------------------

// OPENPROGRAM: and OPENREADME: — a path, optionally "<UNCHECKED>".
void ReadOpenItem(const ustring& value, ustring& path, bool& checked) {
  // The tag is found without regard to case; everything before it, trimmed, is the path. Without
  // the tag the checkbox flag is left as it is, and ParseMiscellaneous resets it to true at the
  // start of each pass.
  ustring text = Trim(value);
  size_t tag = FindNoCase(text, u"<UNCHECKED>");
  if (tag == ustring::npos) {
    path = text;
    return;
  }
  path = Trim(ustring_view(text).substr(0, tag));
  checked = false;
}

int DrawFromOneTo(int n) {
  // Seeded once, from the clock masked to 31 bits, and then shared by every later call.
  static std::minstd_rand generator(
      unsigned(std::chrono::system_clock::now().time_since_epoch().count() & 0x7FFFFFFF));
  // Every value from 1 to n inclusive is equally likely; the caller passes only n greater than 0.
  return std::uniform_int_distribution<int>(1, n)(generator);
}

// OPENURLINSTALL: address, optionally "<RANDOM>" n: the address is kept for
// one install in n.
void ReadOpenUrlInstall(SetupContext& ctx, const ustring& value) {
  SetupState& s = ctx.state;
  // Example: "addr <RANDOM> 4" keeps "addr " (the blank before the tag is not trimmed) with a
  // chance of one in four; a count of 0 or less always keeps it. Adding 8 skips the length of
  // "<RANDOM>".
  size_t tag = FindNoCase(value, u"<RANDOM>");
  if (tag == ustring::npos) {
    s.OpenUrlInstall = value;
    return;
  }
  s.OpenUrlInstall = value.substr(0, tag);
  s.OpenUrlInstallOneIn = ReadNumber(ctx, u"OPENURLINSTALL:", value.substr(tag + 8));
  if (s.OpenUrlInstallOneIn > 0 && DrawFromOneTo(s.OpenUrlInstallOneIn) != 1) s.OpenUrlInstall.clear();
}

void ReadMiscellaneousLine(SetupContext& ctx, const KeyLine& line) {
  SetupState& s = ctx.state;
  ReadTableKeys(ctx, kMiscellaneousKeys, line);
  if (auto v = line.Value(u"OPENPROGRAM:")) ReadOpenItem(*v, s.OpenProgram, s.OpenProgramChecked);
  if (auto v = line.Value(u"OPENREADME:")) ReadOpenItem(*v, s.OpenReadme, s.OpenReadmeChecked);
  if (auto v = line.Value(u"OPENURLINSTALL:")) ReadOpenUrlInstall(ctx, *v);
  if (auto v = line.Value(u"ALWAYSREGISTER:")) {
    int16_t n = ReadNumber(ctx, u"ALWAYSREGISTER:", *v);
    // Only 0 and 1 change the setting; any other number leaves it as it was.
    if (n == 0) s.AlwaysRegisterOff = true;
    if (n == 1) s.AlwaysRegisterOff = false;
  }
  if (auto v = line.Value(u"AUTOKEEPEXTRAFILES:")) s.AutoKeepExtraFiles = ReadWholeNumber(ctx, *v);
  // True when "SYSFILE" appears anywhere in the value, in any case.
  if (auto v = line.Value(u"INSTDIAG:")) s.InstDiagSysFile = ToUpper(*v).find(u"SYSFILE") != ustring::npos;
  if (auto v = line.Value(u"REBOOT:")) s.RestartRequired = ReadNumber(ctx, u"REBOOT:", *v) != 0;
  if (auto v = line.Value(u"FILETYPEASSOCIATE:")) {
    // A value the parser rejects is skipped; FileTypeChoicePresent, once set by an association
    // that asks the user, stays set for the rest of the walk.
    if (std::optional<FileTypeAssociation> a = ParseFileTypeAssociation(*v)) {
      s.FileTypeChoicePresent = s.FileTypeChoicePresent || a->askUser;
      s.FileTypeAssociations.push_back(std::move(*a));
    }
  }
}

void ParseMiscellaneous(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Resets everything the second walk builds, so that the second pass does not add list items to
  // those of the first.
  ApplyPassDefaults(s, kMiscellaneousKeys);
  s.OpenProgram.clear();
  s.OpenReadme.clear();
  s.OpenProgramChecked = s.OpenReadmeChecked = true;
  s.AutoKeepExtraFiles = 0;
  s.FileTypeAssociations.clear();
  s.FileTypeChoicePresent = false;
  s.AclItems.clear();
  s.ModifyRightsItems.clear();
  s.TaskSchedulerItems.clear();
  BlankUpgradeFolderLines(s, s.MiscellaneousStart, s.MiscellaneousEnd);
  ForEachSectionLine(s, s.MiscellaneousStart, s.MiscellaneousEnd, [&](int i) {
    KeyLine line(Line(s, i));
    // A task's key lines are the task's, not settings.
    if (line.Holds(u"TASKSCHEDULERITEM:")) return ReadTaskSchedulerBlock(ctx, i, s.MiscellaneousEnd);
    if (line.Holds(u"ACLITEM:")) return ReadAclItemBlock(s, i, s.MiscellaneousEnd);
    // The same line is then also read as settings.
    if (auto v = line.Value(u"MODIFYRIGHTS:")) s.ModifyRightsItems.push_back(ParseModifyRightsLine(*v));
    ReadMiscellaneousLine(ctx, line);
    return i;
  });
  // Runs after the walk, when every ACL item has been read.
  RequireUninstallerForAclItems(s);
}

// ---- DISCLAIMER, PUBLISHERINFO, DISTRIBUTION -------------------------------

// A DISCLAIMER line that names the file of a language: language (upper
// case, or "DEFAULT") "<USE>" file.
struct LanguageFileLine {
  // language is upper case from the line before "<USE>"; file is the text after the tag in its
  // written case.
  ustring language, file;
};

std::optional<LanguageFileLine> ReadLanguageFileLine(const KeyLine& line) {
  // "<USE>" is found in the upper-cased line and sits at the same position in the trimmed line, so
  // "German <USE> de.txt" gives {"GERMAN", "de.txt"}.
  size_t use = line.Upper().find(u"<USE>");
  if (use == ustring::npos) return std::nullopt;
  return LanguageFileLine{Trim(ustring_view(line.Upper()).substr(0, use)),
                          Trim(ustring_view(line.Trimmed()).substr(use + 5))};
}

void ParseDisclaimer(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.DisclaimerText.clear();
  s.DisclaimerFile.clear();
  // -1 stands while no DISCLAIMERTYPE: line is read.
  s.DisclaimerType = -1;
  s.DisclaimerTextType = 0;
  ustring defaultFile;
  bool languageFile = false;
  ForEachSectionLine(s, s.DisclaimerStart, s.DisclaimerEnd, [&](int i) {
    KeyLine line(Line(s, i));
    auto type = line.Value(u"DISCLAIMERTYPE:");
    auto textType = line.Value(u"TEXTTYPE:");
    auto use = ReadLanguageFileLine(line);
    if (type) s.DisclaimerType = ReadNumber(ctx, u"DISCLAIMERTYPE:", *type);
    if (textType) s.DisclaimerTextType = ReadNumber(ctx, u"TEXTTYPE:", *textType);
    if (use) {
      // A line for the current language wins over DEFAULT whatever their order; among several
      // lines for the same language the last one wins.
      if (use->language == ToUpper(s.LanguageName)) {
        s.DisclaimerFile = use->file;
        languageFile = true;
      } else if (use->language == u"DEFAULT") {
        defaultFile = use->file;
      }
    }
    // A line without these keys or tag is disclaimer text; every text line ends with CR LF,
    // including the last.
    if (!type && !textType && !use) s.DisclaimerText += line.Trimmed() + u"\r\n";
    return i;
  });
  // Without a line for the current language the DEFAULT file is used, or an empty one when no
  // DEFAULT line exists.
  if (!languageFile) s.DisclaimerFile = defaultFile;
}

bool IsTemplateSample(const ustring& address) {
  // Compared in lower case as a substring, so an address that contains a sample host in any case
  // is treated as a sample.
  ustring lower = ToLower(address);
  for (const char16_t* sample : kTemplateSampleAddresses)
    if (lower.find(sample) != ustring::npos) return true;
  return false;
}

void ParsePublisherInfo(SetupContext& ctx) {
  SetupState& s = ctx.state;
  ForEachSectionLine(s, s.PublisherInfoStart, s.PublisherInfoEnd, [&](int i) {
    KeyLine line(Line(s, i));
    if (auto v = line.Value(u"PUBLISHER:")) {
      ustring upper = ToUpper(Trim(*v));
      // The template's placeholder publisher names, in any case, are dropped; any other name is
      // kept as written, untrimmed.
      s.Publisher = (upper == u"SOMEBODY" || upper == u"MY COMPANY") ? ustring() : *v;
    }
    if (auto v = line.Value(u"PUBLISHERURL:")) s.PublisherUrl = IsTemplateSample(*v) ? ustring() : *v;
    if (auto v = line.Value(u"SUPPORTURL:")) s.SupportUrl = IsTemplateSample(*v) ? ustring() : *v;
    return i;
  });
}

void ParseDistribution(SetupContext& ctx) {
  SetupState& s = ctx.state;
  ForEachSectionLine(s, s.DistributionStart, s.DistributionEnd, [&](int i) {
    KeyLine line(Line(s, i));
    // Values are kept as written, with any leading blank after the colon.
    if (auto v = line.Value(u"COMPANYNAME:")) s.CompanyName = *v;
    if (auto v = line.Value(u"COMMENTS:")) s.DistributionComments = *v;
    return i;
  });
}

// ---- Locating sections ------------------------------------------------------

struct SectionMarkers {
  // For the three message blocks open is the key itself and close the end marker, so their start
  // is the key line.
  const char16_t* open;
  const char16_t* close;
  int SetupState::*start;
  int SetupState::*end;
};

// No marker here occurs inside another (for example "<INSTALL>" is not part of
// "<UNINSTALLFILES>"), so each line is tested against every row.
constexpr SectionMarkers kSections[] = {
    {u"<PROGRAMINFO>", u"</PROGRAMINFO>", &SetupState::ProgramInfoStart, &SetupState::ProgramInfoEnd},
    {u"<PREREQUISITES>", u"</PREREQUISITES>", &SetupState::PrerequisitesStart, &SetupState::PrerequisitesEnd},
    {u"<GUI>", u"</GUI>", &SetupState::GuiStart, &SetupState::GuiEnd},
    {u"<MISCELLANEOUS>", u"</MISCELLANEOUS>", &SetupState::MiscellaneousStart, &SetupState::MiscellaneousEnd},
    {u"<INSTALL>", u"</INSTALL>", &SetupState::InstallStart, &SetupState::InstallEnd},
    {u"<UPGRADEFILES>", u"</UPGRADEFILES>", &SetupState::UpgradeFilesStart, &SetupState::UpgradeFilesEnd},
    {u"<LINKS>", u"</LINKS>", &SetupState::LinksStart, &SetupState::LinksEnd},
    {u"<REGISTRY>", u"</REGISTRY>", &SetupState::RegistryStart, &SetupState::RegistryEnd},
    {u"<UNINSTALLFILES>", u"</UNINSTALLFILES>", &SetupState::UninstallFilesStart, &SetupState::UninstallFilesEnd},
    {u"<UNINSTALLREGISTRY>", u"</UNINSTALLREGISTRY>", &SetupState::UninstallRegistryStart,
     &SetupState::UninstallRegistryEnd},
    {u"<RUNPROGRAMS>", u"</RUNPROGRAMS>", &SetupState::RunProgramsStart, &SetupState::RunProgramsEnd},
    {u"<UNINSTALLRUNPROGRAMS>", u"</UNINSTALLRUNPROGRAMS>", &SetupState::UninstallRunProgramsStart,
     &SetupState::UninstallRunProgramsEnd},
    {u"<DISCLAIMER>", u"</DISCLAIMER>", &SetupState::DisclaimerStart, &SetupState::DisclaimerEnd},
    {u"<PUBLISHERINFO>", u"</PUBLISHERINFO>", &SetupState::PublisherInfoStart, &SetupState::PublisherInfoEnd},
    {u"<DISTRIBUTION>", u"</DISTRIBUTION>", &SetupState::DistributionStart, &SetupState::DistributionEnd},
    {u"MSGONSTARTUP:", u"/ENDMSGONSTARTUP", &SetupState::StartupMessageStart, &SetupState::StartupMessageEnd},
    {u"MSGONFOLDERCHANGE:", u"/ENDMSGONFOLDERCHANGE", &SetupState::FolderChangeMessageStart,
     &SetupState::FolderChangeMessageEnd},
    {u"MSGONSUCCESSEND:", u"/ENDMSGONSUCCESSEND", &SetupState::SuccessEndMessageStart,
     &SetupState::SuccessEndMessageEnd},
};

// A marker is found anywhere in the upper-cased, trimmed line.
ustring MarkerSearchText(const ustring& line) { return ToUpper(Trim(line)); }

// Flags, numbers and texts of the PROGRAMINFO, PREREQUISITES and GUI tables are reset first;
// MISCELLANEOUS resets its own in ParseMiscellaneous.
void ParsePass(SetupContext& ctx, int pass) {
  SetupState& s = ctx.state;
  // The defaults of the pass.
  for (const KeyTable* table : {&kProgramInfoKeys, &kPrerequisitesKeys, &kGuiKeys}) ApplyPassDefaults(s, *table);
  s.InstallType = s.DefinedInstallType = u"Application";
  s.UpgradeFolderMode = 1;
  s.UpgradeThisNames.clear();
  s.UpgradeThisRunPaths.clear();
  s.CustomPrerequisiteBlocks.clear();
  s.ShowAboutButton = false;
  s.AnimationOff = true;
  if (pass == kFirstPass) s.GuiType = u"AUTO";
  // The sections in their order; the run mode follows PROGRAMINFO.
  ParseProgramInfo(ctx);
  // The silent switches are tested after /PASSIVE, so with both given Silent wins.
  if (HasSwitch(s, u"/PASSIVE")) s.Quiet = QuietMode::Passive;
  if (HasSwitch(s, u"/SILENT") || HasSwitch(s, u"/VERYSILENT") || HasSwitch(s, u"/QUIET")) s.Quiet = QuietMode::Silent;
  ParsePrerequisites(ctx);
  ParseGui(ctx, pass);
  ParseMessageBlocks(s);
  // This walk reads only the MISCELLANEOUS keys of kMiscellaneousFirstWalkKeys and runs before
  // CheckProgramName; the full MISCELLANEOUS walk comes after it.
  ReadSection(ctx, s.MiscellaneousStart, s.MiscellaneousEnd, kMiscellaneousFirstWalkKeys);
  // What needs the whole first walk: the program name, then MISCELLANEOUS
  // with its item lists, and in the second pass the item sections.
  CheckProgramName(ctx);
  ParseMiscellaneous(ctx);
  // Only the second pass parses the item sections, including DISCLAIMER, PUBLISHERINFO and
  // DISTRIBUTION.
  if (pass == kSecondPass) ParseItemSections(ctx);
}

}  // namespace

void LocateSections(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Every marker starts at 0, so a section absent from this definition is not left with its
  // position from an earlier call.
  for (const SectionMarkers& m : kSections) s.*m.start = s.*m.end = 0;
  for (size_t i = 0; i < s.DefinitionLines.size(); ++i) {
    ustring upper = MarkerSearchText(s.DefinitionLines[i]);
    for (const SectionMarkers& m : kSections) {
      // The last line that holds a marker wins; FoundSections lists every occurrence.
      if (upper.find(m.open) != ustring::npos) s.*m.start = int(i + 1);
      if (upper.find(m.close) != ustring::npos) s.*m.end = int(i + 1);
    }
  }
  // Only PROGRAMINFO and INSTALL are required; every other section may be absent.
  if (s.ProgramInfoStart == 0 || s.ProgramInfoEnd == 0 || s.InstallStart == 0 || s.InstallEnd == 0)
    DefinitionErrorNotice(u"Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or "
                               u"<INSTALL> sections.  Setup aborted.");
}

void ParseSettings(SetupContext& ctx, int pass) {
  try {
    // An exception thrown anywhere in the pass, such as from a substring past the end of a line,
    // is reported as the missing-values definition error.
    ParsePass(ctx, pass);
  } catch (const std::exception&) {
    DefinitionErrorNotice(kMissingValuesMessage);
  }
}

std::vector<SectionFound> FoundSections(const SetupState& s) {
  std::vector<SectionFound> found;
  // Only the sections with an angle-bracket marker are listed; the message blocks are left out.
  for (const SectionMarkers& m : kSections)
    if (m.open[0] == u'<') found.push_back({m.open, m.close, {}, {}});
  for (size_t i = 0; i < s.DefinitionLines.size(); ++i) {
    ustring upper = MarkerSearchText(s.DefinitionLines[i]);
    for (SectionFound& section : found) {
      // Every line holding a marker is recorded, so duplicate or unbalanced markers stay visible.
      if (upper.find(section.open) != ustring::npos) section.opens.push_back(int(i + 1));
      if (upper.find(section.close) != ustring::npos) section.closes.push_back(int(i + 1));
    }
  }
  return found;
}

std::vector<WizardFile> WizardFiles(const SetupState& s) {
  std::vector<WizardFile> files;
  // Walks the lines strictly between the markers, like ForEachSectionLine, but without updating
  // ParsingLine.
  auto walk = [&](int start, int end, auto take) {
    if (start <= 0) return;
    for (int i = start + 1; i < end && i <= int(s.DefinitionLines.size()); ++i) take(i, KeyLine(Line(s, i)));
  };
  walk(s.GuiStart, s.GuiEnd, [&](int i, const KeyLine& line) {
    for (const char16_t* key : {u"WIZARDLEFTIMAGE:", u"WIZARDSMALLIMAGE:"})
      if (auto v = line.Value(key))
        files.push_back({WizardFile::Kind::Picture, i, key, *v, SetupFolderPicture(s, *v)});
  });
  walk(s.DisclaimerStart, s.DisclaimerEnd, [&](int i, const KeyLine& line) {
    auto use = ReadLanguageFileLine(line);
    if (!use || use->file.empty()) return;
    // Unlike the pictures, the disclaimer path keeps the file's case; a leading backslash is not
    // doubled.
    ustring path = use->file.starts_with(u'\\') ? s.SetupFolderTrimmed + use->file
                                                : s.SetupFolderTrimmed + u"\\" + use->file;
    // Lines without "<USE>" or with an empty file name add no entry.
    files.push_back({WizardFile::Kind::Information, i, use->language, use->file, path});
  });
  return files;
}

void ParseItemSections(SetupContext& ctx) {
  SetupState& s = ctx.state;
  struct Item {
    int start, end;
    // nullptr means the section is only blanked and has no parser here.
    void (*parse)(SetupContext&);
  };
  // The executing parts add their sections' parsers here.
  const Item items[] = {
      {s.InstallStart, s.InstallEnd, [](SetupContext& c) { ParseInstallSection(c, c.state.InstallStart, c.state.InstallEnd); }},
      {s.UpgradeFilesStart, s.UpgradeFilesEnd, nullptr},
      {s.LinksStart, s.LinksEnd, [](SetupContext& c) { ParseLinksSection(c, c.state.LinksStart, c.state.LinksEnd); }},
      {s.RegistryStart, s.RegistryEnd,
       [](SetupContext& c) { ParseRegistrySection(c, c.state.RegistryStart, c.state.RegistryEnd); }},
      {s.UninstallFilesStart, s.UninstallFilesEnd,
       [](SetupContext& c) { ParseUninstallFilesSection(c, c.state.UninstallFilesStart, c.state.UninstallFilesEnd); }},
      {s.UninstallRegistryStart, s.UninstallRegistryEnd,
       [](SetupContext& c) {
         // Each parser reads the section's markers again from the context, which hold the same
         // values as the start and end copied into the item.
         ParseUninstallRegistrySection(c, c.state.UninstallRegistryStart, c.state.UninstallRegistryEnd);
       }},
      {s.DisclaimerStart, s.DisclaimerEnd, ParseDisclaimer},
      {s.RunProgramsStart, s.RunProgramsEnd,
       [](SetupContext& c) { ParseRunProgramsSection(c, c.state.RunProgramsStart, c.state.RunProgramsEnd); }},
      {s.UninstallRunProgramsStart, s.UninstallRunProgramsEnd,
       [](SetupContext& c) {
         // The list order sets the order in which the sections are parsed.
         ParseUninstallRunProgramsSection(c, c.state.UninstallRunProgramsStart, c.state.UninstallRunProgramsEnd);
       }},
      {s.PublisherInfoStart, s.PublisherInfoEnd, ParsePublisherInfo},
      {s.DistributionStart, s.DistributionEnd, ParseDistribution},
  };
  for (const Item& item : items) {
    // Upgrade-folder lines are blanked before each parser runs, so no parser reads them; the
    // UPGRADEFILES section is only blanked.
    BlankUpgradeFolderLines(s, item.start, item.end);
    if (item.parse) item.parse(ctx);
  }
}

}  // namespace qel

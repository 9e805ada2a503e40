/*
 * Parses the lines of an uninstall definition file into an UninstallDefinition in one pass. The
 * open and close tags in kSections set the current section, and that section decides where each
 * trimmed, non-empty line goes. Key lines are read outside the list sections; UNINSTALLFILES lines
 * become files, kept files or created folders; the other sections keep their raw lines.
 * TASKSCHEDULERITEM blocks inside MISCELLANEOUS gather their lines into task items.
 */
#include "uninstall/uninstall_definition.h"

#include <climits>

namespace qel {

namespace {

enum class Section { None, ProgramInfo, Miscellaneous, Files, Registry, RunPrograms, RemoveProgramFolders };

struct SectionTag {
  const char16_t* open;
  const char16_t* close;
  Section section;
};

constexpr SectionTag kSections[] = {
    {u"<PROGRAMINFO>", u"</PROGRAMINFO>", Section::ProgramInfo},
    {u"<MISCELLANEOUS>", u"</MISCELLANEOUS>", Section::Miscellaneous},
    {u"<UNINSTALLFILES>", u"</UNINSTALLFILES>", Section::Files},
    {u"<REGISTRY>", u"</REGISTRY>", Section::Registry},
    {u"<RUNPROGRAMS>", u"</RUNPROGRAMS>", Section::RunPrograms},
    {u"<REMOVEPROGRAMFOLDERS>", u"</REMOVEPROGRAMFOLDERS>", Section::RemoveProgramFolders},
};

// The value of "KEY:value" when `line` starts with `key` (any case).
bool Value(const ustring& line, const char16_t* key, ustring& value) {
  if (!StartsWithNoCase(line, key)) return false;
  // The key's own length is skipped and the rest trimmed, so "NAME: App " gives "App".
  value = Trim(line.substr(std::char_traits<char16_t>::length(key)));
  return true;
}

// The leading digits of `text` as a number; a number too large for an int
// (an edited file) reads as the largest one.
int Number(const ustring& text) {
  int n = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    int digit = c - u'0';
    // Checked before multiplying, so n never overflows. For "2147483648", n is 214748364 when the
    // digit 8 comes, (INT_MAX - 8) / 10 is 214748363, and INT_MAX is returned. A leading non-digit
    // gives 0.
    if (n > (INT_MAX - digit) / 10) return INT_MAX;
    n = n * 10 + digit;
  }
  return n;
}

// Each line sets at most one field, the first key it starts with. A repeated key overwrites the
// single fields and appends to the ACL and right lists.
void ReadKeyLine(UninstallDefinition& d, const ustring& line) {
  ustring v;
  if (Value(line, u"NAME:", v)) d.name = v;
  else if (Value(line, u"VERSION:", v)) d.version = v;
  else if (Value(line, u"TYPE:", v)) d.patch = EqualsNoCase(Trim(v), u"Patch");
  else if (Value(line, u"ADDEDAUTORUNUNINSTALLTO:", v)) d.patchedData = v;
  else if (Value(line, u"INSTALLEDPATH:", v)) d.installedPath = RemoveTrailingBackslash(v);
  else if (Value(line, u"REMPROGFOLDER:", v)) d.removeProgramFolder = v == u"1";
  else if (Value(line, u"LANGUAGE:", v)) d.language = Number(v);
  else if (Value(line, u"LANGUAGENAME:", v)) d.languageName = v;
  else if (Value(line, u"OVFOLDERNUM:", v)) d.overwriteBackupFolder = Number(v);
  else if (Value(line, u"SFBFOLDERNUM:", v)) d.systemBackupFolder = Number(v);
  else if (Value(line, u"64BITMODE:", v)) d.sixtyFourBitMode = Number(v);
  else if (Value(line, u"CORRESPONDING_UNINSTALLER_FULLPATH:", v)) d.uninstallerPath = v;
  else if (Value(line, u"ACLCUSTOMLINE:", v)) d.aclLines.push_back(v);
  else if (Value(line, u"MODIFYRIGHTS:", v)) d.rightLines.push_back(v);
}

}  // namespace

UninstallFileEntry ParseUninstallFileEntry(const ustring& line) {
  UninstallFileEntry entry;
  size_t mark = line.find(u'<');
  // The path is what comes before the first "<", trimmed; a line with no "<" keeps counted false
  // and the default marks.
  entry.path = Trim(line.substr(0, mark));
  if (mark == ustring::npos) return entry;
  ustring marks = ToUpper(line.substr(mark));
  entry.counted = true;
  // Marks are found anywhere after the path, in any case: "C:\x.dll<64bit><NOREG>" gives counted,
  // 64-bit and not registered.
  entry.is64Bit = marks.find(u"<64BIT>") != ustring::npos;
  // A line without a registration mark counts as registered.
  entry.registered = marks.find(u"<NOREG>") == ustring::npos;
  return entry;
}

UninstallDefinition ParseUninstallDefinition(const std::vector<ustring>& lines) {
  UninstallDefinition d;
  Section section = Section::None;
  bool afterFolderFlag = false;
  TaskSchedulerItem* task = nullptr;  // the task block being read
  for (const ustring& raw : lines) {
    ustring line = Trim(raw);
    if (line.empty()) continue;
    // A block opens only inside MISCELLANEOUS. The 18 characters of "TASKSCHEDULERITEM:" are cut
    // off, and the rest is its kind.
    if (section == Section::Miscellaneous && StartsWithNoCase(line, u"TASKSCHEDULERITEM:")) {
      task = &d.taskItems.emplace_back();
      task->Kind = line.substr(18);
      continue;
    }
    // The closing line counts only while a block is open; otherwise it is handled as an ordinary
    // line.
    if (task && StartsWithNoCase(line, u"/TASKSCHEDULERITEM")) {
      task = nullptr;
      continue;
    }
    // Tested on every line before the section check, so the end line sets complete wherever it
    // appears and then goes on as an ordinary line.
    if (StartsWithNoCase(line, u"*****END OF UNINSTALL DEFINITION FILE")) d.complete = true;
    bool tag = false;
    for (const SectionTag& t : kSections) {
      if (EqualsNoCase(line, t.open)) section = t.section, tag = true;
      if (EqualsNoCase(line, t.close)) section = Section::None, tag = true;
    }
    if (tag) {
      task = nullptr;
      continue;
    }
    switch (section) {
      case Section::None:
      case Section::ProgramInfo:
      case Section::Miscellaneous:
        // Each task line is added after its own CRLF, so Text starts with one.
        if (task) task->Text += u"\r\n" + line;
        else ReadKeyLine(d, line);
        break;
      case Section::Files:
        // Once the flag is seen it stays set, and every later UNINSTALLFILES line is a created
        // folder, even a KEEP: line.
        if (line == u"--SETUPCREATEDFOLDERSFLAG--")
          afterFolderFlag = true;
        else if (afterFolderFlag)
          d.createdFolders.push_back(RemoveTrailingBackslash(line));
        else if (StartsWithNoCase(line, u"KEEP:"))
          d.keptFiles.push_back(Trim(line.substr(5)));
        else
          d.files.push_back(ParseUninstallFileEntry(line));
        break;
      case Section::Registry: d.registryLines.push_back(line); break;
      case Section::RunPrograms: d.runLines.push_back(line); break;
      case Section::RemoveProgramFolders: d.removeProgramFolders.push_back(RemoveTrailingBackslash(line)); break;
    }
  }
  return d;
}

}  // namespace qel

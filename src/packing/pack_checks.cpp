/*
 * Checks a definition before packing, in two passes. CheckDefinitionText looks at the raw bytes (a
 * missing byte-order mark, markers that name no section), and CheckWhatSetupNeeds looks at the
 * parsed state (section bounds, value notes, install sources, wizard files). Each check returns
 * its own findings. They are appended and then stable-sorted by line, so findings on the same line
 * keep the order of the checks. HasErrors tells whether any finding is an error, and
 * DescribeFinding turns one finding into a message line.
 */
#include "packing/pack_checks.h"

#include <algorithm>

#include "common/paths.h"
#include "core/text_codec.h"
#include "definition/container.h"
#include "definition/definition_file.h"
#include "definition/settings.h"
#include "install/files/folder_scan.h"

namespace qel {

namespace {

using Severity = PackFinding::Severity;

// ---- The text as written ----------------------------------------------------

bool IsWordBoundary(uint8_t byte) {
  // The bytes that end a word for FirstWideWord, so the quoted word stops at key/value
  // punctuation, quotes and path separators.
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == ':' || byte == '=' || byte == '"' || byte == ',' ||
         byte == ';' || byte == '\\' || byte == '<' || byte == '>';
}

// The word around the first byte beyond ASCII of a line.
Bytes FirstWideWord(const Bytes& bytes, size_t lineStart, size_t lineEnd) {
  // The scan stops at the first byte of 0x80 or more; the caller passes only a line known to hold
  // one. Both ends then widen over non-boundary bytes, so in `KEY:Café x` the word is `Café`.
  size_t wide = lineStart;
  while (wide < lineEnd && bytes[wide] < 0x80) ++wide;
  size_t from = wide, to = wide;
  while (from > lineStart && !IsWordBoundary(bytes[from - 1])) --from;
  while (to < lineEnd && !IsWordBoundary(bytes[to])) ++to;
  return Bytes(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
}

// Counted as UTF-8 when decoding the bytes and encoding them again gives back exactly the same
// bytes.
bool IsUtf8(const Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  return ToUtf8(FromUtf8(text)) == text;
}

// Without a byte-order mark Setup reads the definition as ANSI text, in the
// code page of whichever computer it runs on.
std::vector<PackFinding> CheckEncoding(SystemInfo& system, const Bytes& bytes) {
  // With a byte-order mark (any classification other than -1), Setup reads the text as marked, so
  // there is nothing to warn of.
  if (ClassifyByteOrderMark(bytes.data(), bytes.size()).first != -1) return {};
  int line = 1, firstLine = 0, moreLines = 0;
  size_t lineStart = 0, firstStart = 0, firstEnd = 0;
  bool wide = false;
  // The loop runs one step past the end, so that a last line without a newline is closed like the
  // others; i == size acts as its newline.
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\n') {
      wide = wide || bytes[i] >= 0x80;
      continue;
    }
    // Only the first line holding a wide byte is kept, as its start and end offsets, for the
    // message; later ones are only counted. Lines are counted from 1, and a '\r' stays inside its
    // line.
    if (wide && firstLine == 0) {
      firstLine = line;
      firstStart = lineStart;
      firstEnd = i;
    } else if (wide) {
      ++moreLines;
    }
    wide = false;
    ++line;
    lineStart = i + 1;
  }
  if (firstLine == 0) return {};
  Bytes word = FirstWideWord(bytes, firstStart, firstEnd);
  ustring asAnsi = DecodeBytes(system, word, 0);
  // When the word is valid UTF-8, the message shows both the intended letters and the ANSI
  // reading; otherwise it shows only this computer's reading.
  ustring message =
      IsUtf8(word)
          ? Quoted(FromUtf8(std::string(word.begin(), word.end()))) + u" is read by Setup as " + Quoted(asAnsi) +
                u": the file has no byte-order mark, so Setup reads it as ANSI text in the code page of the "
                u"computer it runs on."
          : Quoted(asAnsi) +
                u" (as this computer reads it) has letters beyond ASCII in a file without a "
                u"byte-order mark: Setup reads it as ANSI text in the code page of the computer it "
                u"runs on, so computers set to another language show other letters.";
  message += u" Save the definition as UTF-8 with a byte-order mark (or as UTF-16).";
  if (moreLines > 0) message += u" " + ToText(moreLines) + u" more line(s) have such text.";
  return {{Severity::Warning, firstLine, message}};
}

// Levenshtein distance kept in one row: before row[j] is overwritten it still holds the previous
// row's value, which becomes the next diagonal. For example, SETUP against SETPU gives 2.
size_t EditDistance(ustring_view a, ustring_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "<NAME>" or "</NAME>" alone on a line: the name, upper-cased, and whether
// it closes; nullopt for any other line.
std::optional<std::pair<ustring, bool>> MarkerOnLine(const ustring& line) {
  // Trimmed and upper-cased first, so markers match without regard to case; "<>" is too short, and
  // "</>" leaves an empty name, which is rejected. "</Files>" gives ("FILES", true).
  ustring text = ToUpper(Trim(line));
  if (text.size() < 3 || text.front() != u'<' || text.back() != u'>') return std::nullopt;
  bool closing = text[1] == u'/';
  ustring name = text.substr(closing ? 2 : 1, text.size() - (closing ? 3 : 2));
  bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
  });
  if (!word) return std::nullopt;
  return std::pair{name, closing};
}

// Markers that name no section: Setup finds no section in them and passes
// over them without a word.
std::vector<PackFinding> CheckMarkerNames(const std::vector<ustring>& lines) {
  // A default state yields the list of section markers; stripping each opening marker's first and
  // last character leaves the bare name to compare against.
  SetupState none;
  std::vector<ustring> known;
  for (const SectionFound& section : FoundSections(none))
    known.push_back(section.open.substr(1, section.open.size() - 2));
  std::vector<PackFinding> findings;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto marker = MarkerOnLine(lines[i]);
    // Known names are skipped, so only markers Setup would ignore are reported.
    if (!marker || std::find(known.begin(), known.end(), marker->first) != known.end()) continue;
    const ustring& name = marker->first;
    bool closing = marker->second;
    ustring message = Quoted(Trim(lines[i])) + u" is not a section of the definition: Setup ignores it";
    auto closest = std::min_element(known.begin(), known.end(), [&](const ustring& a, const ustring& b) {
      return EditDistance(name, a) < EditDistance(name, b);
    });
    size_t distance = EditDistance(name, *closest);
    // A hint is given only when the closest name is near: at most two edits and fewer than half
    // the name's length. A two-letter name never gets one, because that would need distance 0,
    // which means a known name.
    if (distance <= 2 && distance < name.size() / 2)
      message += u" (did you mean " + Quoted((closing ? u"</" : u"<") + *closest + u">") + u"?)";
    // Line numbers here are 1-based positions in the decoded text, which are the file's own lines;
    // FileLine is not needed.
    findings.push_back({Severity::Warning, int(i + 1), message + u"."});
  }
  return findings;
}

// ---- What Setup will need ---------------------------------------------------

// The definition file's line for a line of DefinitionLines.
int FileLine(const SetupState& s, int line) {
  // DefinitionLineNumbers maps the 1-based lines of DefinitionLines to lines of the file. A line
  // of 0, or one beyond the table, gives 0, which DescribeFinding prints without a line.
  return line > 0 && size_t(line) <= s.DefinitionLineNumbers.size() ? s.DefinitionLineNumbers[size_t(line - 1)] : 0;
}

// Setup reads a section between the last of its opening markers and the last
// of its closing ones; anything else leaves lines unread.
std::vector<PackFinding> CheckSectionBounds(const SetupState& s) {
  std::vector<PackFinding> findings;
  auto warn = [&](int line, const ustring& message) {
    findings.push_back({Severity::Warning, FileLine(s, line), message});
  };
  for (const SectionFound& section : FoundSections(s)) {
    const std::vector<int>& opens = section.opens;
    const std::vector<int>& closes = section.closes;
    ustring open = Quoted(section.open), close = Quoted(section.close);
    // Only one warning is given, however many extra openings there are, and it is placed at the
    // first opening.
    if (opens.size() > 1)
      warn(opens.front(), u"Setup reads only the last " + open + u" section (line " +
                              ToText(FileLine(s, opens.back())) +
                              u") and skips this one: put their lines into one section.");
    // Only the last opening and the last closing are compared: opens {10} with closes {5} means
    // the closing comes first, and the section is skipped.
    if (!opens.empty() && closes.empty())
      warn(opens.back(), open + u" has no " + close + u": Setup skips the section.");
    else if (opens.empty() && !closes.empty())
      warn(closes.back(), close + u" closes no " + open + u": Setup finds no such section.");
    else if (!opens.empty() && closes.back() < opens.back())
      warn(closes.back(), close + u" comes before " + open + u" (line " + ToText(FileLine(s, opens.back())) +
                              u"): Setup skips the section.");
  }
  return findings;
}

ustring DescribeValueNote(const SetupState& s, const ValueNote& note) {
  using Kind = ValueNote::Kind;
  switch (note.kind) {
    case Kind::NotAFlag:
      // A takenAs of "0" means the flag is read as off; any other value means on.
      return note.key +
             (Trim(note.written).empty() ? u" has no value" : u" " + Quoted(note.written) + u" is not a number") +
             u": Setup reads " + (note.takenAs == u"0" ? u"0 (off)" : u"it as on") + u". Write " + note.key +
             u"1 for on, " + note.key + u"0 for off.";
    case Kind::NotANumber:
      return note.key +
             (Trim(note.written).empty() ? u" has no value" : u" " + Quoted(note.written) + u" is not a number") +
             u": Setup reads " + note.takenAs + u".";
    case Kind::UnknownWord:
      return note.key + u" " + Quoted(note.written) + u" is not one of " + note.choices + u": Setup takes " +
             note.takenAs + u".";
    case Kind::BlankKept: {
      ustring message = note.key + u" " + Quoted(note.written) + u" begins with a blank, which Setup keeps";
      // Name and version are joined with no separator, so the message shows the kept blank inside
      // the program's name.
      if (note.key == u"VERSION:")
        message += u" (the program is named " + Quoted(s.ProgramName + s.ProgramVersion) + u")";
      return message + u". Write " + note.key + Trim(note.written) + u".";
    }
  }
  return {};
}

std::vector<PackFinding> CheckValueNotes(const SetupState& s) {
  std::vector<PackFinding> findings;
  // One warning per note, in the map's order; the caller sorts all findings by line afterwards.
  for (const auto& [where, note] : s.ValueNotes)
    findings.push_back({Severity::Warning, FileLine(s, note.line), DescribeValueNote(s, note)});
  return findings;
}

// The source as written in the INSTALL line.
ustring SourceText(const SetupState& s, const ustring& sourcePath) {
  // The setup folder and its backslash are stripped from the front, ignoring case; a path outside
  // that folder is shown in full.
  ustring folder = s.SetupFolderTrimmed + u"\\";
  return StartsWithNoCase(sourcePath, folder) ? sourcePath.substr(folder.size()) : sourcePath;
}

// Whether a wildcard source finds a file, the way the file installation
// looks for them.
bool WildcardFindsFile(SetupContext& ctx, const ustring& folder, const ustring& pattern, bool recursive) {
  ScanRequest request{folder, pattern, kScanFiles, recursive};
  // One file is enough, since only whether any file matches is asked.
  request.maximumFiles = request.maximumFolders = 1;
  return !ScanFolder(ctx, request).paths.empty();
}

// A missing source stops Setup, unless the line says errors with it are
// ignored: then Setup skips it, and it is worth a warning only.
std::vector<PackFinding> CheckInstallSources(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  std::vector<PackFinding> findings;
  for (const InstallItem& item : s.InstallItems) {
    if (item.SourcePath.empty()) continue;  // the uninstaller's slot
    // An error mode of 0 means the line's errors are ignored, so a missing source is only a
    // warning.
    bool ignored = item.SourceErrorMode == 0;
    Severity severity = ignored ? Severity::Warning : Severity::Error;
    ustring source = SourceText(s, item.SourcePath);
    ustring name = NameOf(item.SourcePath);
    ustring problem;
    // A name holding "*." is a wildcard; the <RECURSIVE> tag and anything after it are cut off
    // before scanning, so "*.dll<RECURSIVE>" scans for "*.dll" through the subfolders.
    if (ContainsNoCase(name, u"*.")) {
      size_t tag = FindNoCase(name, u"<RECURSIVE>");
      bool recursive = tag != ustring::npos;
      ustring folder = FolderOf(item.SourcePath);
      if (!ctx.os.files.FolderExists(folder))
        problem = u"the payload folder has no folder " + Quoted(SourceText(s, folder)) + u" for " + Quoted(source);
      else if (!WildcardFindsFile(ctx, folder, recursive ? name.substr(0, tag) : name, recursive))
        problem = u"no file of the payload folder matches " + Quoted(source) +
                  (recursive ? u" (its subfolders included)" : u"");
      if (!problem.empty()) problem += u": this line would install nothing";
    } else if (ctx.os.files.FolderExists(item.SourcePath)) {
      problem =
          Quoted(source) + u" is a folder: name its files, or all of them with " + Quoted(source + u"\\*.*<RECURSIVE>");
    } else if (!ctx.os.files.FileExists(item.SourcePath)) {
      problem = u"the payload folder has no file " + Quoted(source) +
                (ignored ? u": Setup skips this line (its errors are ignored)" : u": Setup would stop at this line");
    }
    if (!problem.empty()) findings.push_back({severity, FileLine(s, item.DefinitionLine), problem + u"."});
  }
  return findings;
}

// A missing picture gives Setup's own; a missing licence or information file
// ends the wizard (exit code 26) on every computer in that language. The
// files are read only when the DISCLAIMER section has no text of its own.
std::vector<PackFinding> CheckWizardFiles(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  bool inlineText = !Trim(s.DisclaimerText).empty();
  std::vector<PackFinding> findings;
  for (const WizardFile& file : WizardFiles(s)) {
    int line = FileLine(s, file.line);
    if (file.kind == WizardFile::Kind::Picture) {
      if (!ctx.os.files.FileExists(file.path))
        findings.push_back({Severity::Warning, line,
                            file.key + u" the payload folder has no file " + Quoted(Trim(file.name)) +
                                u": the wizard shows its own picture instead."});
      continue;
    }
    // Pictures were checked above whatever happens. A licence or information file is skipped when
    // the section has inline text, when it is named by an absolute path outside the payload
    // folder, or when it exists.
    if (inlineText || IsAbsolutePath(file.name) || ctx.os.files.FileExists(file.path)) continue;
    // The DEFAULT entry stands for every language that has no file of its own.
    ustring who = file.key == u"DEFAULT" ? u"the languages without a file of their own" : file.key;
    findings.push_back({Severity::Error, line,
                        u"the payload folder has no file " + Quoted(file.name) +
                            u", the licence/information text for " + who +
                            u": the wizard would end with exit code 26 there."});
  }
  return findings;
}

void SortByLine(std::vector<PackFinding>& findings) {
  std::stable_sort(findings.begin(), findings.end(),
                   [](const PackFinding& a, const PackFinding& b) { return a.line < b.line; });
}

void Append(std::vector<PackFinding>& to, std::vector<PackFinding> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<PackFinding> CheckDefinitionText(SystemInfo& system, const std::vector<uint8_t>& bytes) {
  // The encoding check works on the bytes as they are, and the marker check works on the decoded
  // text split into lines.
  Bytes text = DecByteArrayBinary(bytes);
  std::vector<PackFinding> findings = CheckEncoding(system, text);
  Append(findings, CheckMarkerNames(SplitLines(DecodeBuffer(system, text, -1))));
  SortByLine(findings);
  return findings;
}

std::vector<PackFinding> CheckWhatSetupNeeds(SetupContext& ctx) {
  // Each check returns its own list, and the lists are merged in this order before the sort by
  // line.
  std::vector<PackFinding> findings = CheckSectionBounds(ctx.state);
  Append(findings, CheckValueNotes(ctx.state));
  Append(findings, CheckInstallSources(ctx));
  Append(findings, CheckWizardFiles(ctx));
  SortByLine(findings);
  return findings;
}

bool HasErrors(const std::vector<PackFinding>& findings) {
  // A single error is enough; warnings alone return false.
  return std::any_of(findings.begin(), findings.end(),
                     [](const PackFinding& f) { return f.severity == Severity::Error; });
}

ustring DescribeFinding(const PackFinding& finding, const ustring& definitionPath) {
  // A line of 0 means no line is known, so only the definition's path is given.
  ustring where = finding.line > 0 ? definitionPath + u", line " + ToText(finding.line) : definitionPath;
  return where + (finding.severity == Severity::Error ? u": error: " : u": warning: ") + finding.message;
}

}  // namespace qel

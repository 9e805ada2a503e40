/*
 * Loads Setup's definition. It picks the source, either the resource in Setup.exe or QELset.dat
 * beside it, unpacks the container and decodes the text by its byte-order mark. It then splits the
 * text into lines, drops IFCONDITION blocks that do not match this Windows and collects the
 * UPGRADEFILES section. The results land in SetupState: the kept lines with their original 1-based
 * numbers, the encoding and the upgrade lines. A standard exception while reading ends Setup
 * through FailToLoad.
 */
#include "definition/definition_file.h"

#include <exception>
#include <optional>

#include "checks/windows_identity.h"
#include "companions/companions.h"
#include "core/switches.h"
#include "core/refusal.h"
#include "definition/container.h"
#include "i18n/language.h"
#include "core/text_codec.h"

namespace qel {

namespace {

constexpr int kDefinitionResourceId = 17;
constexpr char16_t kDefinitionFileName[] = u"QELset.dat";
constexpr char16_t kDefinitionFlagFileName[] = u"bp-qelsetflag.dat";
constexpr size_t kMaxUpgradeFilesLines = 999;

// Text files Setup writes for the author: byte-order mark, lines with CR LF.
void WriteDefinitionDump(SetupContext& ctx, const ustring& name, const std::vector<ustring>& lines) {
  // A UTF-32 definition is dumped as UTF-16 LE, since UTF-32 is never written.
  int codePage = WritableTextCodePage(ctx.state.DefinitionEncoding);
  Bytes out = ByteOrderMark(codePage);
  Bytes lineBreak = LineBreak(codePage);
  for (const ustring& line : lines) {
    Bytes encoded = EncodeText(ctx.os.system, line, codePage);
    out.insert(out.end(), encoded.begin(), encoded.end());
    out.insert(out.end(), lineBreak.begin(), lineBreak.end());
  }
  // The dump goes to the current folder, which need not be Setup's own.
  ctx.os.files.WriteFile(ctx.os.system.GetCurrentFolder() + u"\\" + name, out);
}

// The operating-system codes of an IFCONDITION: line: the "OS-" pieces
// after the key, trimmed and joined.
ustring ConditionCodes(const ustring& trimmedUpper) {
  ustring codes;
  // substr(12) skips "IFCONDITION:"; for " OS-A OS-B" the pieces " ", "A " and "B" trim and join
  // to "AB".
  ustring_view rest = ustring_view(trimmedUpper).substr(12);
  for (size_t from = 0;;) {
    size_t at = rest.find(u"OS-", from);
    codes += Trim(rest.substr(from, at == ustring_view::npos ? ustring_view::npos : at - from));
    if (at == ustring_view::npos) break;
    from = at + 3;
  }
  return codes;
}

[[noreturn]] void FailToLoad(SetupContext& ctx) { Refuse(LangText(ctx.state, 34), u"", 1); }

}  // namespace

// Lines end at LF and lose a CR just before it. "a\r\nb\n" gives "a" and "b", with no empty line
// after the last LF, and empty text gives no lines. A lone CR stays inside its line.
std::vector<ustring> SplitLines(const ustring& text) {
  std::vector<ustring> lines;
  size_t from = 0;
  while (from < text.size()) {
    size_t lf = text.find(u'\n', from);
    size_t end = lf == ustring::npos ? text.size() : lf;
    size_t cut = (end > from && text[end - 1] == u'\r') ? end - 1 : end;
    lines.emplace_back(text, from, cut - from);
    if (lf == ustring::npos) break;
    from = lf + 1;
  }
  return lines;
}

DefinitionSource ChooseDefinitionSource(const DefinitionSourceFacts& f) {
  // A packed Setup trusts only what it carries: whatever lies beside it may
  // have been put there by someone else (a Downloads folder). Only the patch
  // stub's switch, a choice of whoever starts Setup like a definition named
  // on the command line, takes the file it extracted beside it.
  if (f.resourceExists && f.patchStub) return f.fileExists ? DefinitionSource::File : DefinitionSource::None;
  if (f.resourceExists) return DefinitionSource::Resource;
  // Without a resource, a file beside Setup is used only when the authoring tool's key or the flag
  // file is present.
  return (f.fileExists && (f.authoringTool || f.flagFileExists)) ? DefinitionSource::File : DefinitionSource::None;
}

// Keeps the lines outside non-matching IFCONDITION blocks, along with each kept line's 1-based
// number in the decoded text.
void FilterConditionBlocks(SetupContext& ctx, const std::vector<ustring>& lines) {
  SetupState& s = ctx.state;
  s.DefinitionLines.clear();
  s.DefinitionLineNumbers.clear();
  s.DefinitionLines.reserve(lines.size());
  s.DefinitionLineNumbers.reserve(lines.size());
  bool skipping = false, markerLine = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    ustring upper = ToUpper(Trim(lines[i]));
    if (upper.starts_with(u"IFCONDITION:")) {
      ustring codes = ConditionCodes(upper);
      // A start line without codes keeps its block. Blocks do not nest, because the first end line
      // resumes keeping.
      if (!codes.empty() && !WindowsMatchesList(ctx, codes)) skipping = true;
      markerLine = true;
    }
    if (upper.find(u"/IFCONDITION") != ustring::npos) {
      skipping = false;
      // Start and end lines are never kept themselves.
      markerLine = true;
    }
    if (!skipping && !markerLine) {
      s.DefinitionLines.push_back(lines[i]);
      s.DefinitionLineNumbers.push_back(int(i + 1));
    } else {
      markerLine = false;
    }
  }
}

// The opening-tag line is counted as 0 and not stored; later lines up to the closing tag are
// counted, and only the first 999 are kept. The count stays -1 when there is no section and keeps
// rising past 999.
void CollectUpgradeFiles(SetupState& s) {
  s.UpgradeFilesLines.clear();
  int counter = -1;
  bool collecting = false;
  for (const ustring& line : s.DefinitionLines) {
    ustring upper = ToUpper(line);
    if (upper.find(u"<UPGRADEFILES>") != ustring::npos) collecting = true;
    if (upper.find(u"</UPGRADEFILES>") != ustring::npos) collecting = false;
    if (!collecting) continue;
    ++counter;
    if (counter >= 1 && size_t(counter) <= kMaxUpgradeFilesLines) s.UpgradeFilesLines.push_back(line);
  }
  s.UpgradeFilesLineCount = counter;
}

namespace {

void ReadDefinitionText(SetupContext& ctx, const std::vector<uint8_t>& bytes) {
  SetupState& s = ctx.state;
  int codePage = 0;
  // The container is unpacked first; -1 lets the byte-order mark choose the encoding, with ANSI as
  // the fallback.
  ustring text = DecodeBuffer(ctx.os.system, DecByteArrayBinary(bytes), -1, &codePage);
  s.DefinitionEncoding = codePage;
  s.DefaultTextCodePage = WritableTextCodePage(codePage);
  std::vector<ustring> lines = SplitLines(text);
  // The whole text is released once it is split, as the lines hold their own copies.
  text.clear();
  text.shrink_to_fit();
  // This is a substring match, so /DATDIAG2 also writes this dump.
  if (HasSwitch(s, u"/DATDIAG")) WriteDefinitionDump(ctx, u"QELset-noenc.dat", lines);
  FilterConditionBlocks(ctx, lines);
  CollectUpgradeFiles(s);
  if (HasSwitch(s, u"/DATDIAG2")) WriteDefinitionDump(ctx, u"QELset-noenc-afterprocessing.dat", s.DefinitionLines);
}

}  // namespace

void ReadDefinitionBytes(SetupContext& ctx, const std::vector<uint8_t>& bytes) {
  try {
    ReadDefinitionText(ctx, bytes);
  } catch (const std::exception&) {
    // Any standard exception while reading, such as a failed allocation, ends Setup as a failed
    // load.
    FailToLoad(ctx);
  }
}

void LoadDefinition(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.Journal.Clear();  // the record of changes starts again with the definition
  // The flag and the definition are looked for in one folder: Setup's own.
  ustring here = s.SetupFolder + u"\\";
  DefinitionSourceFacts facts;
  std::optional<std::vector<uint8_t>> resource = ctx.os.resources.LoadOwnResource(kRcData, kDefinitionResourceId);
  facts.resourceExists = resource.has_value();
  // Records whether a definition is carried, whichever source is used afterwards.
  s.CarriesDefinition = facts.resourceExists;
  facts.fileExists = ctx.os.files.FileExists(here + kDefinitionFileName);
  facts.flagFileExists = ctx.os.files.FileExists(here + kDefinitionFlagFileName);
  facts.authoringTool = s.AuthoringToolKeyPresent;
  if (facts.resourceExists && !facts.patchStub) {
    if (facts.fileExists) NoteIgnoredSideFile(ctx, kDefinitionFileName);
    if (facts.flagFileExists) NoteIgnoredSideFile(ctx, kDefinitionFlagFileName);
  }
  // /PS is likewise matched as a substring.
  facts.patchStub = HasSwitch(s, u"/PS");

  std::optional<std::vector<uint8_t>> bytes;
  switch (ChooseDefinitionSource(facts)) {
    case DefinitionSource::Resource: bytes = std::move(resource); break;
    case DefinitionSource::File: bytes = ctx.os.files.ReadFile(here + kDefinitionFileName); break;
    case DefinitionSource::None: break;
  }
  // If no source was chosen, or a file read gave nothing, Setup ends with language text 34 and
  // exit code 1.
  if (!bytes) FailToLoad(ctx);
  ReadDefinitionBytes(ctx, *bytes);
}

}  // namespace qel

/*
 * Turns upgfilelist.dat to and from text: the product name is the first line and each saved file's
 * record is one tagged line, and the whole list is encoded and written, or read, decoded and
 * split, in one piece. Parsing takes the fields in a fixed order, so a line that lacks a later tag
 * still yields its earlier fields, and lines without "<TO>" are dropped on reading.
 */
#include "install/upgrade/upgrade_file_list.h"

#include "core/text_codec.h"
#include "definition/definition_file.h"

namespace qel {

namespace {

// The tags are found case-insensitively when parsing, so a field whose text holds one of these
// tags is cut short there.
constexpr char16_t kTo[] = u"<TO>", kOriginalSource[] = u"<ORIGSOURCE>", kOriginalLine[] = u"<ORIGREM>";

ustring ListPath(const ustring& folder) { return RemoveTrailingBackslash(folder) + u"\\" + kUpgradeFileListName; }

// The text of `line` from `from` up to `tag` (or its end); `from` moves past the tag.
ustring TakeUntil(const ustring& line, size_t& from, ustring_view tag) {
  // When the tag is missing, the rest of the line is the part and `from` moves to the end, so
  // every later field comes out empty.
  size_t at = FindNoCase(line, tag, from);
  ustring part = line.substr(from, at == ustring::npos ? ustring::npos : at - from);
  from = at == ustring::npos ? line.size() : at + tag.size();
  return part;
}

}  // namespace

ustring FormatUpgradeListLine(const UpgradeListLine& line) {
  ustring text = line.saved + kTo + line.destination + kOriginalSource + line.source;
  // An empty original line writes no "<ORIGREM>" tag at all, which parses back to the same empty
  // field.
  if (!line.originalLine.empty()) text += kOriginalLine + line.originalLine;
  return text;
}

std::optional<UpgradeListLine> ParseUpgradeListLine(const ustring& text) {
  if (FindNoCase(text, kTo) == ustring::npos) return std::nullopt;
  UpgradeListLine line;
  size_t at = 0;
  line.saved = TakeUntil(text, at, kTo);
  line.destination = TakeUntil(text, at, kOriginalSource);
  line.source = TakeUntil(text, at, kOriginalLine);
  // For example "a<TO>b<ORIGSOURCE>c" gives saved "a", destination "b", source "c", and `at` at
  // the line's end leaves originalLine empty.
  line.originalLine = text.substr(at);
  return line;
}

bool WriteUpgradeFileList(SetupContext& ctx, const ustring& folder, const UpgradeFileList& list) {
  std::vector<ustring> lines{list.product};
  for (const UpgradeListLine& line : list.lines) lines.push_back(FormatUpgradeListLine(line));
  return ctx.os.files.WriteFile(ListPath(folder), EncodeLines(ctx.os.system, lines, ctx.state.DefaultTextCodePage));
}

std::optional<UpgradeFileList> ReadUpgradeFileList(SetupContext& ctx, const ustring& folder) {
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(ListPath(folder));
  if (!bytes) return std::nullopt;
  std::vector<ustring> lines = SplitLines(DecodeBuffer(ctx.os.system, *bytes, -1));
  UpgradeFileList list;
  // An empty file yields an empty list rather than nullopt; only a failed read is nullopt.
  if (lines.empty()) return list;
  list.product = lines[0];
  for (size_t i = 1; i < lines.size(); ++i)
    if (std::optional<UpgradeListLine> line = ParseUpgradeListLine(lines[i])) list.lines.push_back(*line);
  return list;
}

}  // namespace qel

/*
 * Turns the INSTALL section of the definition into InstallItems. ParseInstallSection runs one
 * InstallSectionParser over the section's lines and points ParsingLine at each line in turn. Each
 * line either sets the error or overwrite mode for the items that follow it, or is a "source <TO>
 * target" line. Such a line is first checked against the system-folder wildcard rule, then has its
 * trailing tags cut off and becomes one item. Any exception while parsing, or an empty result,
 * raises the missing-values definition error.
 */
#include "definition/install_lines.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "common/paths.h"
#include "core/switches.h"
#include "definition/definition_errors.h"
#include "definition/value_notes.h"

namespace qel {

namespace {

constexpr char16_t kSystemFolderWildcardMessage[] =
    u"QELset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System folder.  "
    u"You must list any System files one by one.";

// The internet update module is placed by the installation itself.
constexpr char16_t kInternetUpdaterName[] = u"QELINTERNETUPDATER.EXE";

// The number is rounded with the current rounding mode (so 2.5 gives 2 by default). A NaN or a
// value outside int16_t throws, and ParseInstallSection reports that as missing values.
int16_t ReadMode(SetupState& s, ustring_view key, const ustring& text) {
  double n = std::nearbyint(ReadLeadingNumber(text));
  if (!(n >= -32768 && n <= 32767)) throw std::out_of_range("mode out of range");
  NoteUnlessNumber(s, ValueNote::Kind::NotANumber, key, text, n);
  return int16_t(n);
}

// Cuts `target` at `tag` (any case) and everything after it; true when found.
bool CutAtTag(ustring& target, ustring_view tag, ustring* after = nullptr) {
  size_t at = FindNoCase(target, tag);
  if (at == ustring::npos) return false;
  // Everything after the tag, trimmed, is handed back, so "<FLAGS> overwrite" yields "overwrite".
  if (after) *after = Trim(ustring_view(target).substr(at + tag.size()));
  target.resize(at);
  return true;
}

void ApplyFlag(InstallItem& item, const ustring& flag) {
  // Unknown flag names are ignored without error.
  ustring name = ToLower(flag);
  if (name == u"overwrite") item.OverwriteMode = 1;
  else if (name == u"errorignore") item.SourceErrorMode = item.TargetErrorMode = 0;
  else if (name == u"registernone") item.RegisterMode = 1;
  else if (name == u"register32") item.RegisterMode = 2;
  else if (name == u"register64") item.RegisterMode = 3;
  else if (name == u"register") item.RegisterMode = 4;
  else if (name == u"noupgrade") item.NoUpgrade = 1;
  // Read-only and hidden are bits: naming one twice does not make the other.
  else if (name == u"attribreadonly") item.Attributes = int16_t(item.Attributes < 0 ? 1 : item.Attributes | 1);
  else if (name == u"attribhidden") item.Attributes = int16_t(item.Attributes < 0 ? 2 : item.Attributes | 2);
  else if (name == u"attribnormal") item.Attributes = 0;
  else if (name == u"acc32") item.AccessBits = 32;
  else if (name == u"acc64") item.AccessBits = 64;
}

ustring LastElement(const ustring& path) {
  size_t slash = path.rfind(u'\\');
  return slash == ustring::npos ? path : path.substr(slash + 1);
}

ustring JoinPath(const ustring& folder, const ustring& name) {
  return folder.ends_with(u'\\') ? folder + name : folder + u"\\" + name;
}

// A target that names only a folder gets the source's file name: a bare
// folder keyword ("<PROGRAMFOLDER>"), or a folder for a wildcard source.
ustring CompleteTarget(const ustring& sourcePath, const ustring& target) {
  // "*.*<RECURSIVE>" becomes "*.*"; a name that begins with the tag is kept whole.
  ustring sourceName = LastElement(sourcePath);
  size_t recursive = FindNoCase(sourceName, u"<RECURSIVE>");
  if (recursive != ustring::npos && recursive > 0) sourceName.resize(recursive);
  ustring targetName = LastElement(target);
  bool onlyFolderKeyword = target.find(u'\\') == ustring::npos && targetName.find(u'>') != ustring::npos;
  bool wildcardIntoFolder =
      sourceName.find(u"*.") != ustring::npos && targetName.find(u"*.") == ustring::npos;
  // Source "C:\Setup\bin\*.dll" with target "<PROGRAMFOLDER>\bin" gives
  // "<PROGRAMFOLDER>\bin\*.dll", since the target's last element holds no "*.".
  return onlyFolderKeyword || wildcardIntoFolder ? JoinPath(target, sourceName) : target;
}

class InstallSectionParser {
 public:
  // The system folder is upper-cased and normalized once here, because every wildcard line is
  // compared against it.
  explicit InstallSectionParser(SetupContext& ctx)
      : ctx_(ctx),
        s_(ctx.state),
        upperSystemFolder_(ToUpper(ctx.state.SystemFolder)),
        normalSystemFolder_(NormalizePath(upperSystemFolder_)) {}

  void ParseLine(const ustring& line) {
    ustring text = Trim(line);
    ustring upper = ToUpper(text);
    size_t key;
    // The keys are searched anywhere in the upper-cased line, in this order, so a file line that
    // contains "OVERWRITE:" is read as a mode line. The offsets 14, 10 and 4 are the lengths of
    // the keys.
    if ((key = upper.find(u"ERRORGENERATE:")) != ustring::npos) {
      errorMode_ = ReadMode(s_, u"ERRORGENERATE:", text.substr(key + 14));
    } else if ((key = upper.find(u"OVERWRITE:")) != ustring::npos) {
      overwriteMode_ = ReadMode(s_, u"OVERWRITE:", text.substr(key + 10));
    } else if ((key = upper.find(u"<TO>")) != ustring::npos) {
      RefuseSystemFolderWildcard(upper, ustring_view(upper).substr(key + 4));
      AddItem(Trim(ustring_view(text).substr(0, key)), Trim(ustring_view(text).substr(key + 4)));
    }
  }

 private:
  // The target is also compared in its normal form: "C:\Windows\.\System32",
  // "C:\Windows\\System32" and "C:\Temp\..\Windows\System32" all write into
  // the system folder.
  void RefuseSystemFolderWildcard(const ustring& upper, ustring_view upperTarget) {
    // Only lines with a wildcard can break the rule; a plain file may go into the system folder.
    if (upper.find(u"*.") == ustring::npos) return;
    bool systemFolder = (!upperSystemFolder_.empty() && upper.find(upperSystemFolder_) != ustring::npos) ||
                        (!normalSystemFolder_.empty() &&
                         NormalizePath(Trim(upperTarget)).find(normalSystemFolder_) != ustring::npos) ||
                        upper.find(u"<SYSTEMFOLDER32BIT>") != ustring::npos ||
                        upper.find(u"<SYSTEMFOLDER64BIT>") != ustring::npos;
    if (systemFolder) DefinitionErrorNotice(kSystemFolderWildcardMessage);
  }

  void AddItem(const ustring& source, ustring target) {
    // With an uninstaller, the first slot is reserved before the first real item, and its index is
    // stored 1-based.
    if (!s_.UninstallerFileName.empty() && s_.InstallItems.empty()) {
      s_.InstallItems.emplace_back();  // filled by the installation with the uninstaller
      s_.UninstallerItemIndex = 1;
    }
    // Any source whose path contains the updater's name is dropped without an item.
    if (ToUpper(source).find(kInternetUpdaterName) != ustring::npos) return;

    InstallItem item;
    item.DefinitionLine = s_.ParsingLine;
    // Sources are always relative to the setup folder, with or without a leading backslash.
    item.SourcePath = source.starts_with(u'\\') ? s_.SetupFolderTrimmed + source
                                                : s_.SetupFolderTrimmed + u"\\" + source;
    // Each tag cuts the target there, so one written after an earlier-examined
    // tag is lost with everything else behind it.
    ustring flags;
    if (CutAtTag(target, u"<NOREG>")) item.RegisterMode = 1;
    if (CutAtTag(target, u"<REG32>")) item.RegisterMode = 2;
    if (CutAtTag(target, u"<REG64>")) item.RegisterMode = 3;
    if (CutAtTag(target, u"<NOUPGRADE>")) item.NoUpgrade = 1;
    CutAtTag(target, u"<FLAGS>", &flags);
    item.TargetPath = CompleteTarget(item.SourcePath, TrimRight(target));
    // "/NOERRORFILE" overrides the current ERRORGENERATE: mode for both source and target errors.
    item.SourceErrorMode = item.TargetErrorMode = HasSwitch(s_, u"/NOERRORFILE") ? int16_t(0) : errorMode_;
    item.OverwriteMode = overwriteMode_;
    // -1 means no attribute was named; the first attribreadonly or attribhidden replaces it rather
    // than OR-ing into it.
    item.Attributes = -1;
    if (!flags.empty())
      for (const ustring& flag : Split(flags, u','))
        ApplyFlag(item, flag);  // not trimmed: "overwrite, errorignore" names " errorignore"
    s_.InstallItems.push_back(std::move(item));
  }

  SetupContext& ctx_;
  SetupState& s_;
  ustring upperSystemFolder_, normalSystemFolder_;
  // Defaults for items before any mode line: errors on, no overwrite.
  int16_t errorMode_ = 1, overwriteMode_ = 0;
};

}  // namespace

void ParseInstallSection(SetupContext& ctx, int startLine, int endLine) {
  SetupState& s = ctx.state;
  s.InstallItems.clear();
  s.UninstallerItemIndex = 0;
  try {
    InstallSectionParser parser(ctx);
    // Stops at endLine or just past the last line, so a marker beyond the end of the definition
    // cannot index past DefinitionLines.
    int last = std::min(endLine, int(s.DefinitionLines.size()) + 1);
    for (int n = startLine + 1; n < last; ++n) {
      s.ParsingLine = n;
      parser.ParseLine(s.DefinitionLines[size_t(n - 1)]);
    }
    // Reset only on success; after an exception it still names the line that failed.
    s.ParsingLine = 0;
  } catch (const std::exception&) {
    DefinitionErrorNotice(kMissingValuesMessage);
  }
  if (s.InstallItems.empty()) DefinitionErrorNotice(kMissingValuesMessage);
}

}  // namespace qel

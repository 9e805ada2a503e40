/*
 * Turns FILETYPEASSOCIATE: values into registry statement lines and handles the wizard's choices
 * for them. ReadFileTypeChoices disables an association by appending a marker to its extension,
 * and Refused catches that marker. The choices must therefore be read before
 * AddFileAssociationStatements runs.
 */
#include "install/registry/file_associations.h"

#include "core/log_writer.h"

namespace qel {

namespace {

constexpr char16_t kDisabledByUser[] = u" <DISABLEDBYUSER>";
constexpr size_t kMaxFileTypeBoxes = 8;

// The part of `line` from `from` up to the first of `ends` that follows it.
ustring PartUpTo(const ustring& line, size_t from, std::initializer_list<size_t> ends) {
  size_t end = ustring::npos;
  for (size_t e : ends)
    if (e != ustring::npos && e >= from && e < end) end = e;
  // The cut ends at the earliest end at or after `from`; with none, the rest of the line is taken,
  // trimmed.
  return Trim(line.substr(from, end == ustring::npos ? ustring::npos : end - from));
}

bool Refused(const ustring& extension) {
  const ustring upper = ToUpper(extension);
  // Matching is by containment, so ".COMX" or ".DLL2" are refused as well.
  for (const char16_t* word : {u"<DISABLEDBYUSER>", u"EXE", u"DLL", u"COM", u"CHM"})
    if (upper.find(word) != ustring::npos) return true;
  return false;
}

}  // namespace

std::optional<FileTypeAssociation> ParseFileTypeAssociation(const ustring& value) {
  const ustring line = Trim(value);
  const size_t with = FindNoCase(line, u"<WITH>");
  if (with == ustring::npos) return std::nullopt;
  const size_t icon = FindNoCase(line, u"<ICON>"), choice = FindNoCase(line, u"<USERCHOICE>");
  FileTypeAssociation a;
  a.extension = Trim(line.substr(0, with));
  // "txt" becomes ".txt".
  if (a.extension.find(u'.') == ustring::npos) a.extension = u"." + a.extension;
  // The +6 skips the six characters of "<WITH>", and likewise of "<ICON>" below.
  a.command = PartUpTo(line, with + 6, {icon, choice});
  // The icon falls back to the command when there is no "<ICON>", or when it comes before
  // "<WITH>".
  a.icon = icon != ustring::npos && icon > with ? PartUpTo(line, icon + 6, {choice}) : a.command;
  a.askUser = choice != ustring::npos;
  return a;
}

void AddFileAssociationStatements(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // An administrator writes the classes root; otherwise the user's own classes key is used.
  const ustring root = s.IsAdmin ? u"HKEY_CLASSES_ROOT\\" : u"HKEY_CURRENT_USER\\SOFTWARE\\CLASSES\\";
  for (const FileTypeAssociation& a : s.FileTypeAssociations) {
    if (Refused(a.extension)) {
      WriteLogLine(ctx, u" - File Association disabled for filetype: " + a.extension);
      continue;
    }
    // ".txt" gives the class "filetxt".
    const ustring className = u"file" + a.extension.substr(a.extension.find(u'.') + 1);
    const ustring command =
        a.command.find(u"%1") != ustring::npos ? a.command : a.command + u" \"%1\"";
    const ustring commandKey = root + className + u"\\shell\\open\\command";
    const ustring iconKey = root + className + u"\\DefaultIcon";
    for (const ustring& line :
         {u"CREATEKEY:" + root + a.extension, u"SETKEYVALUE:" + root + a.extension + u"<VALUE><TO>" + className,
          u"CREATEKEY:" + commandKey, u"SETKEYVALUE:" + commandKey + u"<VALUE><TO>" + command,
          u"CREATEKEY:" + iconKey, u"SETKEYVALUE:" + iconKey + u"<VALUE><TO>" + a.icon})
      s.RegistryLines.push_back(line);
  }
}

std::vector<ustring> FileTypeChoices(const SetupState& state) {
  std::vector<ustring> captions;
  for (const FileTypeAssociation& a : state.FileTypeAssociations)
    if (a.askUser && captions.size() < kMaxFileTypeBoxes) captions.push_back(a.extension);
  return captions;
}

void ReadFileTypeChoices(SetupState& state, const std::vector<FileTypeBox>& boxes) {
  for (FileTypeAssociation& a : state.FileTypeAssociations) {
    if (!a.askUser) continue;
    for (const FileTypeBox& box : boxes)
      if (!box.ticked && box.caption == a.extension) {
        a.extension += kDisabledByUser;
        break;
      }
  }
}

}  // namespace qel

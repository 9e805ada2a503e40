/*
 * Reads where Setup's own executable lies and its file version, then derives the version text for
 * the log header and the window title from that executable's version resource.
 * ReadOwnPathAndVersion runs first: the other two read the file at the path it builds from
 * OwnExeFolder and OwnExeName.
 */
#include "control/own_identity.h"

namespace qel {

namespace {

ustring OwnExePath(const SetupState& s) { return s.OwnExeFolder + u"\\" + s.OwnExeName + u".exe"; }

}  // namespace

void ReadOwnPathAndVersion(SetupContext& ctx) {
  SetupState& s = ctx.state;
  ustring path = ctx.os.system.GetOwnModulePath();
  size_t slash = path.rfind(u'\\');
  ustring folder = slash == ustring::npos ? ustring() : path.substr(0, slash);
  ustring name = slash == ustring::npos ? path : path.substr(slash + 1);
  // Cut at the first .exe found case-insensitively: SETUP.EXE gives SETUP. A path with no
  // backslash is all name, and the folder then falls back to the current folder.
  if (size_t ext = FindNoCase(name, u".exe"); ext != ustring::npos) name.resize(ext);
  s.OwnExeFolder = folder.empty() ? ctx.os.system.GetCurrentFolder() : folder;
  s.OwnExeName = name.empty() ? ustring(u"Setup") : name;

  // An unreadable version resource leaves the built-in version.
  if (auto v = ctx.os.system.GetFileVersion(OwnExePath(s))) {
    s.OwnVersionMajor = v->major;
    s.OwnVersionMinor = v->minor;
    s.OwnVersionRevision = v->revision;
  } else {
    s.OwnVersionMajor = kBuiltInVersionMajor;
    s.OwnVersionMinor = kBuiltInVersionMinor;
    s.OwnVersionRevision = kBuiltInVersionRevision;
  }
}

void SetRuntimeVersionText(SetupContext& ctx) {
  SetupState& s = ctx.state;
  s.RuntimeVersionText = ToText(s.OwnVersionMajor) + u"." + ToText(s.OwnVersionMinor);
  // Only major version 0 looks in the comments: in QEL SETUP V9.1 BUILD the 11 characters of the
  // marker are skipped and 9.1 is kept, up to the next space.
  if (s.OwnVersionMajor != 0) return;
  // A build without a real version number says its version in a comment.
  for (const char16_t* field : {u"Comments", u"Comments2"}) {
    ustring comment = ToUpper(ctx.os.system.GetVersionString(OwnExePath(s), field).value_or(u""));
    size_t at = comment.find(u"QEL SETUP V");
    if (at == ustring::npos) continue;
    ustring rest = comment.substr(at + 11);
    s.RuntimeVersionText = rest.substr(0, rest.find(u' '));
    return;
  }
}

void SetApplicationTitle(SetupContext& ctx) {
  SetupState& s = ctx.state;
  ustring description = ctx.os.system.GetVersionString(OwnExePath(s), u"FileDescription").value_or(u"");
  if (Trim(description).empty() || ContainsNoCase(description, u"QEL SETUP")) return;
  // A blank description or one containing QEL SETUP keeps the current title; one over 39
  // characters becomes Setup.
  s.ApplicationTitle = description.size() > 39 ? ustring(u"Setup") : description;
}

}  // namespace qel

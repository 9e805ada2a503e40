/*
 * Decides how the product's program or readme is opened once installation ends, then opens it.
 * CheckOpenProgramElevation reads the level that the program's manifest requests into the shared
 * SetupState and may set RequiresElevatedAdmin. GetOpenAtEndMode then reads that flag, the
 * switches, the administrator and impersonation state and the UAC policy value to pick a mode.
 * OpenAtEnd acts on that mode. CheckOpenProgramElevation has to run before the mode is chosen, or
 * the manifest's level is not taken into account.
 */
#include "install/open_at_end.h"

#include <optional>

#include "companions/companions.h"
#include "core/switches.h"
#include "core/registry_view.h"
#include "install/files/file_errors.h"
#include "install/files/file_table.h"
#include "core/text_codec.h"
#include "install/run_program.h"

namespace qel {

namespace {

constexpr char16_t kUacPolicyKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr size_t kMaximumManifestBytes = 100000;
constexpr int kManifestResourceType = 24, kManifestResourceId = 1;

constexpr char16_t kElevatedProgramConflict[] =
    u"QELSET.DAT SETTINGS ERROR: You have specified that your install is to be treated as a non-admin install when "
    u"run by an admin, but yet your program to run at the end of install requires elevated admin rights.  If your "
    u"program requires elevated admin rights, then you should not be treating an admin as a non-admin.  Please "
    u"adjust your settings accordingly.";
constexpr char16_t kUserStartFailed[] =
    u"There was a problem running the program automatically from the installer. Please just manually run the "
    u"program.";

// The level named inside the manifest's requestedExecutionLevel element.
std::optional<ustring> LevelInManifest(const ustring& text) {
  // The search runs on an upper-cased copy, so the element and level names match in any case; the
  // level returned takes its spelling from the table.
  ustring upper = ToUpper(text);
  size_t element = upper.find(u"REQUESTEDEXECUTIONLEVEL");
  if (element == ustring::npos) return std::nullopt;
  size_t end = upper.find(u'>', element);
  if (end == ustring::npos) return std::nullopt;
  // When several level words sit inside the element, table order decides, not their order in the
  // text.
  static const std::pair<ustring_view, ustring_view> kLevels[] = {
      {u"ASINVOKER", u"asInvoker"},
      {u"HIGHESTAVAILABLE", u"highestAvailable"},
      {u"REQUIREADMINISTRATOR", u"requireAdministrator"},
  };
  for (const auto& [key, level] : kLevels) {
    // A level counts only between the element name and the first '>' after it:
    // `<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>` yields
    // "requireAdministrator", while a level word in a later element is ignored.
    size_t at = upper.find(key, element + 1);
    if (at != ustring::npos && at < end) return ustring(level);
  }
  return std::nullopt;
}

// The whole text of "<program>.manifest", lines joined by CR LF; nullopt
// when it cannot be read.
std::optional<ustring> ReadExternalManifest(SetupContext& ctx, const ustring& path) {
  int slot = FreeFileU(ctx.state);
  // Slot 0 means no file number is free, which is treated like an unreadable file.
  if (slot == 0) return std::nullopt;
  ustring text;
  try {
    int codePage = 0;
    bool hasBom = false;
    OpenForInput(ctx, path, slot, codePage, -1, hasBom);
    ustring line;
    bool first = true;
    for (bool more = true; more;) {
      more = LineInputU(ctx, slot, line);
      // LineInputU returns false at the end; a last line without a line break still arrives with
      // false and is kept, and only an empty one ends the loop. Lines are joined with CR LF and no
      // break is added after the last.
      if (!more && line.empty()) break;
      if (!first) text += u"\r\n";
      text += line;
      first = false;
    }
  } catch (const FileError&) {
    CloseU(ctx, slot);
    return std::nullopt;
  }
  CloseU(ctx, slot);
  return text;
}

std::optional<ustring> ReadEmbeddedManifest(SetupContext& ctx, const ustring& path) {
  auto bytes = ctx.os.resources.LoadFileResource(path, kManifestResourceType, kManifestResourceId);
  // An empty resource, or one over 100000 bytes, counts as no manifest.
  if (!bytes || bytes->empty() || bytes->size() > kMaximumManifestBytes) return std::nullopt;
  return DecodeBuffer(ctx.os.system, *bytes, -1);
}

// The program of OPENPROGRAM:, cut after its extension (the arguments go).
ustring OpenProgramPath(const ustring& openProgram) {
  // A quoted program is looked for without its quote.
  ustring text = !openProgram.empty() && openProgram[0] == u'"' ? openProgram.substr(1) : openProgram;
  ustring path = text;
  // Each extension found overwrites the cut, so a later one in this list wins. For example,
  // `"C:\App\run.exe" /s` becomes `C:\App\run.exe`. With no extension, the whole unquoted text,
  // arguments included, is returned.
  for (ustring_view extension : {u".EXE", u".COM", u".BAT", u".PIF"}) {
    size_t at = FindNoCase(text, extension);
    if (at != ustring::npos) path = text.substr(0, at + extension.size());
  }
  return path;
}

bool UacEnabled(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // The UAC policy is read in the install's registry view. A missing key or value counts as UAC
  // off, and so does an EnableLUA of 0.
  UseInstallRegistryView(s);
  RegistryView view = CurrentRegistryView(s);
  Registry& registry = ctx.os.registry;
  if (!registry.KeyExists(RootKey::LocalMachine, kUacPolicyKey, view)) return false;
  if (!registry.ValueExists(RootKey::LocalMachine, kUacPolicyKey, u"EnableLUA", view)) return false;
  auto value = registry.QueryValue(RootKey::LocalMachine, kUacPolicyKey, u"EnableLUA", view);
  return value && value->number != 0;
}


}  // namespace

ustring ReadRequestedExecutionLevel(SetupContext& ctx, const ustring& programPath) {
  // An external manifest with a level wins over the embedded one; an external manifest without a
  // level falls through to the embedded one.
  if (auto external = ReadExternalManifest(ctx, programPath + u".manifest"))
    if (auto level = LevelInManifest(*external)) return *level;
  if (auto embedded = ReadEmbeddedManifest(ctx, programPath))
    if (auto level = LevelInManifest(*embedded)) return *level;
  return {};
}

void CheckOpenProgramElevation(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.OpenProgram.empty()) return;
  s.RequestedExecutionLevel = ReadRequestedExecutionLevel(ctx, OpenProgramPath(s.OpenProgram));
  // highestAvailable sets the flag as well; asInvoker or no level leaves it as it was, and this
  // step never clears it.
  if (!s.RequiresElevatedAdmin && (EqualsNoCase(s.RequestedExecutionLevel, u"requireAdministrator") ||
                                   EqualsNoCase(s.RequestedExecutionLevel, u"highestAvailable")))
    s.RequiresElevatedAdmin = true;
}

int GetOpenAtEndMode(UiContext& ctx) {
  SetupState& s = ctx.state;
  // /IBS is checked before /BS, and both hand the command back only when no elevation is required.
  if (HasSwitch(s, u"/IBS") && !s.RequiresElevatedAdmin) return kOpenByUpdaterLauncher;
  if (HasSwitch(s, u"/BS") && !s.RequiresElevatedAdmin) return kOpenByBootstrapper;
  // The conflict is only reported, and the mode is still chosen below.
  if (s.AdminTreatedAsNonAdmin && s.RequiresElevatedAdmin) {
    s.MessageText = kElevatedProgramConflict;
    if (!s.IsSilent()) ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  }
  // An impersonating administrator drops elevation unless requireAdministrator is requested, so
  // highestAvailable is given up here. When OsMajor is below 6, the check on the next line then
  // yields a direct start.
  if (s.ImpersonateUser && s.IsAdmin && !EqualsNoCase(s.RequestedExecutionLevel, u"requireAdministrator")) {
    s.RequiresElevatedAdmin = false;
    if (s.OsMajor >= 6) return kOpenAsLoggedOnUser;
  }
  if (s.OsMajor < 6 || s.RequiresElevatedAdmin || (!s.IsAdmin && !s.AdminTreatedAsNonAdmin)) return kOpenDirect;
  // The medium-integrity start is used only for an administrator, or one treated as a standard
  // user, with an OsMajor of 6 or more, no elevation required and UAC on.
  return UacEnabled(ctx) ? kOpenAtMediumIntegrity : kOpenDirect;
}

void OpenAtEnd(UiContext& ctx, const ustring& command) {
  SetupState& s = ctx.state;
  SplitCommand split = SplitCommandLine(command);
  bool program = IsProgramText(command);
  int mode = GetOpenAtEndMode(ctx);
  switch (mode) {
    case kOpenByBootstrapper:
    case kOpenByUpdaterLauncher:
      // The launching program opens it once Setup is gone.
      WriteLauncherReturnFile(ctx, command);
      return;
    case kOpenAtMediumIntegrity: {
      std::optional<ustring> document = CommandInterpreterLine(s.SystemFolder, command);
      // A document goes through the command-interpreter line. When there is no such line, nothing
      // is started, and the shell start below is used instead.
      bool started = program ? RunAtMediumIntegrity(ctx, command, false)
                             : document && RunAtMediumIntegrity(ctx, *document, true);
      if (started) return;
      break;  // opened the ordinary way below
    }
    case kOpenAsLoggedOnUser: {
      std::optional<ustring> document = CommandInterpreterLine(s.SystemFolder, command);
      bool started = program ? RunAsLoggedOnUser(ctx, command, u"", false, false).started
                             : document && RunAsLoggedOnUser(ctx, *document, u"", true, false).started;
      // A failed start as the logged-on user has no fallback; the message is shown only in
      // interactive mode.
      if (!started) {
        s.MessageText = kUserStartFailed;
        if (s.Quiet == QuietMode::Interactive) ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
      }
      return;
    }
    default:
      break;
  }
  RunRequest request;
  request.program = command;
  request.folder = split.folder;
  // Programs open in a normal window and documents minimized.
  request.showState = program ? kShowNormal : kShowMinimized;
  request.method = kStartShell;
  RunProgram(ctx, request);
}

void OpenReadmeAtEnd(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Any readme containing ".TXT" gets the notepad prefix; the rewritten command is stored back in
  // OpenReadme.
  if (ContainsNoCase(s.OpenReadme, u".TXT")) s.OpenReadme = u"\"" + s.WindowsFolder + u"\\notepad.exe\" " + s.OpenReadme;
  OpenAtEnd(ctx, s.OpenReadme);
}

}  // namespace qel

/*
 * Turns each parsed LinkItem into a link file. For each link, LinkMaker checks the target, the
 * user's choices and the folder, then picks a free file name. It records the change in the journal
 * and writes the file through CreateLinkFile. ProcessLinks runs LinkMaker over a copy of each link
 * in order and queues a notice when a link failed or an exception stopped the loop.
 * AddPatchUninstallLink only appends to Links, so it has effect only when run before ProcessLinks.
 */
#include "install/links/link_processing.h"

#include <algorithm>
#include <exception>

#include "common/paths.h"
#include "core/impersonation.h"
#include "core/journal.h"
#include "core/log_writer.h"
#include "core/own_folders.h"
#include "core/text_codec.h"
#include "i18n/language.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"
#include "install/links/link_lines.h"
#include "install/links/link_locations.h"

namespace qel {

namespace {

constexpr char16_t kUninstallProgram[] = u"<UNINSTALLPROGRAM>";
// Upper bound for the " (n)" suffixes MakeRoomFor tries.
constexpr int kMaxNameNumber = 500;

// Both the chosen and the defined install type must be Patch.
bool IsPatchRun(const SetupState& s) { return s.InstallType == u"Patch" && s.DefinedInstallType == u"Patch"; }

// The patched program's group below `programs`: named by its display name,
// else by its NAME; empty when neither exists.
ustring PatchGroupIn(SetupContext& ctx, const ustring& programs) {
  const SetupState& s = ctx.state;
  if (programs.empty()) return {};
  // The display name is tried before NAME, and blank names are skipped; the first existing group
  // wins.
  for (const ustring& name : {s.FoundVersionText, s.ProgramName}) {
    if (Trim(name).empty()) continue;
    ustring group = programs + u"\\" + name;
    if (FolderExistsU(ctx, group)) return group;
  }
  return {};
}

ustring ProgramsFolder(SetupContext& ctx, int csidl) {
  return RemoveTrailingBackslash(Trim(ctx.os.system.GetSpecialFolder(csidl)));
}

class LinkMaker {
 public:
  // Counts links per Programs keyword once, before any Make call, by plain substring match;
  // LinkFolder uses the counts to decide on a program group.
  explicit LinkMaker(SetupContext& ctx) : ctx_(ctx), s_(ctx.state) {
    for (const LinkItem& link : s_.Links) {
      if (ContainsNoCase(link.Location, u"PROGRAMSUSER")) ++programsUserLinks_;
      if (ContainsNoCase(link.Location, u"PROGRAMSALL")) ++programsAllLinks_;
    }
  }

  // Takes the link by value, so redirecting to the uninstaller and renaming change only this copy,
  // never s_.Links.
  void Make(LinkItem link) {
    WriteLogEmptyLine(ctx_);
    Log(u" - Processing link: " + link.Location + u"<TO>" + link.Target);
    bool uninstallLink = EqualsNoCase(link.Target, kUninstallProgram);
    if (uninstallLink) PointToUninstaller(link);
    bool web = IsWebTarget(link.Target);
    if (web) {
      // Web targets are never checked for existence; they only force a shell refresh.
      s_.ForceShellUpdate = true;
    } else if (!FileExistsU(ctx_, link.Target)) {
      // Error logs and counts the failure; returning its void result ends Make.
      return Error(u" - ERROR: Link path is not valid - link not created");
    }
    Log(u" - Preparing to create link");
    if (!link.Arguments.empty()) Log(u" - Link arguments: " + link.Arguments);

    std::optional<KeywordMatch> keyword = FindLocationKeyword(link.Location);
    Log(keyword ? u" - Link is for " + ustring(keyword->keyword->logName)
                : u" - Link is for non-predefined/<&Hx> location");
    if (UserDeclined(link.Location, keyword)) {
      return Log(u" - Link not created because the user chose not to allow links to this location");
    }
    // This marker in a location stands for a folder-code location that could not be resolved, and
    // it fails the link.
    if (ContainsNoCase(link.Location, u"<FOLDERNOTFOUND>")) {
      return Error(
          u" - Link not created because the special folder code (i.e. <&Hx> ) location couldn't be located on "
          u"this computer");
    }

    ustring folder = LinkFolder(link, keyword, uninstallLink);
    if (!FolderExistsU(ctx_, folder)) {
      Log(u" - Folder does not exist so creating it: " + folder);
      // A folder that cannot be made fails the link below.
      static_cast<void>(CreateRecordedFolderPath(ctx_, folder));
    }
    ustring extension = web ? u".url" : u".lnk";
    ustring file = folder + u"\\" + link.Name + extension;
    // MakeRoomFor may change file and link.Name in place, and the new values are used from here
    // on.
    if (FileExistsU(ctx_, file) && !MakeRoomFor(file, link, folder, extension)) {
      return Error(u" - Link cannot be created because a link with the same name already exists");
    }

    Log(u" - Ready to create link");
    // The journal entry is made before the write and is marked abandoned below when no file
    // results.
    size_t record = s_.Journal.Record({ChangeKind::LinkMade, file});
    bool written = CreateLinkFile(ctx_, file, link, web);
    // A true result is only trusted if the file really exists afterwards.
    if (!written || !FileExistsU(ctx_, file)) {
      s_.Journal.RecordAbandoned(record);
      return Error(
          u" - ERROR: The link was supposed to be created, but an error occurred and it was not. Full link path: " +
          file);
    }
    Log(u" - Link created successfully");
  }

  int Errors() const { return errors_; }

 private:
  void Log(const ustring& line) { WriteLogLine(ctx_, line); }
  void Error(const ustring& line) {
    Log(line);
    ++errors_;
  }

  void PointToUninstaller(LinkItem& link) {
    Log(u" - Link item points to the Uninstall program");
    if (s_.UninstallerTargetPath.empty()) {
      Log(u" - Uninstall support is not enabled so we can't create this link");
      return;
    }
    link.Target = s_.UninstallerTargetPath;
    // Quoted: the uninstaller reads its definition path quoted or not, and
    // a quoted path survives blanks in the folder names.
    link.Arguments = u"\"" + s_.UninstallFilePath + u"\"";
    // Only an icon that itself names the uninstaller keyword is redirected; any other icon is
    // kept.
    if (link.HasIcon && EqualsNoCase(link.IconFile, kUninstallProgram)) {
      link.IconFile = s_.UninstallerTargetPath;
      link.IconIndex = u"0";
    }
    // Forced to the value WindowStateOf gives for a normal window.
    link.WindowState = 5;
  }

  // The wizard's Desktop, Start menu and Programs boxes, when visible.
  bool UserDeclined(const ustring& location, const std::optional<KeywordMatch>& keyword) const {
    ustring word = keyword ? ustring(keyword->keyword->word) : ustring();
    // With a keyword, the word decides; without one, a literal path is judged by its folder names,
    // e.g. "...\Start Menu\Programs\X" counts for both the Start menu and Programs boxes.
    bool desktop = keyword ? StartsWithNoCase(word, u"DESKTOP") : ContainsNoCase(location, u"DESKTOP");
    bool startMenu = keyword ? StartsWithNoCase(word, u"STARTMENU") || StartsWithNoCase(word, u"PROGRAMS")
                             : ContainsNoCase(location, u"START MENU");
    bool programs = keyword ? StartsWithNoCase(word, u"PROGRAMS")
                            : ContainsNoCase(location, u"START MENU") && ContainsNoCase(location, u"PROGRAMS");
    // A location is declined when any box it falls under is shown and unchecked.
    return (desktop && s_.DesktopCheckVisible && !s_.DesktopCheckValue) ||
           (startMenu && s_.StartMenuCheckVisible && !s_.StartMenuCheckValue) ||
           (programs && s_.ProgramsCheckVisible && !s_.ProgramsCheckValue);
  }

  ustring KeywordFolderAsUser(const LocationKeyword& keyword) {
    ustring folder;
    // The folder is resolved while acting as the logged-on user, so per-user keywords give that
    // user's folders.
    AsLoggedOnUser(ctx_, [&] { folder = KeywordFolder(ctx_, keyword); });
    return folder;
  }

  ustring LinkFolder(const LinkItem& link, const std::optional<KeywordMatch>& keyword, bool uninstallLink) {
    // A location without a keyword is used as a literal folder path.
    if (!keyword) return RemoveTrailingBackslash(link.Location);
    ustring base = KeywordFolderAsUser(*keyword->keyword);
    // An explicit subfolder after the keyword always wins over any grouping.
    if (!keyword->subfolder.empty()) return base + keyword->subfolder;
    ustring word = keyword->keyword->word;
    if (word != u"PROGRAMSUSER" && word != u"PROGRAMSALL") return base;
    // In a patch run, links go into the patched program's existing group and the uninstall link
    // into its "Installed Updates" subfolder; with no group, they go into Programs itself.
    if (IsPatchRun(s_)) {
      ustring group = PatchGroupIn(ctx_, base);
      if (group.empty()) return base;
      return uninstallLink ? group + u"\\Installed Updates" : group;
    }
    // A single link of this keyword stays in Programs; two or more share a group named after the
    // program, e.g. "Tool" plus "2.0" gives "Tool2.0" when versions may coexist.
    int sameKeyword = word == u"PROGRAMSUSER" ? programsUserLinks_ : programsAllLinks_;
    if (sameKeyword <= 1) return base;
    bool versioned = s_.AllowMultipleVersions || s_.UpgradeLeaveOld;
    return base + u"\\" + s_.ProgramName + (versioned ? s_.ProgramVersion : ustring());
  }

  // An existing file of the link's name: this product's own link is
  // replaced, any other link keeps its name and this one is numbered.
  bool MakeRoomFor(ustring& file, LinkItem& link, const ustring& folder, const ustring& extension) {
    // A link whose name contains the non-blank program name, in any case, is replaced only when a
    // copy was set aside; otherwise numbering follows.
    if (ContainsNoCase(link.Name, s_.ProgramName) && !Trim(s_.ProgramName).empty()) {
      if (SetAside(file, extension)) {
        Log(u" - Link already exists but it contains the program name so it will be overwritten");
        // A failed delete is only logged; the new link is still written to the same file name.
        if (!ctx_.os.files.DeleteFile(file)) Log(u" - Removal of existing link failed.");
        return true;
      }
      Log(u" - Link already exists and could not be set aside, so it stays");
    }
    // e.g. with "App.lnk" taken, "App (2).lnk", "App (3).lnk" and so on up to (500) are tried; if
    // all are taken, the link fails.
    for (int n = 2; n <= kMaxNameNumber; ++n) {
      ustring name = link.Name + u" (" + ToText(n) + u")";
      ustring candidate = folder + u"\\" + name + extension;
      if (FileExistsU(ctx_, candidate)) continue;
      Log(u" - Link already exists so this one has been renamed to: " + name);
      link.Name = name;
      file = candidate;
      return true;
    }
    return false;
  }

  // A copy of a link about to be replaced goes into Setup's own folder,
  // recorded before the link is touched: a reversal puts it back; once the
  // run's changes stand it goes with that folder.
  bool SetAside(const ustring& file, const ustring& extension) {
    std::optional<ustring> own = OwnTempFolder(ctx_);
    if (!own) return false;
    ustring copy = *own + u"\\" + RandomHexName() + extension;
    if (!ctx_.os.files.CopyNewFile(file, copy)) return false;
    Change replaced{ChangeKind::ReplacedFile, file};
    replaced.backupPath = copy;
    replaced.forUninstall = false;
    // The replacement is recorded only once the copy exists, so the journal never points at a
    // missing backup.
    s_.Journal.Record(std::move(replaced), Durability::Durable);
    return true;
  }

  SetupContext& ctx_;
  SetupState& s_;
  int programsUserLinks_ = 0, programsAllLinks_ = 0;
  int errors_ = 0;
};

// The notice a failure leaves for an interactive run.
void NoticeUnlessSilent(SetupState& s, int text) {
  // A silent run gets no notice; the log still holds the details.
  if (!s.IsSilent()) s.PendingNotices.push_back(LangText(s, text));
}

}  // namespace

bool CreateLinkFile(SetupContext& ctx, const ustring& file, const LinkItem& link, bool web) {
  if (web) {
    // IconIndex and IconFile lines are written only when non-empty.
    std::vector<ustring> lines{u"[InternetShortcut]", u"URL=" + link.Target};
    if (!link.IconIndex.empty()) lines.push_back(u"IconIndex=" + link.IconIndex);
    if (!link.IconFile.empty()) lines.push_back(u"IconFile=" + link.IconFile);
    return ctx.os.files.WriteFile(file, EncodeLines(ctx.os.system, lines, ctx.state.DefaultTextCodePage));
  }
  ShellLink shellLink;
  shellLink.target = link.Target;
  shellLink.workingFolder = FolderOf(link.Target);
  shellLink.arguments = link.Arguments;
  shellLink.description = link.Name;
  // Without an icon, the target supplies the icon at index 0.
  shellLink.iconFile = link.HasIcon ? link.IconFile : link.Target;
  shellLink.iconIndex = link.HasIcon ? int(ReadLeadingNumber(link.IconIndex)) : 0;
  shellLink.showCommand = link.WindowState;
  return ctx.os.files.CreateShellLink(file, shellLink);
}

void ProcessLinks(SetupContext& ctx) {
  SetupState& s = ctx.state;
  LinkMaker maker(ctx);
  try {
    // An exception from one link abandons all links after it; links already made stay in place.
    for (const LinkItem& link : s.Links) maker.Make(link);
  } catch (const std::exception& error) {
    WriteLogLine(ctx, u"**MAJOR LINK ERROR ENCOUNTERED!**");
    WriteLogLine(ctx, u"ERROR NUMBER: " + ToText(ctx.os.system.LastError()));
    WriteLogLine(ctx, u"ERROR DESCRIPTION: " + FromUtf8(error.what()));
    WriteLogEmptyLine(ctx);
    WriteLogLine(ctx, u" - Link processing suspended - Installation will now continue.");
    NoticeUnlessSilent(s, 39);
    return;
  }
  // Per-link failures and the exception path queue different language texts.
  if (maker.Errors() == 0) return;
  WriteLogEmptyLine(ctx);
  WriteLogLine(ctx,
               u" - An error occurred trying to set one or more links so show message to user and then continue");
  NoticeUnlessSilent(s, 38);
}

void AddPatchUninstallLink(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.PatchNoUninstallLink) return;
  // The common Programs group is preferred, and the per-user group is used only when no common one
  // exists; with neither, no link is added.
  bool common = !PatchGroupIn(ctx, ProgramsFolder(ctx, 0x17)).empty();
  if (!common && PatchGroupIn(ctx, ProgramsFolder(ctx, 0x02)).empty()) return;
  LinkItem link;
  link.Target = kUninstallProgram;
  link.Location = common ? u"ProgramsALL" : u"ProgramsUser";
  link.Name = u"Uninstall Update - " + s.ProgramName + s.ProgramVersion;
  link.HasIcon = true;
  link.IconFile = kUninstallProgram;
  link.IconIndex = u"0";
  s.Links.push_back(std::move(link));
}

}  // namespace qel

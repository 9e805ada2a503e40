/*
 * Holds the wizard's decisions, apart from any window: which screen follows or precedes another,
 * how large the window is drawn, how far buttons widen for each language, how a long folder path
 * is shortened for its label, and what Cancel does at each point. Titles and instructions come
 * from numbered language texts, with "%1" replaced by the program name or the found version. Only
 * PressHiddenKey writes to the SetupState, and no function keeps state of its own, so callers may
 * call them in any order.
 */
#include "ui/wizard/wizard_flow.h"

#include <vector>

#include "common/paths.h"
#include "i18n/language.h"
#include "install/uninstall/uninstall_data.h"

namespace qel {

namespace {

constexpr size_t kShortNameLength = 25;

// The version is appended only when the caller asks for it and DisplayVersion is 1; the joined
// name replaces every "%1" in the text.
ustring WithName(const SetupState& s, int text, bool withVersion) {
  ustring name = s.ProgramName + (withVersion && s.DisplayVersion == 1 ? s.ProgramVersion : ustring());
  return ReplaceAll(LangText(s, text), u"%1", name);
}

// "%1 Information" as two lines ("Name" / "Information") when the name is
// short enough to stand on its own line.
ustring NameOverText(const SetupState& s, const ustring& text) {
  // Only the first "%1" counts, and text without one comes back unchanged. The line break takes
  // the place of the space after "%1": with "%1 Information" and the name "Tool", the result is
  // "Tool\r\nInformation". A name over 25 characters stays on one line.
  size_t at = text.find(u"%1");
  if (at == ustring::npos) return text;
  ustring before = text.substr(0, at), after = text.substr(at + 2);
  if (s.ProgramName.size() <= kShortNameLength && !after.empty() && after[0] == u' ')
    return before + s.ProgramName + u"\r\n" + after.substr(1);
  return before + s.ProgramName + after;
}

// Both the chosen and the defined install type must be "Patch".
bool IsPatchInstall(const SetupState& s) { return s.InstallType == u"Patch" && s.DefinedInstallType == u"Patch"; }

}  // namespace

// The order is Folder, then Information if present, then Settings if present, then Installing.
// From Folder with no information but with settings, the result is Settings. From Settings, or
// from any later screen, the result is Installing.
WizardScreen NextScreen(WizardScreen from, bool informationPresent, bool settingsPresent) {
  if (from == WizardScreen::Folder && informationPresent) return WizardScreen::Information;
  if ((from == WizardScreen::Folder || from == WizardScreen::Information) && settingsPresent)
    return WizardScreen::Settings;
  return WizardScreen::Installing;
}

// Back from Settings goes to Information only if that screen exists; every other screen goes back
// to Folder.
WizardScreen BackScreen(WizardScreen from, bool informationPresent) {
  if (from == WizardScreen::Settings && informationPresent) return WizardScreen::Information;
  return WizardScreen::Folder;
}

// Setting 4 acts as 3 with bold options. Setting 1 is automatic: on Windows 6 or later, 1920x1080
// gives 2 and a 2560-wide screen gives 3.
WizardScale DecideWizardScale(int setting, int osMajor, int screenWidth, int screenHeight, bool scopeBoxOffered,
                              bool allShortcutBoxesVisible) {
  WizardScale result;
  int scale = setting;
  if (scale == 4) {
    scale = 3;
    result.boldOptions = true;
  }
  if (scale == 1) {
    scale = 0;
    if (osMajor < 6) {
      if (screenWidth >= 1024) scale = 2;
      if (screenWidth > 1400) scale = 3;
    } else {
      if (screenWidth >= 1024) scale = 2;
      if (screenWidth > 1920 || screenHeight > 1080) scale = 3;
    }
  }
  // Narrow screens force 0 even for a fixed setting. The four-box case below can still raise this
  // to 2 on screens 776 to 1023 pixels wide.
  if (screenWidth < 1024) scale = 0;
  if (scale == 0 && scopeBoxOffered && allShortcutBoxesVisible) {
    // Four boxes do not fit the normal window: enlarge it when the screen
    // allows, else leave out the Programs box.
    if (screenWidth > 775)
      scale = 2;
    else
      result.hideProgramsBox = true;
  }
  result.scale = scale;
  return result;
}

// Returns extra button width in twips, matched on the trimmed, uppercased language name. English
// widens only above scale 0, Russian always gets 400, and unknown languages get 400, or 600 at
// scale 3 or more.
int ButtonWidening(const ustring& languageName, int scale) {
  ustring name = ToUpper(Trim(languageName));
  bool large = scale >= 3;
  if (name == u"ENGLISH") return scale > 0 ? 200 : 0;
  if (name == u"FRENCH" || name == u"SPANISH" || name == u"DUTCH" || name == u"PORTUGESE" ||
      name == u"PORTUGUESE" || name == u"KOREAN")
    return large ? 500 : 300;
  if (name == u"GERMAN") return large ? 400 : 200;
  if (name == u"ITALIAN") return large ? 500 : 400;
  if (name == u"JAPANESE") return large ? 800 : 600;
  if (name == u"CHINESE (TRADITIONAL)" || name == u"CHINESE (SIMPLIFIED)") return large ? 500 : 400;
  if (name == u"RUSSIAN") return 400;
  return large ? 600 : 400;
}

ustring ShortenFolderLabel(const ustring& folder, int fontMode, int scale) {
  // Font mode 0 allows 56 characters at scale 2 and 52 otherwise; other modes allow 48 from scale
  // 2 up and 44 below.
  size_t limit = fontMode == 0 ? (scale == 2 ? 56 : 52) : (scale >= 2 ? 48 : 44);
  if (folder.size() <= limit) return folder;
  std::vector<ustring> parts = Split(folder, u'\\');
  size_t excess = folder.size() - limit;
  std::vector<bool> cut(parts.size(), false);
  // There are up to three passes, each cutting at most one component: first one longer than 30
  // characters, then one longer than 20, then one longer than 10, stopping once the excess is
  // gone.
  for (size_t longer : {size_t(30), size_t(20), size_t(10)}) {
    if (excess == 0) break;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (cut[i] || parts[i].size() <= longer) continue;
      // Keep the component's start, at least four characters of it.
      size_t keep = parts[i].size() > excess + 3 + 4 ? parts[i].size() - excess - 3 : 4;
      size_t saved = parts[i].size() - keep - 3;
      parts[i] = parts[i].substr(0, keep) + u"...";
      cut[i] = true;
      excess = saved >= excess ? 0 : excess - saved;
      break;
    }
  }
  ustring shown;
  for (size_t i = 0; i < parts.size(); ++i) shown += (i ? u"\\" : u"") + parts[i];
  return shown;
}

// A blank choice falls back to the program folder. Creation is asked for only when the folder
// differs from the program folder, ignoring case, and the caller reports that it does not exist.
FolderChoice ChooseFolder(const ustring& chosen, const ustring& programFolder, bool chosenExists) {
  FolderChoice choice;
  choice.folder = RemoveTrailingBackslash(Trim(chosen));
  ustring program = RemoveTrailingBackslash(Trim(programFolder));
  if (choice.folder.empty()) choice.folder = program;
  choice.askToCreate = !EqualsNoCase(choice.folder, program) && !chosenExists;
  return choice;
}

ustring WizardCaption(const SetupState& s) { return WithName(s, 2, false); }
ustring WelcomeTitle(const SetupState& s) { return WithName(s, 5, true); }

// Patches with upgrade folder mode 3 add text 50 after the found-version sentence, which is fixed
// wording in English. Other patches add text 49 instead, and ordinary installs use text 6.
ustring FolderInstructions(const SetupState& s) {
  if (IsPatchInstall(s) && s.UpgradeFolderMode == 3) {
    ustring found = ReplaceAll(LangText(s, 48), u"%1", s.FoundVersionText);
    if (s.LanguageIsEnglish)
      return u"This installer found " + s.FoundVersionText + u" on your computer in the following folder. " +
             LangText(s, 50);
    return found + u" " + LangText(s, 50);
  }
  if (IsPatchInstall(s)) return ReplaceAll(LangText(s, 48), u"%1", s.FoundVersionText) + u" " + LangText(s, 49);
  return ReplaceAll(LangText(s, 6), u"%1", s.ProgramName);
}

ustring InformationTitle(const SetupState& s) {
  return NameOverText(s, LangText(s, s.DisclaimerTextType != 0 ? 25 : 24));
}

ustring SettingsTitle(const SetupState& s) {
  // This works the reverse way to NameOverText: a name over 25 characters is followed by a space,
  // a shorter one by a line break.
  return s.ProgramName + (s.ProgramName.size() > kShortNameLength ? u" " : u"\r\n") + LangText(s, 102);
}

ustring InstallingTitle(const SetupState& s) {
  return ReplaceAll(LangText(s, 20), u"%1", s.ProgramName) + u"\r\n" + LangText(s, 21);
}

ustring FinishedTitle(const SetupState& s) { return WithName(s, 31, true); }

ustring InformationFilePath(const SetupState& s) {
  ustring file = Trim(s.DisclaimerFile);
  if (IsAbsolutePath(file)) return file;
  // Relative names are resolved from the setup folder, adding a backslash only when the name lacks
  // a leading one.
  return s.SetupFolderTrimmed + (file.starts_with(u'\\') ? u"" : u"\\") + file;
}

bool InformationPresent(const SetupState& s) {
  if (s.Quiet != QuietMode::Interactive) return false;
  return !Trim(s.DisclaimerText).empty() || !Trim(s.DisclaimerFile).empty();
}

// The checks run in order. A finished wizard, or a completed successful install, closes. A run
// that is not installing ends setup. A running install that cannot be cancelled ignores the
// request. Otherwise the uninstaller runs once uninstall data has been written, and the install is
// reversed before that.
CancelAction DecideCancel(const SetupState& s, WizardScreen screen, bool finished) {
  if (finished || (screen == WizardScreen::Installing && !s.InstallRunning && s.InstallSucceeded))
    return CancelAction::CloseFinished;
  if (!s.InstallRunning) return CancelAction::EndSetup;
  if (!s.CancelAllowed) return CancelAction::Ignore;
  return s.UninstallDataWritten ? CancelAction::RunUninstaller : CancelAction::Reverse;
}

// KeepLog sets both log flags. Any other key requests a restore point, except on Windows older
// than 5.1, where System Restore is switched off. The returned text is the message to show.
ustring PressHiddenKey(SetupState& s, HiddenKey key) {
  if (key == HiddenKey::KeepLog) {
    s.KeepLogFile = true;
    s.ShowLogAtEnd = true;
    bool patch = s.InstallType == u"Patch" && s.DefinedInstallType == u"Patch";
    return u"The installation log file will be preserved and will be opened when the installer closes. Upon a "
           u"seemingly successful install, it will be located in the folder you choose to install to as filename "
           u"QELLastInstallLog" +
           ustring(patch ? u"-Patch" : u"") +
           u".txt. If install fails, you will find the log in either the temp folder, the folder where Setup.exe is "
           u"located, or the program folder, named as Install Log-" +
           s.ProgramName + u".txt.";
  }
  bool windows8OrLater = s.OsMajor > 6 || (s.OsMajor == 6 && s.OsMinor >= 2);
  bool windowsXpOrLater = s.OsMajor > 5 || (s.OsMajor == 5 && s.OsMinor >= 1);
  if (!windowsXpOrLater) {
    s.RestorePointRequested = false;
    s.NoSystemRestore = true;
    return u"Your version of Windows does not support System Restore.";
  }
  s.RestorePointRequested = true;
  if (windows8OrLater)
    return u"An attempt will be made to create a System Restore point prior to install, but note that it may not "
           u"be created if one was previously created within the last 24 hours. This is 'by design' functionality "
           u"of Windows 8 and greater OS's.";
  return u"An attempt will be made to create a System Restore point prior to install.";
}

ustring AboutText(const SetupState& s) {
  return ReplaceAll(LangText(s, 2), u"%1", s.ProgramName + s.ProgramVersion) + u"\r\n\r\n" +
         ReplaceAll(LangText(s, 69), u"%1", s.RuntimeVersionText);
}

// Appends "/AUTO" to the uninstaller's command.
ustring CancelUninstallCommand(const SetupState& s) { return UninstallCommand(s) + u" /AUTO"; }

}  // namespace qel

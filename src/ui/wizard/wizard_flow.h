#pragma once
// The wizard's decisions that need no window: its screens and their order,
// the scale for the screen size, the widening of the buttons per language,
// the shortened folder label, the texts of each screen and what Cancel
// does in each phase of the installation.
#include "core/setup_state.h"

namespace qel {

enum class WizardScreen { Folder = 1, Information = 2, Settings = 3, Installing = 4 };

// Where Next leads; `Installing` means: start the installation.
WizardScreen NextScreen(WizardScreen from, bool informationPresent, bool settingsPresent);
// Where Back leads (screen 1 is its own start).
WizardScreen BackScreen(WizardScreen from, bool informationPresent);

// The window's scale for HIRESOLUTIONSCALE: and the screen.
struct WizardScale {
  int scale = 0;               // 0 normal, 2 and 3 enlarged
  bool boldOptions = false;    // setting 4: bold option texts
  bool hideProgramsBox = false;
};
WizardScale DecideWizardScale(int setting, int osMajor, int screenWidth, int screenHeight, bool scopeBoxOffered,
                              bool allShortcutBoxesVisible);

// Extra width of the text buttons for the language, in twips.
int ButtonWidening(const ustring& languageName, int scale);

// The folder as the label shows it: shortened with "..." in up to three of
// its components when longer than the label's limit.
ustring ShortenFolderLabel(const ustring& folder, int fontMode, int scale);

// What the folder browser's choice leads to: the folder (an empty choice
// restores the program folder) and whether the folder-creation question is
// asked first (a folder that does not exist, other than the program folder).
struct FolderChoice {
  ustring folder;
  bool askToCreate = false;
};
FolderChoice ChooseFolder(const ustring& chosen, const ustring& programFolder, bool chosenExists);

// Screen texts, from the language table.
ustring WizardCaption(const SetupState& state);
ustring WelcomeTitle(const SetupState& state);
ustring FolderInstructions(const SetupState& state);
ustring InformationTitle(const SetupState& state);
ustring SettingsTitle(const SetupState& state);
ustring InstallingTitle(const SetupState& state);
ustring FinishedTitle(const SetupState& state);

// Screen 2 is shown when an information text (inline or a file) exists.
bool InformationPresent(const SetupState& state);
// The licence or information file: beside Setup, whatever the current folder
// (an absolute path stays as it is).
ustring InformationFilePath(const SetupState& state);

// What Cancel (or the close box) does now.
enum class CancelAction {
  EndSetup,         // before the installation: exit code 22
  Reverse,          // while copying: the run is reversed, exit code 22
  Ignore,           // while the system changes are made
  RunUninstaller,   // after the uninstall data: the installed uninstaller, exit code 22
  CloseFinished,    // the finish screen: exit code 0
};
CancelAction DecideCancel(const SetupState& state, WizardScreen screen, bool finished);

// The hidden keys: Alt+F12 keeps the log and opens it when Setup closes,
// Alt+F11 asks for a restore point before installing. Returns the message
// that tells the user (caption "Information").
enum class HiddenKey { KeepLog, RestorePoint };
ustring PressHiddenKey(SetupState& state, HiddenKey key);

// The About message: text 2 with the product, text 69 with Setup's version.
ustring AboutText(const SetupState& state);

// The installed uninstaller's command that removes the product after a
// cancel: both paths quoted, then " /AUTO".
ustring CancelUninstallCommand(const SetupState& state);

}  // namespace qel

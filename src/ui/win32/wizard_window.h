#pragma once
// The wizard: the installer's main window in interactive runs. It walks the
// user through the folder, information and additional-settings screens,
// runs the installation driver with a progress bar and ends with the finish
// screen. The decisions live in ui/wizard/wizard_flow.h; this is the window.
#include <functional>
#include <memory>

#include "platform/win32/windows_api.h"

#include <shobjidl.h>

#include "platform/win32/com.h"
#include "ui/ui_context.h"
#include "ui/unattended_front_end.h"
#include "ui/win32/patch_window.h"
#include "ui/win32/wizard_pictures.h"
#include "ui/wizard/wizard_flow.h"

namespace qel::win32 {

class WizardWindow final : public ProgressSteps {
 public:
  // `onEnded` ends the process with the exit code; it does not return.
  // `reload` reads the definition and this computer again (after an
  // installation that did not finish, whose run changed the state).
  WizardWindow(UiContext& ctx, std::function<void(int)> onEnded, std::function<void()> reload);
  ~WizardWindow() override;
  WizardWindow(const WizardWindow&) = delete;
  WizardWindow& operator=(const WizardWindow&) = delete;

  // Creates and shows the window on screen 1.
  void Show();

  // One step of the progress bar; lets the window answer the user.
  void UpdateProgBar(SetupState& state) override;
  void ShowWaiting(const ustring& title, bool waiting) override;

  // The hidden keys (Alt+F12, Alt+F11), seen before the focused control
  // sees them. True when the message was one of them.
  bool PreTranslate(const MSG& message);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void RunGuarded(const std::function<void()>& work);

  void DecideScale();
  void PaintPictures(HDC dc);
  RECT SmallPictureArea() const;
  void CreateControls();
  void LayOut();
  void Place(HWND control, int left, int top, int width, int height);
  HWND AddControl(const wchar_t* className, DWORD style, int id);
  void SetFonts();
  int Pixels(int twips) const;

  void ShowScreen(WizardScreen screen);
  void ShowFolderScreen();
  void ShowInformationScreen();
  void ShowSettingsScreen();
  void FillFileTypeChoices();
  void ShowControls(std::initializer_list<HWND> controls, bool visible);
  void LoadInformationText();
  void SetCheckBoxes();
  void TickBoxes();
  void ShowFolderLabel();

  void OnNext();
  void OnBack();
  void OnCancel();
  void OnChangeFolder();
  void OnAgreement(bool agree);
  void OnFinish();
  void OnAbout();

  void StartInstallation();
  bool ConfirmFolder(const ustring& folder);
  void ShowFinishScreen();
  void CancelDuringInstallation(CancelAction action);
  [[noreturn]] void End(int exitCode);

  UiContext& ctx_;
  std::function<void(int)> onEnded_;
  std::function<void()> reload_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr, titleFont_ = nullptr, linkFont_ = nullptr;
  int dpi_ = 96;

  HWND title_ = nullptr, instructions_ = nullptr, folderLabel_ = nullptr, change_ = nullptr;
  HWND programsBox_ = nullptr, startMenuBox_ = nullptr, desktopBox_ = nullptr, scopeBox_ = nullptr;
  HWND moreInstructions_ = nullptr, infoText_ = nullptr, agree_ = nullptr, disagree_ = nullptr;
  HWND typeBoxes_[8] = {};
  HWND progress_ = nullptr, percent_ = nullptr;
  HWND openProgram_ = nullptr, openReadme_ = nullptr, restartLabel_ = nullptr, noRestart_ = nullptr;
  HWND back_ = nullptr, next_ = nullptr, cancel_ = nullptr, finish_ = nullptr, separator_ = nullptr;
  HWND about_ = nullptr;
  // The author's picture files, decoded for the size they are shown at.
  PictureCache leftPicture_, smallPicture_;

  WizardScreen screen_ = WizardScreen::Folder;
  bool nextLocked_ = false, informationPresent_ = false, settingsPresent_ = false;
  bool folderConfirmed_ = false, finished_ = false, installing_ = false;
  bool scopeIsAllUsers_ = false;
  ustring realCaption_;
  int progressValue_ = 0, progressStep_ = 5;
  bool classicBar_ = false;
  WizardScale scale_;
  int widening_ = 0;  // twips
  ComScope com_;      // for the taskbar's progress
  ComPtr<ITaskbarList3> taskbar_;
};

}  // namespace qel::win32

namespace qel::win32 {

// The front ends of Setup.exe: the wizard, or the patch window for a patch,
// in interactive runs, and the unattended start of either for passive and
// silent ones.
class WindowFrontEnds final : public FrontEnds {
 public:
  void Attach(UiContext& ctx, std::function<void(int)> onEnded, std::function<void()> reload);
  bool Show(FrontEndForm form) override;
  // Passive runs show the "Installing" notice while they install.
  bool StartUnattended(FrontEndForm form) override;
  // For the message loop: the wizard's hidden keys.
  bool PreTranslate(const MSG& message) {
    return (wizard_ && wizard_->PreTranslate(message)) || (patch_ && patch_->PreTranslate(message));
  }

 private:
  UiContext* ctx_ = nullptr;
  std::function<void(int)> onEnded_;
  std::function<void()> reload_;
  UnattendedFrontEnds unattended_;
  std::unique_ptr<WizardWindow> wizard_;
  std::unique_ptr<PatchWindow> patch_;
};

}  // namespace qel::win32

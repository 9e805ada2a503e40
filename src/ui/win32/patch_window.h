#pragma once
// The patch front end's window (Patch1): the patch's name, what it applies
// to, Next and Cancel. What it shows and what its buttons do is decided in
// ui/patch/patch_front_end.h; this is the window, and the windows it opens
// (the information dialog, the "Installing" notice).
#include <functional>
#include <memory>

#include "platform/win32/windows_api.h"
#include "ui/patch/patch_front_end.h"
#include "ui/win32/installing_notice.h"

namespace qel::win32 {

// The windows of a patch applied without its window: the "Installing"
// notice of passive runs.
class UnattendedPatchWindows : public PatchWindows {
 public:
  explicit UnattendedPatchWindows(const SetupState& state) : state_(state) {}
  bool ShowInformation(const InformationDialogPlan&) override { return true; }
  void ShowInstallingNotice() override { notice_ = std::make_unique<InstallingNotice>(state_); }
  void HideInstallingNotice() override { notice_.reset(); }
  void ShowBusy(bool) override {}

 private:
  const SetupState& state_;
  std::unique_ptr<InstallingNotice> notice_;
};

class PatchWindow final : public PatchWindows {
 public:
  // `onEnded` ends the process with the exit code; it does not return.
  PatchWindow(UiContext& ctx, std::function<void(int)> onEnded);
  ~PatchWindow() override;
  PatchWindow(const PatchWindow&) = delete;
  PatchWindow& operator=(const PatchWindow&) = delete;

  void Show();
  // The hidden keys (Alt+F12, Alt+F11), seen before the focused control.
  bool PreTranslate(const MSG& message);

  bool ShowInformation(const InformationDialogPlan& plan) override;
  void ShowInstallingNotice() override;
  void HideInstallingNotice() override;
  void ShowBusy(bool busy) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void RunGuarded(const std::function<void()>& work);
  HWND Add(const wchar_t* className, DWORD style, int id);
  void ShowScreen(const PatchScreen& screen);
  void LayOut();
  void SetFonts();
  int Px(int twips) const { return MulDiv(twips, dpi_, 1440); }

  UiContext& ctx_;
  std::function<void(int)> onEnded_;
  HWND hwnd_ = nullptr;
  HWND title_ = nullptr, descriptionTitle_ = nullptr, information_ = nullptr, instructions_ = nullptr;
  HWND next_ = nullptr, cancel_ = nullptr;
  bool descriptionUnderlined_ = true, nextVisible_ = true, busy_ = false, activated_ = false;
  std::vector<HFONT> fonts_;
  int dpi_ = 96;
  UnattendedPatchWindows notice_;
};

}  // namespace qel::win32

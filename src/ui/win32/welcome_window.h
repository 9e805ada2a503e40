#pragma once
// The welcome form: a small borderless window with the product's name whose
// background fades while the initial load waits; its two timers drive the
// startup sequence.
#include <functional>

#include "platform/win32/windows_api.h"
#include "ui/language_font.h"
#include "ui/setup_ui.h"

namespace qel::win32 {

class WelcomeForm : public WelcomeWindow {
 public:
  WelcomeForm();
  ~WelcomeForm() override;

  std::function<void()> onFadeTick, onStartTick;
  // Called when the user closes the window while it shows, before a front
  // end took over: a cancel, which ends Setup (by default with exit code 22).
  std::function<void()> onClose;
  // Called when a callback ended Setup; does not return.
  std::function<void(int exitCode)> onEnded;

  void SetIcon() override;
  void SetTitle(const ustring& title) override;
  void SetCaption(const ustring& text, int pointSize) override;
  void SetBackground(int red, int green, int blue) override;
  void SetFadeTimer(bool enabled) override;
  void SetStartTimer(bool enabled) override;
  void Show() override;
  void Hide() override;
  void Unload() override;
  void ApplyLanguageFont(const SetupState& state) override;

  HWND hwnd() const { return hwnd_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void RunGuarded(const std::function<void()>& callback);
  void RemakeFont(int pointSize);

  HWND hwnd_ = nullptr;
  HWND label_ = nullptr;
  HFONT font_ = nullptr;
  // The faces of the caption: the design's Arial until the language's are
  // applied, kept so that a caption set after them still gets them.
  LanguageFontChoice fonts_{u"ARIAL", u"TAHOMA", 1, true};
  int pointSize_ = 24;
  HBRUSH background_ = nullptr;
  COLORREF color_ = RGB(231, 228, 215);
};

}  // namespace qel::win32

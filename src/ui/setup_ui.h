#pragma once
// The windows the engine drives, seen from the engine: the welcome form, the
// notice dialog and the front-end forms. The Win32 window code implements
// them; unit tests record what the engine asked for.
#include "common/text.h"

namespace qel {

struct SetupState;

// Button sets of the notice dialog, by their codes.
enum class NoticeButtons { Ok = 0, OkCancel = 1, YesNoCancel = 3, YesNo = 4 };
// Answers of the notice dialog.
enum NoticeAnswer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

class NoticeDialog {
 public:
  virtual ~NoticeDialog() = default;
  // Shows state.MessageText modally and returns the answer (1, 2, 6 or 7).
  // An empty caption means language text 22 ("Notice"); `swapYesNo` puts No
  // left of Yes; `defaultButton` 1 to 3 names the default button. It never
  // looks at the quiet mode: callers decide whether to show it.
  virtual int MsgBoxCustom(SetupState& state, NoticeButtons buttons, bool swapYesNo = false, int defaultButton = 1,
                           const ustring& caption = u"") = 0;
};

// The startup window that fades in while the initial load waits.
class WelcomeWindow {
 public:
  virtual ~WelcomeWindow() = default;
  virtual void SetIcon() = 0;
  // The window's title (the application title).
  virtual void SetTitle(const ustring& title) = 0;
  virtual void SetCaption(const ustring& text, int pointSize) = 0;
  virtual void SetBackground(int red, int green, int blue) = 0;
  virtual void SetFadeTimer(bool enabled) = 0;   // 100 ms
  virtual void SetStartTimer(bool enabled) = 0;  // 1,500 ms
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Unload() = 0;
  virtual void ApplyLanguageFont(const SetupState& state) = 0;
};

enum class FrontEndForm { Wizard, Patch };

class FrontEnds {
 public:
  virtual ~FrontEnds() = default;
  // Shows the form; false when this build has no such form.
  virtual bool Show(FrontEndForm form) = 0;
  // Loads the form without showing it and presses its Next button.
  virtual bool StartUnattended(FrontEndForm form) = 0;
};

// The question before running programs that stand in the installation's way
// are closed: the list of programs, Yes to close them, No to leave them.
class CloseProcessQuestion {
 public:
  virtual ~CloseProcessQuestion() = default;
  // Shows `programs` (one per line) modally; true when the user lets Setup
  // close them. Closing the window answers No.
  virtual bool AskToClose(const SetupState& state, const ustring& programs) = 0;
};

struct SetupUi {
  NoticeDialog& notice;
  WelcomeWindow& welcome;
  FrontEnds& frontEnds;
  // The window of its own for that question; without one the notice dialog
  // asks it.
  CloseProcessQuestion* closeProcess = nullptr;
};

}  // namespace qel

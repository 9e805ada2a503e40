#pragma once
// The windows of a run that has none: every notice answers OK and no front
// end exists. For programs and tests that drive the engine without a screen.
#include "core/setup_state.h"
#include "ui/setup_ui.h"

namespace qel {

class WindowlessUi : public NoticeDialog, public WelcomeWindow, public FrontEnds {
 public:
  int MsgBoxCustom(SetupState&, NoticeButtons, bool, int, const ustring&) override { return kAnswerOk; }
  void SetIcon() override {}
  void SetTitle(const ustring&) override {}
  void SetCaption(const ustring&, int) override {}
  void SetBackground(int, int, int) override {}
  void SetFadeTimer(bool) override {}
  void SetStartTimer(bool) override {}
  void Show() override {}
  void Hide() override {}
  void Unload() override {}
  void ApplyLanguageFont(const SetupState&) override {}
  bool Show(FrontEndForm) override { return false; }
  bool StartUnattended(FrontEndForm) override { return false; }
};

}  // namespace qel

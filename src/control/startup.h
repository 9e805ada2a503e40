#pragma once
// The startup sequence: from the welcome form's load to the front end.
#include <functional>

#include "ui/ui_context.h"

namespace qel {

class Startup {
 public:
  explicit Startup(UiContext& ctx) : ctx_(ctx) {}

  // The welcome form's load: runs the load steps, then either starts the
  // fade (welcome path) or goes straight on to the initial load and the
  // front end.
  void FormLoad();
  // Fade timer (100 ms) and deferred start timer (1,500 ms).
  void OnFadeTick();
  void OnStartTick();
  // Fills the state from the definition and this computer; also run again by
  // the front ends after a failed install attempt.
  void InitialLoad();
  void ChooseFrontEnd(bool deferred);

  bool FormLoaded() const { return formLoaded_; }
  int Red() const { return red_; }
  int Green() const { return green_; }
  int Blue() const { return blue_; }

 private:
  void ShowWelcomeOrStart();
  void WriteDiagnosticLogAndEnd();
  // Runs `work`; an unexpected error (not a refusal, not the end of Setup)
  // is reported with `message` + its own text and ends Setup with `exitCode`.
  void Guarded(const ustring& message, int32_t exitCode, const std::function<void()>& work);

  UiContext& ctx_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool formLoaded_ = false;
};

// The welcome caption's point size for its text (smaller for long lines).
int WelcomeCaptionPointSize(const ustring& caption);

}  // namespace qel

/*
 * Runs a test step with refusals presented as Setup presents them, and returns the exit code Setup
 * ended with.
 */
#include "core/end_setup.h"
#include "fake_windows.h"
#include "ui/refusal_presenter.h"

namespace qel::fake {

int Bench::RunToEnd(const std::function<void()>& step) {
  try {
    RunPresentingRefusals(ctx, step);
  } catch (const SetupEnded& end) {
    return end.exitCode;
  }
  return -1;
}

}  // namespace qel::fake

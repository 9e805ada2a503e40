#pragma once
#include <functional>

#include "control/end_setup.h"

namespace qel::test {

// Runs `step`; returns the exit code when it ends Setup, or -1 when it returns.
inline int RunToEnd(const std::function<void()>& step) {
  try {
    step();
  } catch (const SetupEnded& end) {
    return end.exitCode;
  }
  return -1;
}

}  // namespace qel::test

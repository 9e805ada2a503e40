#pragma once
#include <functional>
#include <optional>

#include "core/end_setup.h"
#include "core/refusal.h"

namespace qel::test {

// Runs `step`; returns the exit code when it ends Setup or is refused, or -1
// when it returns. (Bench::RunToEnd also presents the refusal.)
inline int RunToEnd(const std::function<void()>& step) {
  try {
    step();
  } catch (const SetupEnded& end) {
    return end.exitCode;
  } catch (const SetupRefused& refused) {
    return refused.refusal.exitCode;
  }
  return -1;
}

// The refusal `step` throws, if any.
inline std::optional<Refusal> RefusalOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const SetupRefused& refused) {
    return refused.refusal;
  }
  return std::nullopt;
}

}  // namespace qel::test

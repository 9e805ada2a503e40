#pragma once
// A fake Windows with a state for the file primitives' tests.
#include <functional>

#include "fakes/fake_windows.h"
#include "install/files/file_errors.h"

namespace qel::test {

class FilesBench : public fake::Bench {
 public:
  FilesBench() { state.LogOpen = true; }  // log lines stay in LogBuffer

  // The code a step fails with; 0 when it succeeds.
  static int32_t ErrorOf(const std::function<void()>& step, ustring* description = nullptr) {
    try {
      step();
    } catch (const FileError& e) {
      if (description) *description = e.description;
      return e.code;
    }
    return 0;
  }

  void AddBytes(const ustring& path, size_t size) { windows.files[path] = std::vector<uint8_t>(size, 'x'); }
  bool Logged(const std::string& text) const { return ToUtf8(state.LogBuffer).find(text) != std::string::npos; }
};

}  // namespace qel::test

#pragma once
// <windows.h> for the platform implementation, minus the A/W macros whose
// names are also method names of the platform interfaces (GetCommandLine,
// MessageBox, ...): with the macros active, those methods would be renamed
// in one translation unit and not in another. Include this before
// platform/platform.h and call the ...W functions by their full names.
#include <windows.h>

#undef GetCommandLine
#undef GetEnvironmentVariable
#undef MessageBox
#undef DeleteFile
#undef CopyFile
#undef CreateHardLink
#undef CreateFolder

namespace qel::win32 {

// Owns a kernel handle; both null and INVALID_HANDLE_VALUE mean "none".
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = other.Release();
    }
    return *this;
  }

  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  HANDLE* out() {
    Reset();
    return &h_;
  }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void Reset(HANDLE h = nullptr) {
    // Closing must not clobber the error code a failed call just left.
    if (*this) {
      DWORD error = GetLastError();
      CloseHandle(h_);
      SetLastError(error);
    }
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace qel::win32

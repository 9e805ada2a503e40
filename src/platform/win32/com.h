#pragma once
// COM helpers for the Win32 code: an interface pointer released with its
// holder, and COM initialised for a scope, balanced whatever the thread
// already had.
#include "platform/win32/windows_api.h"

#include <objbase.h>

namespace qel::win32 {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {}
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** out() { return &p_; }
  void** void_out() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

struct ComScope {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComScope() = default;
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

}  // namespace qel::win32

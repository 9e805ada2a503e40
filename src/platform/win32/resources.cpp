// Resources of the running program (the definition, the companions, ...).
#include "platform/win32/windows_api.h"

#include <cstring>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

std::optional<std::vector<uint8_t>> LoadFromOwnModule(const wchar_t* type, int id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!info) return std::nullopt;
  DWORD size = SizeofResource(module, info);
  HGLOBAL loaded = LoadResource(module, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  if (size) std::memcpy(bytes.data(), data, size);
  return bytes;
}

class Win32Resources final : public Resources {
 public:
  std::optional<std::vector<uint8_t>> LoadOwnResource(int type, int id) override {
    return LoadFromOwnModule(MAKEINTRESOURCEW(type), id);
  }
  std::optional<std::vector<uint8_t>> LoadOwnResource(const ustring& typeName, int id) override {
    return LoadFromOwnModule(W(typeName), id);
  }
};

}  // namespace

std::unique_ptr<Resources> CreateResources() { return std::make_unique<Win32Resources>(); }

}  // namespace qel::win32

// Resources of the running program (the definition, the companions, ...).
#include "platform/win32/windows_api.h"

#include <cstring>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

std::optional<std::vector<uint8_t>> LoadFromModule(HMODULE module, const wchar_t* type, int id) {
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

std::optional<std::vector<uint8_t>> LoadFromOwnModule(const wchar_t* type, int id) {
  return LoadFromModule(GetModuleHandleW(nullptr), type, id);
}

// Another program mapped as data only: nothing of it runs, none of its
// imports is loaded (an elevated Setup must not load DLLs from the folder of
// a program it merely inspects).
HMODULE LoadAsData(const ustring& path) {
  HMODULE module = LoadLibraryExW(W(path), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  // Windows before Vista knows only the plain data-file flag.
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
    module = LoadLibraryExW(W(path), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return module;
}

class Win32Resources final : public Resources {
 public:
  std::optional<std::vector<uint8_t>> LoadOwnResource(int type, int id) override {
    return LoadFromOwnModule(MAKEINTRESOURCEW(type), id);
  }
  std::optional<std::vector<uint8_t>> LoadOwnResource(const ustring& typeName, int id) override {
    return LoadFromOwnModule(W(typeName), id);
  }
  std::optional<std::vector<uint8_t>> LoadFileResource(const ustring& path, int type, int id) override {
    HMODULE module = LoadAsData(path);
    if (!module) return std::nullopt;
    auto bytes = LoadFromModule(module, MAKEINTRESOURCEW(type), id);
    FreeLibrary(module);
    return bytes;
  }
};

}  // namespace

std::unique_ptr<Resources> CreateResources() { return std::make_unique<Win32Resources>(); }

}  // namespace qel::win32

#pragma once
// The registry lines of an uninstall definition file: the keys and values
// the uninstaller takes away ("DELETEKEY:root\key", "DELETEVALUE:root\key
// <VALUE>name"), each optionally led by "[64BIT]" or "[32BIT]" for the
// registry view it concerns.
#include <optional>

#include "core/setup_context.h"

namespace qel {

struct RegistryUndo {
  enum class Kind { DeleteKey, DeleteValue, Other } kind = Kind::Other;
  std::optional<RegistryView> view;  // nullopt: the installation's default view
  RootKey root = RootKey::LocalMachine;
  ustring key, valueName;
  bool valid = false;  // a known root and a key
};

RegistryUndo ParseRegistryUndo(const ustring& line);

// Carries the line out in its view (or `defaultView`). True when the key or
// value is gone now (also when it was not there).
bool CarryOutRegistryUndo(SetupContext& ctx, const RegistryUndo& undo, RegistryView defaultView);

}  // namespace qel

#include "core/registry_view.h"

namespace qel {

namespace {
constexpr uint32_t kAllKeyRights = 0x3F;
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kWow64Key64 = 0x100;
}  // namespace

void UseRegistryView32(SetupState& state) {
  state.RegistryWriteAccess = kAllKeyRights;
  state.RegistryReadAccess = kKeyRead;
  state.RegistryBitness = 32;
}

void UseRegistryView64(SetupState& state) {
  state.RegistryWriteAccess = kAllKeyRights | kWow64Key64;
  state.RegistryReadAccess = kKeyRead | kWow64Key64;
  state.RegistryBitness = 64;
}

void UseInstallRegistryView(SetupState& state) {
  if (state.InstallAs64Bit && state.Is64BitOs)
    UseRegistryView64(state);
  else
    UseRegistryView32(state);
}

void UseStatementRegistryView(SetupState& state) {
  if (state.InstallAs64Bit && state.Is64BitOs && state.ProcessRegistryAs64Bit)
    UseRegistryView64(state);
  else
    UseRegistryView32(state);
}

void UpdateScopeRootKey(SetupState& state) {
  if (state.InstallScope == kScopeAllUsers) state.ScopeRootKey = RootKey::LocalMachine;
  if (state.InstallScope == kScopeCurrentUser) state.ScopeRootKey = RootKey::CurrentUser;
}

RegistryView CurrentRegistryView(const SetupState& state) {
  return state.RegistryBitness == 64 ? RegistryView::Bits64 : RegistryView::Bits32;
}

}  // namespace qel

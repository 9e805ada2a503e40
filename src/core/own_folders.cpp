#include "core/own_folders.h"

#include <random>

namespace qel {

namespace {

// A handful of attempts: a clash of 64 random bits means someone is trying.
constexpr int kNameAttempts = 8;

ustring RandomHex(std::random_device& random) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  uint64_t bits = (uint64_t(random()) << 32) ^ random();
  ustring text;
  for (int i = 0; i < 16; ++i, bits >>= 4) text.push_back(kDigits[bits & 0xF]);
  return text;
}

}  // namespace

ustring RandomHexName() {
  std::random_device random;
  return RandomHex(random);
}

std::optional<ustring> CreateOwnFolderIn(SetupContext& ctx, const ustring& parent, const ustring& prefix) {
  if (parent.empty()) return std::nullopt;
  bool ownersOnly = ctx.os.accounts.ProcessTokenIsAdministrator();
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    ustring candidate = RemoveTrailingBackslash(parent) + u"\\" + prefix + RandomHex(random);
    if (ctx.os.files.CreateOwnFolder(candidate, ownersOnly)) return candidate;
  }
  return std::nullopt;
}

std::optional<ustring> OwnTempFolder(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (!s.CleanupFolderAtExit.empty()) return s.CleanupFolderAtExit;
  if (s.OwnTempFolderFailed) return std::nullopt;
  std::optional<ustring> made = CreateOwnFolderIn(ctx, s.TempFolder, u"QELTF1-");
  if (!made) {
    s.OwnTempFolderFailed = true;
    return std::nullopt;
  }
  s.CleanupFolderAtExit = *made;
  // Made while the run changes the computer: should it die, the next run
  // takes the folder away with the rest.
  if (!s.Journal.Empty()) s.Journal.Record({ChangeKind::OwnFolder, *made});
  return made;
}

}  // namespace qel

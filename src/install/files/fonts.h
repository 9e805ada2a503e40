#pragma once
// Installing a font that the file installation has copied into the fonts
// folder: the font goes into the system font table at once (and every
// window hears of it), and its entry under the Fonts key keeps it there
// after a restart.
#include <vector>

#include "core/setup_context.h"

namespace qel {

inline constexpr char16_t kFontsKey[] = u"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\Fonts";

inline constexpr int kFontNotInstalled = 0;
inline constexpr int kFontAlreadyInstalled = -2;

// One value written under the Fonts key, with the uninstall registry
// statement that removes it again.
struct FontRegistryEntry {
  RegistryView view = RegistryView::Bits32;
  ustring uninstallStatement;
};

struct FontInstallOutcome {
  // Fonts added to the font table (above 0); kFontAlreadyInstalled when the
  // table held the file already (nothing done); kFontNotInstalled when the
  // font could not be added or its 32-bit view entry not written.
  int result = kFontNotInstalled;
  // The value name under the Fonts key: the font's description, or the
  // file name up to its first "."; a TrueType file's ends in " (TrueType)".
  ustring faceName;
  // The entries written and read back, in order (the 64-bit view's first on
  // 64-bit Windows). Also kept when the result is 0: whatever was written
  // must be taken away by the uninstaller.
  std::vector<FontRegistryEntry> entries;
  // Windows were told of the new font (only when a font was added).
  bool fontChangeBroadcast = false;
};

// Adds the font at `fontPath` (its name in the fonts folder is
// `fontFileName`) to the font table and registers it under the Fonts key of
// each registry view Windows has. Logs a warning when the entry cannot be
// written.
FontInstallOutcome InstallFont(SetupContext& ctx, const ustring& fontPath, const ustring& fontFileName);

}  // namespace qel

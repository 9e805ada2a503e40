#pragma once
// The folders of this computer that the definition's path keywords name:
// Windows, system, temp, fonts, application data and Program Files.
#include "core/setup_context.h"

namespace qel {

// Shell folder numbers (CSIDL) the engine names itself.
enum : int {
  kCsidlDesktop = 0x00,
  kCsidlPrograms = 0x02,
  kCsidlPersonal = 0x05,
  kCsidlFavorites = 0x06,
  kCsidlStartup = 0x07,
  kCsidlStartMenu = 0x0B,
  kCsidlFonts = 0x14,
  kCsidlTemplates = 0x15,
  kCsidlCommonStartMenu = 0x16,
  kCsidlCommonPrograms = 0x17,
  kCsidlCommonStartup = 0x18,
  kCsidlCommonDesktop = 0x19,
  kCsidlAppData = 0x1A,
  kCsidlLocalAppData = 0x1C,
  kCsidlCommonFavorites = 0x1F,
  kCsidlCommonAppData = 0x23,
  kCsidlWindows = 0x24,
  kCsidlSystem = 0x25,
  kCsidlProgramFiles = 0x26,
  kCsidlMyPictures = 0x27,
  kCsidlSystemX86 = 0x29,
  kCsidlProgramFilesX86 = 0x2A,
  kCsidlProgramFilesCommon = 0x2B,
  kCsidlProgramFilesCommonX86 = 0x2C,
  kCsidlCommonTemplates = 0x2D,
  kCsidlCommonDocuments = 0x2E,
};

// Temp (and the designated temp), Windows, system, fonts and application-data
// folders, and the 32-bit system folder on 64-bit Windows. Never fails: a
// folder Windows does not give gets its fallback.
void ResolveSystemFolders(SetupContext& ctx);

// Program Files and Common Files as a product of the definition's bitness
// sees them (the 64-bit ones for INSTALLAS64BIT on 64-bit Windows).
void ResolveProgramFilesFolders(SetupContext& ctx);

// The shell's path for a CSIDL number; empty when the shell has none.
ustring SpecialFolder(SetupContext& ctx, int csidl);

}  // namespace qel

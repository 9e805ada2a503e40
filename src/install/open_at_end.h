#pragma once
// Opening the product's program and readme when the installation is done:
// not with Setup's own administrator rights when the program does not need
// them, and not at all when a launching program asked to open it itself.
#include "ui/ui_context.h"

namespace qel {

// How the program or readme is opened at the end.
enum OpenAtEndMode : int {
  kOpenDirect = 0,              // RunProgram through the shell
  kOpenByBootstrapper = 1,      // "/BS": handed back in QELBSreturn.dat
  kOpenByUpdaterLauncher = 2,   // "/IBS": handed back in QELIUBSreturn.dat
  kOpenAtMediumIntegrity = 3,   // elevated administrator with UAC on
  kOpenAsLoggedOnUser = 4,      // administrator installing for a standard user
};

// "asInvoker", "highestAvailable" or "requireAdministrator" as the program's
// manifest asks (an external "<program>.manifest" first, then the embedded
// one); empty when neither says.
ustring ReadRequestedExecutionLevel(SetupContext& ctx, const ustring& programPath);

// Reads the level of OPENPROGRAM:'s program into RequestedExecutionLevel; a
// program that wants administrator rights sets RequiresElevatedAdmin.
void CheckOpenProgramElevation(SetupContext& ctx);

// Decides the mode (may clear RequiresElevatedAdmin, and reports a setting
// that contradicts treating an administrator as a standard user).
int GetOpenAtEndMode(UiContext& ctx);

// Opens the command (OpenProgram or OpenReadme) as the mode says.
void OpenAtEnd(UiContext& ctx, const ustring& command);

// A ".txt" readme opens in the Windows folder's notepad; then OpenAtEnd.
void OpenReadmeAtEnd(UiContext& ctx);

}  // namespace qel

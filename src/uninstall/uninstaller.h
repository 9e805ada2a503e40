#pragma once
// The product's uninstaller: carries out an uninstall definition file
// (QELun.dat) that Setup wrote. It removes what the installation made and
// nothing else: files the user added, kept files and other products' files
// stay, and so do the folders holding them. Every step is logged with its
// reason; a step that fails is logged and the rest goes on.
#include <functional>

#include "core/setup_context.h"
#include "uninstall/uninstall_definition.h"

namespace qel {

inline constexpr int kUninstallDone = 0;
inline constexpr int kUninstallDeclined = 1;
inline constexpr int kUninstallFailed = 2;

inline constexpr char16_t kUninstallMutex[] = u"QELUNINSTALL";

struct UninstallOptions {
  ustring definitionPath;
  bool automatic = false;     // "/AUTO": no questions, no result message
  bool noMessages = false;    // "/NS": no result message
  bool skipRegistry = false;  // "/NR": the REGISTRY lines stay as they are
  int fileNumber = -1;        // "/Z:n", the number of the definition file
  bool elevated = false;      // "/ELEVATED": started again through the elevation prompt
  // "/GETSETACL" [folder]: only place the ACL tool there (in the temp folder
  // when none is named).
  bool placeAclTool = false;
  ustring aclToolFolder;
  // ["/WTS1" | "/WTS2"] "/PROCREG:<in-use folder>": as QELExtraProc.exe after
  // a restart, count and register the files that were in use (the logon
  // task that started it: 1 the administrator's, 2 SYSTEM's, 0 none).
  bool processRegistration = false;
  ustring inUseFolder;
  int logonTask = 0;
};

// The arguments after the program's own path: the definition path (quoted,
// or up to the first switch), then the switches in any case.
UninstallOptions ParseUninstallArguments(const ustring& arguments);

// The whole command line with the program's own path first.
UninstallOptions ParseUninstallCommandLine(const ustring& commandLine);

// Asks the user a yes/no question; true for yes.
using ConfirmFunction = std::function<bool(const ustring& question, const ustring& caption)>;

// Runs the uninstall and returns its exit code: kUninstallDone when
// everything recorded was undone (the definition file is then gone),
// kUninstallFailed when something could not be (the file stays, so the
// uninstall can be run again) or when the file is refused (incomplete, or
// changed since Setup wrote it: nothing is removed), kUninstallDeclined
// when the user said no. An installation for all users is removed with
// administrator rights (asked for through the elevation prompt when
// missing); one user's installation never with more rights than that user has.
int RunUninstall(SetupContext& ctx, const UninstallOptions& options, const ConfirmFunction& confirm);

// Writes the ACL tool the uninstaller carries into the folder as a new
// file; 0 when it is there, kUninstallFailed otherwise.
int PlaceAclTool(SetupContext& ctx, const UninstallOptions& options);

}  // namespace qel

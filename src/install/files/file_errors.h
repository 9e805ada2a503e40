#pragma once
// The error codes of the file primitives. A primitive that fails throws a
// FileError; callers test its code and write it to the install log.
#include <cstdint>
#include <exception>
#include <string>

#include "common/text.h"

namespace qel {

constexpr int32_t kErrFileNotFound = 53;
constexpr int32_t kErrPermissionDenied = 70;
constexpr int32_t kErrFileAlreadyExists = 58;
constexpr int32_t kErrPathFileAccess = 75;  // a read, write or seek failed or fell short
constexpr int32_t kErrDeviceIO = 57;        // the first bytes of an input file could not be read
constexpr int32_t kErrPrimitiveFailure = static_cast<int32_t>(0x80040201u);

class FileError : public std::exception {
 public:
  explicit FileError(int32_t code, ustring source = {}, ustring description = {});
  const char* what() const noexcept override { return message_.c_str(); }

  int32_t code;
  // Set for kErrPrimitiveFailure: the operation and "<operation> error <n>".
  ustring source, description;
  // The Windows error behind it (0 when none is known), for its text.
  uint32_t windowsError = 0;

 private:
  std::string message_;
};

// Which group of Windows errors an operation maps.
enum class ErrorGroups {
  Standard,        // not found, access denied, already exists
  Folder,          // the same, and 267 (not a folder) as not found
  Deletion,        // not found and access denied only
  Move,            // Standard, and 32 and 74 as access denied
  ShellMove,       // Move, and the shell's 116 and 120 as access denied
};

// What a code means, for messages: "File not found" for 53; empty for the
// general code (its description says more).
ustring FileErrorMeaning(int32_t code);

// 53, 70 or 58 for a Windows error of the table; 0 for any other.
int32_t MapWindowsError(uint32_t windowsError, ErrorGroups groups = ErrorGroups::Standard);

// Throws the mapped code, or kErrPrimitiveFailure with `source` and the
// description `prefix` followed by the Windows error number.
[[noreturn]] void ThrowWindowsError(uint32_t windowsError, const ustring& source, const ustring& prefix,
                                    ErrorGroups groups = ErrorGroups::Standard);

}  // namespace qel

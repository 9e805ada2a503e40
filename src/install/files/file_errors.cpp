/*
 * Turns Windows error numbers into the file primitives' FileError codes and gives their texts.
 * MapWindowsError checks a fixed table, widened by the operation's ErrorGroups. ThrowWindowsError
 * throws the mapped code, or, when there is none, the general failure code with a description
 * ending in the number; either way the Windows number is kept for its system text.
 */
#include "install/files/file_errors.h"

#include <algorithm>
#include <initializer_list>

namespace qel {

namespace {

bool OneOf(uint32_t error, std::initializer_list<uint32_t> codes) {
  return std::find(codes.begin(), codes.end(), error) != codes.end();
}

std::string Message(int32_t code, const ustring& description) {
  std::string text = "file error " + std::to_string(code);
  if (!description.empty()) text += ": " + ToUtf8(description);
  return text;
}

}  // namespace

// The message reads this->description because the parameter has been moved from; message_ is
// declared last, so that member is already set.
FileError::FileError(int32_t code, ustring source, ustring description)
    : code(code), source(std::move(source)), description(std::move(description)),
      message_(Message(code, this->description)) {}

ustring FileErrorMeaning(int32_t code) {
  switch (code) {
    case kErrFileNotFound: return u"File not found";
    case kErrPermissionDenied: return u"Permission denied";
    case kErrFileAlreadyExists: return u"File already exists";
    case kErrPathFileAccess: return u"Path/File access error";
    case kErrDeviceIO: return u"Device I/O error";
    default: return {};
  }
}

// For example, 32 gives kErrPermissionDenied for Move or ShellMove but 0 for Standard, and 183
// gives 0 for Deletion.
int32_t MapWindowsError(uint32_t error, ErrorGroups groups) {
  if (OneOf(error, {2, 3, 20, 53, 110, 123})) return kErrFileNotFound;
  if (error == 267 && groups == ErrorGroups::Folder) return kErrFileNotFound;
  if (OneOf(error, {5, 12, 19, 29, 65})) return kErrPermissionDenied;
  bool move = groups == ErrorGroups::Move || groups == ErrorGroups::ShellMove;
  if (move && OneOf(error, {32, 74})) return kErrPermissionDenied;
  if (groups == ErrorGroups::ShellMove && OneOf(error, {116, 120})) return kErrPermissionDenied;
  if (error == 183 && groups != ErrorGroups::Deletion) return kErrFileAlreadyExists;
  return 0;
}

// A mapped error has no source or description, so its what() is only "file error 70", for example.
void ThrowWindowsError(uint32_t error, const ustring& source, const ustring& prefix, ErrorGroups groups) {
  FileError thrown = MapWindowsError(error, groups) ? FileError(MapWindowsError(error, groups))
                                                   : FileError(kErrPrimitiveFailure, source, prefix + ToText(error));
  thrown.windowsError = error;
  throw thrown;
}

}  // namespace qel

/*
 * Copies a file in up to three tries: a move, when the request allows one; then the system copy
 * call; then a chunked read-and-write copy. BestFileCopy also clears or sets the target's
 * attributes and logs each outcome. With verify, it adds the target's size to the installed total
 * and throws when the source and target sizes differ.
 */
#include "install/files/file_copy.h"

#include <charconv>

#include "core/log_writer.h"
#include "install/files/file_errors.h"
#include "install/files/file_move.h"
#include "install/files/long_path.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

constexpr uint32_t kCopyChunk = 1u << 20;

// A number as a plain decimal text: 30, 1.5.
ustring PlainNumber(double value) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return FromAscii(std::string_view(text, size_t(end - text)));
}

bool TryMove(SetupContext& ctx, const CopyRequest& r) {
  try {
    // Any FileError from the rename counts as no move, so the copy paths still run.
    return NameU(ctx, r.source, r.target, false).moved;
  } catch (const FileError&) {
    return false;
  }
}

// The handle is closed when the object goes out of scope, so every early return in PlainCopy
// releases both files.
class OpenedFile {
 public:
  OpenedFile(FileSystem& files, const ustring& path, bool write)
      : files_(files), handle_(files.OpenFile(path, write, write ? FileCreation::CreateAlways : FileCreation::OpenExisting)) {}
  ~OpenedFile() {
    if (handle_) files_.Close(handle_);
  }
  FileHandle get() const { return handle_; }

 private:
  FileSystem& files_;
  FileHandle handle_;
};

}  // namespace

bool PlainCopy(SetupContext& ctx, const ustring& source, const ustring& target) {
  FileSystem& files = ctx.os.files;
  OpenedFile in(files, AddLongPathPrefix(ctx.state, source, false, kLongPathFiles), false);
  if (!in.get()) return false;
  OpenedFile out(files, AddLongPathPrefix(ctx.state, target, true, kLongPathFiles), true);
  if (!out.get()) return false;
  std::vector<uint8_t> buffer(kCopyChunk);
  for (;;) {
    uint32_t got = 0, written = 0;
    if (!files.ReadFrom(in.get(), buffer.data(), kCopyChunk, got)) return false;
    if (got == 0) return true;
    // A short or failed write stops the copy and may leave a partial target behind.
    if (!files.WriteTo(out.get(), buffer.data(), got, written) || written != got) return false;
  }
}

bool BestFileCopy(SetupContext& ctx, CopyRequest& r) {
  SetupState& s = ctx.state;
  // -1 means the size was not read; it is read only when verify or a size-based move needs it.
  int64_t sourceSize = (r.verify || r.moveThreshold > 0) ? FileLenU(ctx, r.source) : -1;

  bool moved = false;
  // A threshold of 1 always tries a move, and a larger one tries it only for a bigger source:
  // 10485760 moves a 20 MB file and logs "File is > 10MB".
  if (r.moveThreshold == 1) {
    moved = TryMove(ctx, r);
  } else if (r.moveThreshold > 1 && sourceSize > r.moveThreshold) {
    moved = TryMove(ctx, r);
    WriteLogLine(ctx, u" - File is > " + PlainNumber(double(r.moveThreshold) / 1024 / 1024) +
                          (moved ? u"MB; Move performed instead and it succeeded."
                                 : u"MB; Move attempt performed instead but it failed, so trying copy."));
  }

  bool copiedByWindows = moved;
  if (!moved)
    copiedByWindows = ctx.os.files.CopyFile(AddLongPathPrefix(s, r.source, false, kLongPathFiles),
                                            AddLongPathPrefix(s, r.target, true, kLongPathFiles));
  bool copied = copiedByWindows;
  if (!copiedByWindows) {
    WriteLogLine(ctx, u" - Warning: File failed to be copied with API.");
    bool plain = PlainCopy(ctx, r.source, r.target);
    // A missing target turns the size check off, so the failure shows only in the false result.
    if (!FileExistsU(ctx, r.target)) {
      r.verify = false;  // nothing to compare
    } else if (plain) {
      copied = true;
    } else {
      // Whatever is there (an older file, or part of this one) is not the source.
      WriteLogLine(ctx, u" - Warning: File possibly was failed to be copied.");
    }
  }

  // Files from read-only media would keep their read-only bit.
  if (copiedByWindows && r.clearAttributes) SetAttrU(ctx, r.target, 0);
  // A negative attributes value leaves the target's attributes as they are.
  if (copied && r.attributes >= 0) {
    SetAttrU(ctx, r.target, uint32_t(r.attributes));
    WriteLogLine(ctx, u" - File attributes set on " + r.target + u" is " + ToText(r.attributes));
  }

  if (r.verify && sourceSize != -1) {
    int64_t targetSize = FileLenU(ctx, r.target);
    if (targetSize != -1) s.InstalledKilobytes += double(targetSize) / 1024;
    // Sizes are compared even when copied is false but a target exists, so a partly written file
    // throws here.
    if (targetSize != sourceSize)
      throw FileError(kErrPrimitiveFailure, u"BestFileCopy function",
                      u"FileCopy source and target bytes do not match or could not be verified to match.");
  }
  return copied;
}

}  // namespace qel

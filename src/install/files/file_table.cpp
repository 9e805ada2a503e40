/*
 * Keeps a table of numbered file slots, each holding an OS handle, a size, a code page and a write
 * flag; number 0 is never used, and a slot is free while its handle is empty. The open functions
 * take a free slot, open the file through ctx.os.files with a long-path prefix and fill the slot;
 * where a later step can throw, OpenGuard closes the handle and empties the slot again. Reads and
 * writes need an open slot and go through ReadSome and WriteAll, which split transfers into calls
 * of at most 16 MiB. Line reading finds CR and LF in the raw bytes, as single bytes or as UTF-16
 * units, before decoding with the slot's code page, while PrintU encodes first and writes once.
 */
#include "install/files/file_table.h"

#include <algorithm>

#include "install/files/file_errors.h"
#include "install/files/long_path.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

// 16,777,216 bytes, which keeps each request within the uint32_t count the OS calls take.
constexpr uint32_t kIoChunk = 1u << 24;              // per ReadFile/WriteFile call
constexpr size_t kLineChunk = 1000;                  // line reading reads this much at a time
constexpr uint64_t kDetectionLimit = 100000000;      // bytes the content heuristic reads at most
// Size of DetectTextEncoding's read buffer; the buffer is smaller when less is to be read.
constexpr uint64_t kSniffChunk = 1u << 20;
// GetBytesU refuses larger requests before it allocates the buffer.
constexpr uint64_t kGetBytesLimit = 1000000000;

// Valid numbers run from 1 to size - 1, which lets FreeFileU use 0 for "none free".
bool IsSlotNumber(const SetupState& s, int slot) { return slot >= 1 && size_t(slot) < s.FileTable.size(); }

FileSlot& OpenSlot(SetupState& s, int slot) {
  if (!IsSlotNumber(s, slot) || !s.FileTable[slot].handle) throw FileError(kErrPathFileAccess);
  return s.FileTable[slot];
}

FileSlot& FreeSlot(SetupState& s, int slot) {
  if (!IsSlotNumber(s, slot) || s.FileTable[slot].handle) throw FileError(kErrPathFileAccess);
  return s.FileTable[slot];
}

// Gives the slot back when an open fails after the file was opened.
class OpenGuard {
 public:
  OpenGuard(SetupContext& ctx, FileSlot& slot) : ctx_(ctx), slot_(slot) {}
  // Runs on both return and exception: an open that stored a handle but did not reach Done has its
  // file closed and the slot reset, so the number can be taken again.
  ~OpenGuard() {
    if (!done_ && slot_.handle) {
      ctx_.os.files.Close(slot_.handle);
      slot_ = FileSlot{};
    }
  }
  void Done() { done_ = true; }

 private:
  SetupContext& ctx_;
  FileSlot& slot_;
  bool done_ = false;
};

// Returns the bytes actually read, which is fewer than `count` only when the file ends first.
size_t ReadSome(SetupContext& ctx, FileHandle file, uint8_t* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    uint32_t want = uint32_t(std::min<size_t>(count - total, kIoChunk)), got = 0;
    if (!ctx.os.files.ReadFrom(file, buffer + total, want, got)) throw FileError(kErrPathFileAccess);
    // A read of zero bytes is the end of the file; without this break the loop would never end.
    if (got == 0) break;
    total += got;
  }
  return total;
}

void ReadExactly(SetupContext& ctx, FileHandle file, uint8_t* buffer, size_t count) {
  if (ReadSome(ctx, file, buffer, count) != count) throw FileError(kErrPathFileAccess);
}

// `written` is updated after every call, including a short one, so a caller still learns how much
// reached the file when the write then throws.
void WriteAll(SetupContext& ctx, FileHandle file, const uint8_t* bytes, size_t count, uint64_t* written = nullptr) {
  size_t total = 0;
  while (total < count) {
    uint32_t want = uint32_t(std::min<size_t>(count - total, kIoChunk)), done = 0;
    bool ok = ctx.os.files.WriteTo(file, bytes + total, want, done);
    total += done;
    if (written) *written = total;
    if (!ok || done != want) throw FileError(kErrPathFileAccess);
  }
}

// Returns the new absolute position; a distance of 0 from Current asks for the position without
// moving.
int64_t SeekTo(SetupContext& ctx, FileHandle file, int64_t distance, SeekOrigin origin) {
  auto position = ctx.os.files.Seek(file, distance, origin);
  if (!position) throw FileError(kErrPathFileAccess);
  return *position;
}

// Asks the OS for the current length, not the size stored in the slot when it was opened.
int64_t LiveSize(SetupContext& ctx, const FileSlot& slot) {
  auto size = ctx.os.files.SizeOf(slot.handle);
  if (!size) throw FileError(kErrPathFileAccess);
  return int64_t(*size);
}

// The code pages for which OpenForInput looks for a byte-order mark: -1 (detect) and the UTF-16,
// UTF-32 and UTF-8 pages.
bool ProbesForMark(int codePage) {
  switch (codePage) {
    case -1: case 1200: case 1201: case 12000: case 12001: case 65001: return true;
    default: return false;
  }
}

// Where the text starts after a byte-order mark, by the slot's code page.
int64_t TextStartAfterMark(int slotCodePage, int64_t bytesRead) {
  // UTF-16 marks take 2 bytes and UTF-8's takes 3; other pages skip everything read. Example: a
  // UTF-8 file starting EF BB BF, with 4 bytes read, resumes at 3.
  switch (slotCodePage) {
    case 1200: case 1201: return 2;
    case 65001: return 3;
    default: return bytesRead;
  }
}

void OpenForWriting(SetupContext& ctx, const ustring& path, int slotNumber, int codePage, bool writeBom,
                    const ustring& operation) {
  SetupState& s = ctx.state;
  FileSlot& slot = FreeSlot(s, slotNumber);
  ustring target = AddLongPathPrefix(s, path, true, kLongPathFiles);
  // Its result is ignored, so an absent file does not stop the open; OpenFile decides.
  ctx.os.files.DeleteFile(target);  // whatever is there is replaced
  FileHandle file = ctx.os.files.OpenFile(target, true, FileCreation::CreateAlways);
  if (!file) ThrowWindowsError(ctx.os.system.LastError(), operation, operation + u" error ");
  // The slot is filled before WriteBOM runs because WriteBOM finds the file by slot number through
  // OpenSlot.
  slot = FileSlot{file, 0, codePage, true};
  OpenGuard guard(ctx, slot);
  if (writeBom) WriteBOM(ctx, slotNumber, codePage);
  guard.Done();
}

struct LineEnd {
  size_t at = 0;      // index of the terminator in the scanned bytes
  size_t length = 0;  // 0: none found
};

// Looks for the line's end in `bytes` from `from`; `atEnd` when no bytes
// follow them in the file. Returns false when more bytes must be read first.
bool FindLineEnd(const Bytes& bytes, size_t& from, int64_t start, int codePage, bool crOnly, bool atEnd,
                 LineEnd& end) {
  // UTF-16 pages (1200 LE, 1201 BE) are scanned in two-byte units; every other page byte by byte,
  // with CR as 0x0D and LF as 0x0A.
  bool wide = codePage == 1200 || codePage == 1201;
  if (!wide) {
    for (size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] == 0x0D) {
        // A CR must see the next byte to tell CR LF from a lone CR. When it is the buffer's last
        // byte and the file goes on, `from` stays on it and the caller reads more; the next pass
        // finds "\r\n" with length 2.
        if (i + 1 < bytes.size()) {
          end = {i, size_t(bytes[i + 1] == 0x0A ? 2 : 1)};
        } else if (atEnd) {
          end = {i, 1};
        } else {
          from = i;
          return false;
        }
        return true;
      }
      if (bytes[i] == 0x0A && !crOnly) {
        end = {i, 1};
        return true;
      }
    }
    // Nothing found: the next pass resumes after these bytes. At the end of the file the line ends
    // with length 0, which means no terminator.
    from = bytes.size();
    return atEnd;
  }
  bool bigEndian = codePage == 1201;
  // Little endian stores the code byte and then 0 (CR is 0D 00); big endian stores 0 and then the
  // code byte.
  auto unitIs = [&](size_t i, uint8_t c) {
    return bigEndian ? (bytes[i] == 0 && bytes[i + 1] == c) : (bytes[i] == c && bytes[i + 1] == 0);
  };
  // Units sit at even file offsets.
  size_t i = from;
  // `start` is the file offset of bytes[0], so an odd offset is stepped over to keep units
  // aligned.
  if ((start + int64_t(i)) % 2 != 0) ++i;
  // `i + 1 < size` admits only complete units; a trailing odd byte waits for the next read.
  for (; i + 1 < bytes.size(); i += 2) {
    if (unitIs(i, 0x0D)) {
      if (i + 3 < bytes.size()) {
        // CR LF is 4 bytes here and a lone CR 2.
        end = {i, size_t(unitIs(i + 2, 0x0A) ? 4 : 2)};
      } else if (atEnd) {
        end = {i, 2};
      } else {
        from = i;
        return false;
      }
      return true;
    }
    if (unitIs(i, 0x0A) && !crOnly) {
      end = {i, 2};
      return true;
    }
  }
  from = i;
  return atEnd;
}

}  // namespace

// The lowest free number, searched from 1.
int FreeFileU(const SetupState& s) {
  for (size_t slot = 1; slot < s.FileTable.size(); ++slot)
    if (!s.FileTable[slot].handle) return int(slot);
  return 0;
}

void OpenForInput(SetupContext& ctx, const ustring& path, int slotNumber, int& detectedCodePage,
                  int requestedCodePage, bool& hasBom) {
  SetupState& s = ctx.state;
  FileSlot& slot = FreeSlot(s, slotNumber);
  if (!FileExistsU(ctx, path)) throw FileError(kErrFileNotFound);
  int64_t size = FileLenU(ctx, path);
  if (size < 0) throw FileError(kErrFileNotFound);
  FileHandle file =
      ctx.os.files.OpenFile(AddLongPathPrefix(s, path, false, kLongPathFiles), false, FileCreation::OpenExisting);
  if (!file) ThrowWindowsError(ctx.os.system.LastError(), u"OpenForInput", u"OpenForInput error ");
  // Filled before the mark probe because DetectTextEncoding opens the slot by number.
  slot = FileSlot{file, size, requestedCodePage, false};
  OpenGuard guard(ctx, slot);
  hasBom = false;
  detectedCodePage = requestedCodePage;
  if (ProbesForMark(requestedCodePage)) {
    uint8_t head[4] = {};
    // Four bytes cover the longest mark; a shorter file reads just its length, e.g. 2 bytes for a
    // 2-byte file.
    size_t want = size_t(std::min<int64_t>(size, 4)), got = 0;
    try {
      got = ReadSome(ctx, file, head, want);
    } catch (const FileError&) {
      throw FileError(kErrDeviceIO);
    }
    // Getting fewer bytes than the length measured before opening counts as a device I/O error as
    // well.
    if (got != want) throw FileError(kErrDeviceIO);
    auto [markCodePage, markLength] = ClassifyByteOrderMark(head, got);
    if (markCodePage != -1) {
      detectedCodePage = markCodePage;
      // With -1 the slot takes the mark's page; otherwise the requested page is used for reading,
      // while detectedCodePage still reports the mark's.
      slot.codePage = requestedCodePage == -1 ? markCodePage : requestedCodePage;
      hasBom = true;
      SeekTo(ctx, file, TextStartAfterMark(slot.codePage, int64_t(got)), SeekOrigin::Begin);
    } else {
      // DetectTextEncoding returns an encoding index (0 to 5) and reads from the start, which is
      // why the position goes back to 0.
      detectedCodePage = CodePageOfEncoding(DetectTextEncoding(ctx, slotNumber));
      slot.codePage = requestedCodePage == -1 ? detectedCodePage : requestedCodePage;
      SeekTo(ctx, file, 0, SeekOrigin::Begin);
    }
  }
  guard.Done();
}

void OpenForOutput(SetupContext& ctx, const ustring& path, int slot, int codePage, bool writeBom) {
  OpenForWriting(ctx, path, slot, codePage == -1 ? ctx.state.DefaultTextCodePage : codePage, writeBom,
                 u"OpenForOutput");
}

void OpenForAppend(SetupContext& ctx, const ustring& path, int slotNumber, int codePage, bool writeBom) {
  SetupState& s = ctx.state;
  // Only checks that the number is valid and free before any work; the reference is discarded.
  FreeSlot(s, slotNumber);
  if (codePage == -1) codePage = s.DefaultTextCodePage;
  int64_t size = FileLenU(ctx, path);
  // Text goes on in the encoding the file already has; an empty file has none.
  if (size > 0) {
    // The file is opened once for input with -1 to learn its code page, which replaces the
    // caller's. Any FileError keeps the caller's page, and the failed open has already given the
    // slot back.
    try {
      int detected = 0;
      bool mark = false;
      OpenForInput(ctx, path, slotNumber, detected, -1, mark);
      // Read before CloseU empties the slot.
      codePage = s.FileTable[slotNumber].codePage;
      CloseU(ctx, slotNumber);
    } catch (const FileError&) {
    }
  }
  FileSlot& slot = FreeSlot(s, slotNumber);
  FileHandle file =
      ctx.os.files.OpenFile(AddLongPathPrefix(s, path, true, kLongPathFiles), true, FileCreation::OpenAlways);
  if (!file) ThrowWindowsError(ctx.os.system.LastError(), u"OpenForAppend", u"OpenForAppend error ");
  slot = FileSlot{file, std::max<int64_t>(size, 0), codePage, true};
  OpenGuard guard(ctx, slot);
  // A mark goes only at the start of a new or empty file.
  if (writeBom && size <= 0) WriteBOM(ctx, slotNumber, codePage);
  // Writing starts at the end so the existing text is kept.
  if (size > 0) SeekTo(ctx, file, 0, SeekOrigin::End);
  guard.Done();
}

void OpenForBinaryInput(SetupContext& ctx, const ustring& path, int slotNumber) {
  SetupState& s = ctx.state;
  FileSlot& slot = FreeSlot(s, slotNumber);
  int64_t size = FileLenU(ctx, path);
  if (size < 0) throw FileError(kErrFileNotFound);
  FileHandle file =
      ctx.os.files.OpenFile(AddLongPathPrefix(s, path, false, kLongPathFiles), false, FileCreation::OpenExisting);
  if (!file) ThrowWindowsError(ctx.os.system.LastError(), u"OpenForBinaryInput", u"OpenForBinaryInput error ");
  // Nothing after this can throw, so no guard is needed.
  slot = FileSlot{file, size, 0, false};
}

void OpenForBinaryOutput(SetupContext& ctx, const ustring& path, int slot) {
  OpenForWriting(ctx, path, slot, 0, false, u"OpenForBinaryOutput");
}

bool LineInputU(SetupContext& ctx, int slotNumber, ustring& line, int codePage, bool crOnly) {
  FileSlot& slot = OpenSlot(ctx.state, slotNumber);
  int page = codePage == -1 ? slot.codePage : codePage;
  line.clear();
  // UTF-32 pages are not read by line: the result is false with an empty line.
  if (page == 12000 || page == 12001) return false;
  // Each call starts where the previous one left the file.
  int64_t start = SeekTo(ctx, slot.handle, 0, SeekOrigin::Current);
  // The live length counts text written since the file was opened.
  int64_t size = LiveSize(ctx, slot);
  if (start >= size) return false;

  Bytes bytes;
  size_t from = 0;
  LineEnd end;
  for (;;) {
    bool atEnd = start + int64_t(bytes.size()) >= size;
    if (FindLineEnd(bytes, from, start, page, crOnly, atEnd, end)) break;
    // Reads at most 1000 more bytes, never past the known end.
    size_t want = size_t(std::min<int64_t>(kLineChunk, size - start - int64_t(bytes.size())));
    size_t old = bytes.size();
    bytes.resize(old + want);
    size_t got = ReadSome(ctx, slot.handle, bytes.data() + old, want);
    bytes.resize(old + got);
    // Lowering `size` makes atEnd true on the next pass, so the loop ends.
    if (got == 0) size = start + int64_t(bytes.size());  // the file shrank
  }
  bool found = end.length > 0;
  size_t lineLength = found ? end.at : bytes.size();
  // Example: "ab\r\ncd" from 0 gives end {2, 2}, so next = 4 and the line is "ab".
  int64_t next = start + int64_t(lineLength + end.length);
  // The chunks can read past the line, so the position is set back to just after its terminator.
  SeekTo(ctx, slot.handle, next, SeekOrigin::Begin);
  bytes.resize(lineLength);
  line = DecodeBytes(ctx.os.system, bytes, page);
  // DecodeBytes reports a failed decode by returning these marker strings.
  if (line == kAnsiReadError || line == kUtf32ReadError) {
    line.clear();
    return false;
  }
  // For "ab\r\ncd" the first call returns "ab" and true (4 < 6), the second "cd" and false because
  // no terminator follows. "ab\r\n" alone returns "ab" and false.
  return found && next < size;
}

void PrintU(SetupContext& ctx, int slotNumber, const ustring& text, int codePage, bool lineBreak) {
  FileSlot& slot = OpenSlot(ctx.state, slotNumber);
  int page = codePage == -1 ? slot.codePage : codePage;
  Bytes out;
  if (!text.empty()) {
    // The check applies only to non-empty text; an empty text with lineBreak writes just
    // LineBreak's bytes for the page.
    if (page == 12000 || page == 12001) throw FileError(kErrPathFileAccess);  // UTF-32 is read only
    out = EncodeText(ctx.os.system, text, page);
  }
  if (lineBreak) {
    Bytes brk = LineBreak(page);
    out.insert(out.end(), brk.begin(), brk.end());
  }
  // Text and line break go out in a single write.
  WriteAll(ctx, slot.handle, out.data(), out.size());
}

Bytes GetBytesU(SetupContext& ctx, int slotNumber, uint64_t count) {
  FileSlot& slot = OpenSlot(ctx.state, slotNumber);
  // Count 0 takes the slot's recorded size, counted from the current position, and ReadExactly
  // throws unless that many bytes remain.
  uint64_t want = count ? count : uint64_t(slot.size >= 0 ? slot.size : LiveSize(ctx, slot));
  if (want > kGetBytesLimit) throw FileError(kErrPathFileAccess);
  Bytes bytes(want);
  ReadExactly(ctx, slot.handle, bytes.data(), bytes.size());
  return bytes;
}

void PutBytesU(SetupContext& ctx, int slotNumber, const Bytes& bytes, uint64_t& written) {
  FileSlot& slot = OpenSlot(ctx.state, slotNumber);
  // Reset first, so a call that fails before writing reports 0.
  written = 0;
  WriteAll(ctx, slot.handle, bytes.data(), bytes.size(), &written);
}

void WriteBOM(SetupContext& ctx, int slotNumber, int codePage) {
  FileSlot& slot = OpenSlot(ctx.state, slotNumber);
  // Written at the current position, so it forms a mark only when the file is positioned at its
  // start.
  Bytes mark = ByteOrderMark(codePage);
  WriteAll(ctx, slot.handle, mark.data(), mark.size());
}

bool CloseU(SetupContext& ctx, int slotNumber) {
  SetupState& s = ctx.state;
  auto close = [&](FileSlot& slot) {
    // A slot that is already free counts as closed.
    if (!slot.handle) return true;
    // The flush result is not checked; only the close decides success.
    if (slot.write) ctx.os.files.Flush(slot.handle);
    // A failed close keeps the handle, so the slot stays taken.
    if (!ctx.os.files.Close(slot.handle)) return false;
    slot = FileSlot{};
    return true;
  };
  if (slotNumber == -1) {
    bool all = true;
    // close() is called before the &&, so every slot is tried even after one fails.
    for (size_t i = 1; i < s.FileTable.size(); ++i) all = close(s.FileTable[i]) && all;
    return all;
  }
  // A bad number gives false rather than an exception.
  if (!IsSlotNumber(s, slotNumber)) return false;
  return close(s.FileTable[slotNumber]);
}

int DetectTextEncoding(SetupContext& ctx, int slotNumber) {
  FileSlot& slot = OpenSlot(ctx.state, slotNumber);
  // Leaves the file position wherever the scan stopped; OpenForInput seeks afterwards.
  SeekTo(ctx, slot.handle, 0, SeekOrigin::Begin);
  uint64_t size = uint64_t(slot.size >= 0 ? slot.size : LiveSize(ctx, slot));
  uint64_t limit = std::min(size, kDetectionLimit);
  EncodingSniffer sniffer;
  // An empty file gets a zero-length buffer; the first pass has want 0 and done >= limit, so it
  // feeds nothing as the last chunk and stops.
  Bytes chunk(size_t(std::min(limit, kSniffChunk)));
  uint64_t done = 0;
  for (;;) {
    size_t want = size_t(std::min<uint64_t>(chunk.size(), limit - done));
    size_t got = ReadSome(ctx, slot.handle, chunk.data(), want);
    done += got;
    bool last = got < want || done >= limit;
    // Feed returns false once the sniffer no longer needs bytes; either that or the last chunk
    // ends the loop.
    if (!sniffer.Feed(chunk.data(), got, last) || last) break;
  }
  return sniffer.Result();
}

}  // namespace qel

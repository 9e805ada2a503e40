#pragma once
// The table of open files and text I/O in any code page. Take a slot with
// FreeFileU, open it, read or write, then CloseU. Failures throw FileError.
#include <cstdint>

#include "core/setup_context.h"
#include "core/text_codec.h"

namespace qel {

// First free slot number; 0 when the table is full.
int FreeFileU(const SetupState& state);

// Opens for reading text. A requested code page of -1 or a Unicode one
// (1200, 1201, 12000, 12001, 65001) looks for a byte-order mark and, without
// one, runs the content heuristic; the position is then after the mark. Any
// other code page is used as given from position 0.
void OpenForInput(SetupContext& ctx, const ustring& path, int slot, int& detectedCodePage, int requestedCodePage,
                  bool& hasBom);
// Creates or replaces a text file; -1 is DefaultTextCodePage.
void OpenForOutput(SetupContext& ctx, const ustring& path, int slot, int codePage = -1, bool writeBom = false);
// Opens or creates a text file, writing at its end in the encoding it already has.
void OpenForAppend(SetupContext& ctx, const ustring& path, int slot, int codePage = -1, bool writeBom = false);
void OpenForBinaryInput(SetupContext& ctx, const ustring& path, int slot);
void OpenForBinaryOutput(SetupContext& ctx, const ustring& path, int slot);

// The next line (-1: the slot's code page). With `crOnly` only CR ends a
// line, else a lone LF does too. True while more lines follow; a last line
// without line break is still delivered.
bool LineInputU(SetupContext& ctx, int slot, ustring& line, int codePage = -1, bool crOnly = false);
// Writes the text and, when asked, CR LF in the same encoding.
void PrintU(SetupContext& ctx, int slot, const ustring& text, int codePage = -1, bool lineBreak = true);
// `count` bytes from the current position (0: the whole file).
Bytes GetBytesU(SetupContext& ctx, int slot, uint64_t count = 0);
void PutBytesU(SetupContext& ctx, int slot, const Bytes& bytes, uint64_t& written);
void WriteBOM(SetupContext& ctx, int slot, int codePage);
// Flushes and closes; -1 closes every open slot. The slot is free again only
// when closing succeeded.
bool CloseU(SetupContext& ctx, int slot);

// The content heuristic over the slot's file from its start (at most its
// first 100,000,000 bytes): 0 ANSI, 1 UTF-8, 2 UTF-16 LE, 3 UTF-16 BE,
// 4 UTF-32 LE, 5 UTF-32 BE.
int DetectTextEncoding(SetupContext& ctx, int slot);

}  // namespace qel

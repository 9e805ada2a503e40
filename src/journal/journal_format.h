#pragma once
// How journal records are stored: a file header, then one frame per record
// (its length, a CRC-32 of its bytes, the bytes). A frame that is cut short
// or whose checksum does not match is the torn last write of a run that
// died: it and anything after it are ignored.
#include <cstdint>
#include <vector>

#include "core/journal.h"

namespace qel {

using JournalBytes = std::vector<uint8_t>;

// What every journal file starts with.
JournalBytes JournalHeader();

// One record as a frame.
JournalBytes EncodeRecord(const Change& change);

struct DecodedJournal {
  bool header = false;  // the file is a journal at all
  std::vector<Change> records;
  bool torn = false;  // bytes after the last whole record were ignored
};

DecodedJournal DecodeJournal(const JournalBytes& bytes);

// CRC-32 (the polynomial of zip and PNG) of `bytes`.
uint32_t Crc32(const uint8_t* bytes, size_t count);

}  // namespace qel

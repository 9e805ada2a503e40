#pragma once
// File versions and version texts: the version of a file from its version
// resource, and the comparison of two version texts by which the file
// installation decides whether a file replaces another (and the checks of
// earlier installations and prerequisites whether a version is newer).
#include <array>
#include <cstdint>

#include "core/setup_context.h"

namespace qel {

// The fixed file version of a file's version resource (the high and the low
// word of its most significant 32 bits, then of its least significant 32
// bits). A file without a version resource has none: `found` false, parts 0.
struct FileVersionInfo {
  bool found = false;
  std::array<uint16_t, 4> parts{};
  // "1.2.3.4": the parts in decimal, most significant first.
  ustring Text() const;
};

FileVersionInfo GetFileVersion(SetupContext& ctx, const ustring& path);

// Results of a comparison, source against target.
inline constexpr int kVersionSourceNewer = 1;
inline constexpr int kVersionSourceOlder = 0;
inline constexpr int kVersionSame = -1;

// A version text read for comparison: the leading digits and dots, and the
// rest ("1.2 beta 3": "1.2" and " beta 3").
struct VersionText {
  ustring numeric, suffix;
  // The comparison's spelling of the text: numeric part (with ".0" added
  // when it has no dot) and suffix ("3" becomes "3.0").
  ustring Normalised() const { return numeric + suffix; }
};

struct VersionComparison {
  int result = kVersionSame;
  VersionText source, target;
  // The zero-padded fields of each side read as one number.
  double sourceNumber = 0, targetNumber = 0;
};

// Compares two version texts: up to four dotted fields, each field padded
// with leading zeros to the length of the other side's, so 1.2 is older
// than 1.10; equal numbers are decided by the suffixes (an alpha is older
// than a beta, both older than no suffix; otherwise the suffix texts
// ignoring case). No log lines.
VersionComparison CompareVersionTexts(const ustring& source, const ustring& target);

// The same, and unless `quiet` the two lines " - Source version compare: "
// and " - Target version compare: " with each number and suffix.
VersionComparison CompareVersions(SetupContext& ctx, const ustring& source, const ustring& target, bool quiet);

}  // namespace qel

/*
 * Measures memory, processor speed and count, display and disk space through ctx.os, compares each
 * with a requirement text from the state record, and writes the measured texts back into the state
 * for the log and the messages. Every measurement goes through Size. SizeOf picks the unit,
 * SnapMemory rounds total memory to a module size, and TextOf renders the result. Requirement
 * texts are parsed by ParseRequirement and judged by Compare. CheckHardwareRequirements runs the
 * checks in a fixed order, because CheckCpuCount reads the CpuCount that CheckCpu leaves behind;
 * an undetermined result (-1) or an unknown speed lets the install go on.
 */
#include "checks/hardware.h"

#include <cmath>
#include <cstdlib>

#include "core/switches.h"
#include "core/refusal.h"
#include "core/registry_view.h"
#include "i18n/language.h"

namespace qel {

namespace {

// Binary steps: 1536 M worth of bytes is at least kGiga, so it is shown in G as llround(150) = 150
// hundredths, "1.5G".
constexpr uint64_t kKilo = 1024, kMega = kKilo * 1024, kGiga = kMega * 1024;
// Each processor has a numbered subkey below this path; the number (0, 1, ...) is appended to it.
constexpr char16_t kProcessorKey[] = u"Hardware\\Description\\System\\CentralProcessor\\";
// Upper bound on subkeys read; the loop also stops at the first missing one.
constexpr int kMaxProcessors = 64;

// A measured size in the unit it is shown in, in hundredths of that unit
// (whole numbers for B, K and M).
struct Size {
  // One of B, K, M or G.
  char16_t unit = u'B';
  // For B, K and M always a multiple of 100, since SizeOf rounds to whole units; for G any value,
  // e.g. 375 for 3.75 G.
  int64_t centi = 0;
  bool snapped = false;  // a usual module size: shown without decimals
};

// Picks the largest unit the count reaches and rounds to the nearest: 1536 bytes is llround(1.5) =
// 2 K, centi 200. Only G keeps a fraction.
Size SizeOf(uint64_t bytes) {
  auto whole = [&](uint64_t unit) { return static_cast<int64_t>(std::llround(double(bytes) / double(unit))) * 100; };
  if (bytes >= kGiga) return {u'G', static_cast<int64_t>(std::llround(double(bytes) * 100.0 / double(kGiga)))};
  if (bytes >= kMega) return {u'M', whole(kMega)};
  if (bytes >= kKilo) return {u'K', whole(kKilo)};
  return {u'B', static_cast<int64_t>(bytes) * 100};
}

// For G only, the fraction follows `separator`: two digits unless snapped, and for a snapped value
// one digit, or none when the fraction is zero. Snapped G values are multiples of 50 hundredths,
// so one digit is exact: 375 gives "3<sep>75G", snapped 150 gives "1<sep>5G", snapped 400 gives
// "4G".
ustring TextOf(const Size& size, const ustring& separator) {
  ustring number = ToText(size.centi / 100);
  int64_t fraction = size.centi % 100;
  if (size.unit == u'G') {
    if (!size.snapped)
      number += separator + ustring(1, char16_t(u'0' + fraction / 10)) + ustring(1, char16_t(u'0' + fraction % 10));
    else if (fraction != 0)
      number += separator + ustring(1, char16_t(u'0' + fraction / 10));
  }
  return number + size.unit;
}

// Memory modules come in usual sizes; Windows reports a little less (or
// more) than the module holds.
Size SnapMemory(Size size) {
  // Below 1 G, a whole megabyte count inside a window snaps to that window's module size, so 511
  // becomes 512 M. The 1022 to 1024 window becomes 1 G (centi 100), shown as "1G". A count outside
  // every window is kept as measured.
  if (size.unit == u'M') {
    struct Window {
      int64_t low, high, to;
    };
    // A value just below 1024 M is shown rounded as 1024 M: it is 1 G too.
    static constexpr Window kWindows[] = {{30, 34, 32},    {62, 66, 64},    {94, 98, 96},    {126, 130, 128},
                                          {254, 258, 256}, {510, 514, 512}, {766, 770, 768}, {1022, 1024, 1024}};
    int64_t n = size.centi / 100;
    for (const Window& w : kWindows) {
      if (n < w.low || n > w.high) continue;
      if (w.to == 1024) return {u'G', 100, true};
      return {u'M', w.to * 100, true};
    }
    return size;
  }
  // From 1 G up, each range rounds to its own step (0.5 G up to 16 G, 1 G up to 32 G, 2 G up to
  // 100 G, 16 G from 112 G to 256 G) and snaps only within 1 hundredth. For 3.99 G, (399 + 25) /
  // 50 × 50 = 400, off by 1, so "4G"; 3.97 G stays "3.97G". For 63.99 G the first two ranges give
  // 6400 outside their bounds and the 2 G step gives 6400 inside, so "64G".
  if (size.unit != u'G') return size;
  struct Range {
    int64_t step, low, high;  // in hundredths of a G
  };
  static constexpr Range kRanges[] = {{50, 50, 1600}, {100, 1600, 3200}, {200, 3200, 10000}, {1600, 11200, 25600}};
  for (const Range& r : kRanges) {
    int64_t nearest = (size.centi + r.step / 2) / r.step * r.step;
    if (nearest >= r.low && nearest <= r.high && std::llabs(size.centi - nearest) <= 1) return {u'G', nearest, true};
  }
  return size;
}

// The author's requirement: a number (with "." or the locale's separator)
// and the first unit letter found of `units`, in their order.
struct Requirement {
  // 0 when the text holds none of the unit letters asked for; Compare then reports not met.
  char16_t unit = 0;
  double number = 0;
  // The digits and separators as typed, kept for messages such as "2.4 Ghz".
  ustring numberText;
};

// The unit is the first letter of `units` that appears anywhere in the text, so with "GMKB" the
// text "512MB" gives M, not B. The number is the leading run of digits, '.' and the first
// character of `separator`. The locale separator is turned into '.' before reading, so "2,4G" with
// "," gives 2.4. Text that starts with any other character leaves numberText empty.
Requirement ParseRequirement(const ustring& text, const ustring& separator, ustring_view units) {
  Requirement r;
  ustring upper = ToUpper(Trim(text));
  for (char16_t unit : units)
    if (upper.find(unit) != ustring::npos) {
      r.unit = unit;
      break;
    }
  for (char16_t c : upper) {
    bool isSeparator = c == u'.' || (!separator.empty() && c == separator[0]);
    if (!(c >= u'0' && c <= u'9') && !isSeparator) break;
    r.numberText += c;
  }
  ustring plain = r.numberText;
  if (!separator.empty() && separator != u".") plain = ReplaceAll(plain, separator, u".");
  r.number = ReadLeadingNumber(plain);
  return r;
}

// Requirement against a size in M or G; `strictlyMore` for disk space.
int Compare(const Requirement& r, const Size& measured, bool strictlyMore) {
  // No unit means not met. A K or B requirement is always met, because both callers stop before
  // Compare when the measurement is in B or K.
  if (r.unit == 0) return 0;
  if (r.unit == u'K' || r.unit == u'B') return 1;
  // Disk space must exceed the need; memory may equal it.
  auto enough = [&](double need, double have) { return strictlyMore ? have > need : need <= have; };
  if (r.unit == u'M') {
    // When both are in M, whole megabytes are compared.
    if (measured.unit == u'M') return enough(r.number, double(measured.centi / 100)) ? 1 : 0;
    // A measurement in G means at least 1024 M, so any need below 1000 M is met.
    if (r.number < 1000) return 1;
    // In G with one decimal: 4096 M is 4.1 G.
    double needCenti = double(std::llround(r.number / 100.0) * 10);
    return enough(needCenti, double(measured.centi)) ? 1 : 0;
  }
  // A G requirement cannot be met by a measurement still in M.
  if (measured.unit == u'M') return 0;
  // "2.5G" becomes 250 hundredths and is compared with the measured hundredths.
  return enough(double(std::llround(r.number * 100.0)), double(measured.centi)) ? 1 : 0;
}

// count is the number of processors found; first is processor 0's speed and all the sum over all
// of them, both in MHz.
struct CpuFacts {
  int count = 0;
  int64_t first = 0, all = 0;
};

// The value may be a DWORD or QWORD number, text with a 0x prefix (read as hexadecimal), or text
// read by its leading number.
int64_t MegahertzOf(const RegistryValue& value) {
  if (value.type == RegistryValue::Type::Dword || value.type == RegistryValue::Type::Qword)
    return static_cast<int64_t>(value.number);
  ustring text = Trim(value.text);
  if (StartsWithNoCase(text, u"0x")) return std::strtoll(ToUtf8(text.substr(2)).c_str(), nullptr, 16);
  return static_cast<int64_t>(ReadLeadingNumber(text));
}

// Reads ~MHz under subkeys 0, 1, ... in the state's registry view and stops at the first missing
// one, so a gap ends the count.
CpuFacts ReadProcessors(SetupContext& ctx) {
  CpuFacts cpu;
  for (int i = 0; i < kMaxProcessors; ++i) {
    auto value = ctx.os.registry.QueryValue(RootKey::LocalMachine, kProcessorKey + ToText(i), u"~MHz",
                                            CurrentRegistryView(ctx.state));
    if (!value) break;
    int64_t mhz = MegahertzOf(*value);
    if (i == 0) cpu.first = mhz;
    cpu.all += mhz;
    ++cpu.count;
  }
  return cpu;
}

ustring Mhz(int64_t speed) { return ToText(speed) + u" Mhz"; }

// "2.4 Ghz" / "2000 Mhz" as the author wrote the number.
ustring RequiredSpeedText(SetupContext& ctx) {
  Requirement r = ParseRequirement(ctx.state.RequiredCpuSpeed, ctx.os.system.DecimalSeparator(), u"GM");
  return r.numberText + (r.unit == u'G' ? u" Ghz" : u" Mhz");
}

// Uses the total of all cores when CpuSpeedAllCores asks for it, or when processor 0 reported 0
// MHz.
int64_t SpeedUsed(const SetupState& s, const CpuFacts& cpu) {
  return s.CpuSpeedAllCores || cpu.first == 0 ? cpu.all : cpu.first;
}

// CheckCpuSpeed, also handing back what was measured.
int MeasureAndCheckCpuSpeed(SetupContext& ctx, const ustring& requirement, CpuFacts& cpu) {
  SetupState& s = ctx.state;
  cpu = ReadProcessors(ctx);
  s.CpuCount = cpu.count;
  s.CpuSpeedFirstText = cpu.count > 0 ? Mhz(cpu.first) : ustring();
  s.CpuSpeedAllText = cpu.count > 0 ? Mhz(cpu.all) : ustring();
  int64_t speed = SpeedUsed(s, cpu);
  if (speed <= 0) return 1;
  Requirement r = ParseRequirement(requirement, ctx.os.system.DecimalSeparator(), u"GM");
  if (r.unit == 0) return 0;
  double needed = r.unit == u'G' ? r.number * 1000.0 : r.number;
  return double(speed) >= needed ? 1 : 0;
}

void MeasureDisplay(SetupContext& ctx) {
  DisplayMetrics display = ctx.os.system.GetDisplayMetrics();
  ctx.state.ScreenWidth = display.width;
  ctx.state.ScreenHeight = display.height;
  // Fewer than 2 bits per pixel is stored as -1, meaning unknown.
  ctx.state.ColorBits = display.bitsPerPixel < 2 ? -1 : display.bitsPerPixel;
}

// The message for a requirement not met: English with both values, other
// languages text 66 + text 95 around the requirement.
ustring RequirementMessage(const SetupState& s, const ustring& english, const ustring& requirementPhrase) {
  // Other languages get the two language texts joined by a space, with %1 replaced by the
  // requirement phrase; only the English text shows the measured value.
  if (s.LanguageIsEnglish) return english;
  return ReplaceAll(LangText(s, 66) + u" " + LangText(s, 95), u"%1", requirementPhrase);
}

// A diagnostic run continues past an unmet requirement; any other run calls Refuse with the
// message and the exit code.
void StopUnlessDiagnostic(SetupContext& ctx, const ustring& message, const ustring& shortText, int32_t exitCode) {
  if (IsDiagnosticRun(ctx.state)) return;
  Refuse(message, shortText, exitCode);
}

void CheckRam(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // An empty requirement, a met one, or memory that could not be measured (-1) passes. The message
  // uses the MemoryTotalText that CheckMemory has just set.
  if (Trim(s.RequiredRam).empty() || CheckMemory(ctx, s.RequiredRam, 0) != 0) return;
  ustring need = s.RequiredRam + u"B of memory (RAM). Your computer only has " + s.MemoryTotalText + u"B of memory.";
  ustring message = RequirementMessage(
      s, u"Error: To install this program, your computer must have " + need, s.RequiredRam + u"B RAM (memory)");
  StopUnlessDiagnostic(ctx, message, u"Not enough memory (RAM). Your computer must have " + need, 31);
}

void CheckCpu(SetupContext& ctx) {
  SetupState& s = ctx.state;
  CpuFacts cpu;
  // An unknown speed counts as met here too. The speed in the message is SpeedUsed, the same value
  // that was compared.
  if (Trim(s.RequiredCpuSpeed).empty() || MeasureAndCheckCpuSpeed(ctx, s.RequiredCpuSpeed, cpu) != 0) return;
  ustring required = RequiredSpeedText(ctx);
  ustring tail = required + u". Your computer's CPU speed is " + Mhz(SpeedUsed(s, cpu)) + u".";
  ustring what = s.CpuSpeedAllCores ? u"CPU speed (total of all processors/cores) must be at least "
                                    : u"CPU speed must be at least ";
  ustring message =
      RequirementMessage(s, u"Error: To install this program, your computer's " + what + tail, required + u" CPU");
  StopUnlessDiagnostic(ctx, message, u"Not enough CPU speed. Your computer's " + what + tail, 32);
}

void CheckCpuCount(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.RequiredCpuCount <= 0) return;
  // With no CPU: requirement, CheckCpu has measured nothing, so the count is read here and the
  // speed result is not used.
  if (Trim(s.RequiredCpuSpeed).empty()) CheckCpuSpeed(ctx, u"");  // measures the count
  // A count of 0 means nothing was read from the registry, and the check passes.
  if (s.CpuCount <= 0 || s.CpuCount >= s.RequiredCpuCount) return;
  ustring required = ToText(s.RequiredCpuCount), count = ToText(s.CpuCount);
  ustring message = ReplaceAll(ReplaceAll(LangText(s, 65), u"%1", required), u"%2", count);
  StopUnlessDiagnostic(
      ctx, message,
      u"Not enough CPU cores/processors. You must have at least " + required + u". You only have " + count + u".", 32);
}

void CheckResolution(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // A required 0 in one dimension is compared like any other value, so that dimension passes for
  // any measurement of 0 or more.
  if (s.RequiredScreenWidth <= 0 && s.RequiredScreenHeight <= 0) return;
  MeasureDisplay(ctx);
  if (s.ScreenWidth >= s.RequiredScreenWidth && s.ScreenHeight >= s.RequiredScreenHeight) return;
  ustring required = ToText(s.RequiredScreenWidth) + u"x" + ToText(s.RequiredScreenHeight);
  ustring tail = required + u". Your computer's display resolution is " + ToText(s.ScreenWidth) + u"x" +
                 ToText(s.ScreenHeight) + u".";
  ustring message =
      RequirementMessage(s, u"Error: To install this program, your computer must have a display resolution of at least " +
                                tail,
                         required + u" " + LangText(s, 67));
  StopUnlessDiagnostic(
      ctx, message, u"Display resolution inadequate. Your computer must have a display resolution of at least " + tail,
      33);
}

void CheckColourDepth(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.RequiredColorBits <= 0) return;
  int depth = ColourDepth(ctx);
  // An unknown depth (-1) passes.
  if (depth == -1 || depth >= s.RequiredColorBits) return;
  ustring tail = ToText(s.RequiredColorBits) + u" bits. Your computer's display resolution only has " + ToText(depth) +
                 u" bits.";
  // The phrase for other languages names the full required resolution with the depth, e.g.
  // "1024x768x16" followed by language text 67.
  ustring phrase = ToText(s.RequiredScreenWidth) + u"x" + ToText(s.RequiredScreenHeight) + u"x" +
                   ToText(s.RequiredColorBits) + u" " + LangText(s, 67);
  ustring message = RequirementMessage(
      s, u"Error: To install this program, your computer must have a display resolution with at least " + tail, phrase);
  StopUnlessDiagnostic(
      ctx, message, u"Display color depth inadequate. Your computer must have a display resolution with at least " + tail,
      34);
}

}  // namespace

ustring SizeText(uint64_t bytes, const ustring& decimalSeparator) { return TextOf(SizeOf(bytes), decimalSeparator); }

ustring MemorySizeText(uint64_t bytes, const ustring& decimalSeparator) {
  return TextOf(SnapMemory(SizeOf(bytes)), decimalSeparator);
}

// Total memory is snapped and free memory is not. With no memory status both count 0 bytes, giving
// -1. A measurement in B or K also returns -1, so Compare only ever sees M or G here.
int CheckMemory(SetupContext& ctx, const ustring& requirement, int which) {
  SetupState& s = ctx.state;
  ustring separator = ctx.os.system.DecimalSeparator();
  auto memory = ctx.os.system.GetMemoryStatus();
  Size total = SnapMemory(SizeOf(memory ? memory->totalPhysical : 0));
  Size free = SizeOf(memory ? memory->freePhysical : 0);
  s.MemoryTotalText = TextOf(total, separator);
  s.MemoryFreeText = TextOf(free, separator);
  const Size& measured = which == 0 ? total : free;
  if (measured.centi == 0 || measured.unit == u'B' || measured.unit == u'K') return -1;
  return Compare(ParseRequirement(requirement, separator, u"GMKB"), measured, false);
}

int CheckCpuSpeed(SetupContext& ctx, const ustring& requirement) {
  CpuFacts cpu;
  return MeasureAndCheckCpuSpeed(ctx, requirement, cpu);
}

int ColourDepth(SetupContext& ctx) {
  int bits = ctx.os.system.GetDisplayMetrics().bitsPerPixel;
  return bits < 2 ? -1 : bits;
}

int CheckDiskSpace(SetupContext& ctx, const ustring& driveLetter, const ustring& requirement) {
  SetupState& s = ctx.state;
  ustring separator = ctx.os.system.DecimalSeparator();
  // Without a drive letter nothing is measured. Only the first character is used, to form the root
  // "X:\".
  auto disk = driveLetter.empty() ? std::nullopt : ctx.os.system.GetDiskSpace(driveLetter.substr(0, 1) + u":\\");
  Size total = SizeOf(disk ? disk->total : 0), free = SizeOf(disk ? disk->free : 0);
  s.DiskTotalText = TextOf(total, separator);
  s.DiskFreeText = TextOf(free, separator);
  // Free space of 0, or space not measured, is undetermined. Less than 1 M free is not met
  // whatever the requirement.
  if (free.centi == 0) return -1;
  if (free.unit == u'B' || free.unit == u'K') return 0;
  return Compare(ParseRequirement(requirement, separator, u"GMKB"), free, true);
}

std::optional<ustring> CheckInstallDisk(SetupContext& ctx) {
  SetupState& s = ctx.state;
  // Returns nothing when there is no requirement or no folder, or when the space is enough or
  // undetermined.
  if (Trim(s.RequiredDiskSpace).empty() || s.ProgramFolder.empty()) return std::nullopt;
  if (CheckDiskSpace(ctx, s.ProgramFolder.substr(0, 1), s.RequiredDiskSpace) != 0) return std::nullopt;
  const ustring& hd = s.RequiredDiskSpace;
  ustring message =
      s.LanguageIsEnglish
          ? u"Error: The drive you selected does not have enough disk space to install this program. This program "
            u"requires " +
                hd + u"B of space.  The drive you selected has " + s.DiskFreeText +
                u"B of space. Please select a different drive."
          : LangText(s, 66) + u" " + hd + u"B HD disk space.";
  // Passive and silent runs are refused with exit code 14; only interactive runs get the message
  // back.
  if (s.Quiet != QuietMode::Interactive)
    Refuse(message,
           u"Not enough disk space to install. " + hd + u"B of space is required, but your default drive only has " +
               s.DiskFreeText + u"B of space.",
           14);
  return message;
}

// The order matters. CheckCpuCount relies on CheckCpu having set CpuCount when a speed is
// required, and the first unmet check ends Setup before the later ones run.
void CheckHardwareRequirements(SetupContext& ctx) {
  CheckRam(ctx);
  CheckCpu(ctx);
  CheckCpuCount(ctx);
  CheckResolution(ctx);
  CheckColourDepth(ctx);
}

// The requirements are empty, so these calls only fill the state texts; their results are ignored.
void MeasureHardware(SetupContext& ctx, const ustring& driveLetter) {
  MeasureDisplay(ctx);
  CheckCpuSpeed(ctx, u"");
  CheckMemory(ctx, u"", 0);
  CheckDiskSpace(ctx, driveLetter, u"");
}

}  // namespace qel

#pragma once
// The computer against the author's hardware requirements (memory,
// processor, display, disk), and the measurement texts of the install log.
// A measurement that cannot be made never blocks an install.
#include <cstdint>

#include <optional>

#include "core/setup_context.h"

namespace qel {

// A byte count in the largest of B, K, M, G in which it is at least 1 (1024
// steps), the unit letter right after the number: "512B", "100K", "740M",
// "3.75G" (two decimals, with the locale's separator, only for G).
ustring SizeText(uint64_t bytes, const ustring& decimalSeparator);

// Total physical memory as SizeText, snapped to the usual module size it is
// close to: 511 M gives "512M", 1023 M "1G", 3.99 G "4G", 63.99 G "64G".
ustring MemorySizeText(uint64_t bytes, const ustring& decimalSeparator);

// Physical memory against a requirement such as "512M" or "4G"; `which` 0
// compares the total, 1 the free memory. 1 met, 0 not met, -1 undetermined.
// Sets MemoryTotalText and MemoryFreeText.
int CheckMemory(SetupContext& ctx, const ustring& requirement, int which);

// Processor speed against a requirement such as "2000M" or "2.4G" (the total
// of all cores with CpuSpeedAllCores). Nonzero when met or when the speed is
// unknown. Sets CpuCount, CpuSpeedFirstText and CpuSpeedAllText.
int CheckCpuSpeed(SetupContext& ctx, const ustring& requirement);

// Bits per pixel of the desktop, -1 when unknown.
int ColourDepth(SetupContext& ctx);

// Free space of the drive `driveLetter` against a requirement such as
// "500M" (the free space must exceed it). 1 met, 0 not met, -1 undetermined.
// Sets DiskTotalText and DiskFreeText.
int CheckDiskSpace(SetupContext& ctx, const ustring& driveLetter, const ustring& requirement);

// HD: for the drive of ProgramFolder, when the installation is about to
// start. Not enough space: interactive runs get the message to show (the
// user chooses another folder); passive and silent runs are refused with exit
// code 14.
std::optional<ustring> CheckInstallDisk(SetupContext& ctx);

// RAM:, CPU:/CPUALL:, CPUCOUNT:, VIDEORES: and VIDEOBIT: in this order; the
// first one not met ends Setup (exit codes 31 to 34) unless this is a
// diagnostic run.
void CheckHardwareRequirements(SetupContext& ctx);

// Measures what the log header shows: screen, colour depth, processors,
// memory, and the disk of `driveLetter`.
void MeasureHardware(SetupContext& ctx, const ustring& driveLetter);

}  // namespace qel

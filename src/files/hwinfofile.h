// The hardware-info file: a service file documenting one sensor (software and
// firmware versions, its 512-byte hardware block, the parameter and
// calibration records).
#pragma once

#include "link/records.h"

#include <cstdint>
#include <string>

// The hardware block as text: 256 little-endian words, four hex digits each,
// without separators (1024 characters).
std::string HardwareBlockText(const uint8_t *block512);

// Writes the file (replacing it atomically): GENERAL INFO with the software and
// firmware texts, HARDWARE INFO with the block, then the parameter and
// calibration sections of `p` and `c`. False when it could not be written.
[[nodiscard]] bool WriteHardwareInfoFile(const std::string &path, const std::string &softwareVersion,
                                         const std::string &firmwareText, const uint8_t *block512, const PSET &p,
                                         const CAL &c);

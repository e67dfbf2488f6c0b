// The Generate-hardware-info button of the connection page.
#pragma once

#include "link/commands.h"
#include "link/recordread.h"
#include "link/records.h"

#include <cstdint>
#include <string>

// The sensor's 512-byte hardware block.
struct HardwareBlock {
    uint8_t bytes[HWBLOCK_SIZE] = {};
};
// Reads the hardware block, with its status text in szStatus (not shown yet):
// "Transmission [HW-INFO-FILE] successful!", or the failure's, whose cause also
// goes to the connection status text.
[[nodiscard]] RecordRead<HardwareBlock> ReadHardwareInfo();
// Writes the hardware-info file of `block` and the records `p` and `c`; on
// failure its text goes to szStatus (not shown yet).
[[nodiscard]] bool WriteHardwareInfoTo(const std::string &path, const HardwareBlock &block, const PSET &p, const CAL &c);

// Reads the hardware block, asks for a file and writes the hardware-info file;
// the outcome goes to the status line.
void GenerateHardwareInfoFile();
// The same to a given path, without the dialog. Returns 1 written, -1 the
// sensor did not answer, 0 the file could not be written.
[[nodiscard]] int GenerateHardwareInfoFileTo(const std::string &path);

// The status text when the file dialog was cancelled (the block was read, no
// file written), and the start of the connection status text's line when the
// block could not be read, followed by what happened.
extern const char *const HWINFO_CANCELLED_TEXT;
extern const char *const HWINFO_NOT_READ_TEXT;

int CC_CBTNGenerateHWInfoFile(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

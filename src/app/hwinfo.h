// The Generate-hardware-info button of the connection page.
#pragma once

#include <string>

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

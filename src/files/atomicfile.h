// Whole-file writes that never leave half a file: the bytes go to a temporary
// file in the target's directory, are flushed to the disk and then replace the
// target in one rename.
#pragma once

#include <string>

// Returns true when the target now holds exactly `bytes`; on false the previous
// file, if any, is unchanged and no temporary file is left behind. A target
// that is not a regular file (itself or where its link points) is left alone: false.
[[nodiscard]] bool WriteFileAtomically(const std::string &path, const std::string &bytes);

// Tests only: makes the next writes fail after half the bytes are written to
// the temporary file, as a full disk or an interrupted write would.
void SetAtomicWriteFaultForTest(bool fail);

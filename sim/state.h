// state.h — the state file that keeps the sensor's EEPROM and XFLASH across
// restarts: a small text file, one hex-encoded memory per line.
#pragma once

#include <string>

#include "sensor.h"

namespace mxsim {

// Reads the file into st. Memories missing from the file keep the values st
// already holds. Returns false with a message in err for an unreadable or
// malformed file; a file that does not exist is not an error (exists=false).
bool loadState(const std::string& path, PersistentState& st, bool& exists, std::string& err);

// Writes the whole state (to a temporary file first, then renamed over path).
bool saveState(const std::string& path, const PersistentState& st, std::string& err);

}  // namespace mxsim

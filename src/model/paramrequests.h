// Reading and writing the parameter record in the sensor's RAM or EEPROM.
#pragma once

#include "link/records.h"
#include "link/recordread.h"

#include <string>
#include <vector>

struct ParaFile;

// Reads the parameter record from the sensor's EEPROM when t is EEPROM, else
// from its RAM; nothing else changes (the pages and the records keep their
// values). Failed: "Timeout-RS-232..." in the status line; Refused: another
// exchange waits for its reply.
[[nodiscard]] RecordRead<PSET> ReadPSET(int t);
// Get from RAM or EEPROM: reads the record, takes it as pset, repairs and
// shows it on the settings pages (with the video and the threshold curves
// while no loop runs), and returns it as shown. On failure nothing changes.
[[nodiscard]] RecordRead<PSET> GetPSET(int t);
// Get from a parameter file already read: takes `p` and `c` as pset and cal,
// repairs and shows them, and returns the parameter record as shown.
[[nodiscard]] PSET TakeParametersFromFile(const PSET &p, const CAL &c);
// A parameter file checked for the sensor `records` describes before anything
// is taken from it, each value as the file gives it. A value the repair of a
// shown record puts right is taken repaired (Filter-Type 100 becomes 2); refused
// are a tag given twice, a value outside 16 bits, one the repair leaves outside
// what its field may hold (PsetValueProblem), and an evaluation window that
// begins after its end.
struct ParaFileCheck {
    PSET pset;   // records.pset with the file's values, repaired
    CAL cal;     // records.cal with the file's values
    std::vector<std::string> problems;   // one line each; none: the file may be taken
};
[[nodiscard]] ParaFileCheck CheckParaFile(const ParaFile &file, const DeviceRecords &records);
// The Get button's work for its target: GetPSET for RAM and EEPROM; for
// DATFILE the records as they stand (already read from a file), shown.
void PushGET(int t);
// Writes `p` to the sensor's EEPROM when t is EEPROM, else to its RAM. True
// when the sensor took it (the sensor then holds `p`); else the failure's text
// is in the status line.
[[nodiscard]] bool SendPSET(const PSET &p, int t);
// Send for pset: SendPSET(pset, t), 1 when the sensor took it, else 0.
int PushSEND(int t);

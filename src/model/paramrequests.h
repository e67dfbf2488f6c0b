// Reading and writing the parameter record in the sensor's RAM or EEPROM.
#pragma once

#include "link/records.h"

// Reads the parameter record from the sensor's EEPROM when t is EEPROM, else
// from its RAM, into `out`; nothing else changes (the pages keep their values).
// 1 when it arrived whole; 0 when the exchange failed ("Timeout-RS-232..." in
// the status line); -1 when another exchange waits for its reply (refused).
int ReadPSET(int t, PSET &out);
// Reads pset from the target (RAM or EEPROM; DATFILE: already read from a file,
// no exchange) and shows it on the settings pages.
void PushGET(int t);
// Writes pset to the sensor's EEPROM when t is EEPROM, else to its RAM.
// 1 when the sensor took it, else 0 (the failure's text in the status line).
int PushSEND(int t);

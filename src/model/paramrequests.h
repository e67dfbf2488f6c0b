// Reading and writing the parameter record in the sensor's RAM or EEPROM.
#pragma once

// Reads pset from the target (RAM or EEPROM; DATFILE: already read from a file,
// no exchange) and shows it on the settings pages.
void PushGET(int t);
// Writes pset to the sensor's EEPROM when t is EEPROM, else to its RAM.
void PushSEND(int t);

// The parameter file: the parameter record and the calibration record in two
// INI sections, "PARAMETER" and "CALIBDATA".
#pragma once

#include "files/ini.h"
#include "link/records.h"

#include <string>

// Puts both sections, from the global pset and cal, into `ini`.
void PutIniParaTags(IniText &ini);
// Takes every item of the two sections that is present with an integer value
// into the records (the low 16 bits for the 16-bit fields); others keep theirs.
void GetIniParaTags(const IniText &ini, PSET &p, CAL &c);

// Writes the parameter file (from the global pset and cal), replacing the file
// atomically. False when it could not be written; the previous file then stands.
bool WriteParaToIniFile(const PSET &p, const std::string &path);
// Reads a parameter file into the records. False, with both records left as
// they were, when the file cannot be read or holds neither section.
bool ReadParaFromIniFile(PSET &p, CAL &c, const std::string &path);

// The parameter file: the parameter record and the calibration record in two
// INI sections, "PARAMETER" and "CALIBDATA".
#pragma once

#include "files/ini.h"
#include "link/records.h"

#include <string>
#include <vector>

// Puts both sections, from `p` and `c`, into `ini`.
void PutIniParaTags(IniText &ini, const PSET &p, const CAL &c);
// Takes every item of the two sections that is present with an integer value
// into the records (the low 16 bits for the 16-bit fields); others keep theirs.
void GetIniParaTags(const IniText &ini, PSET &p, CAL &c);

// Writes the parameter file of `p` and `c`, replacing the file atomically.
// False when it could not be written; the previous file then stands.
[[nodiscard]] bool WriteParaToIniFile(const PSET &p, const CAL &c, const std::string &path);
// Reads a parameter file into the records. False, with both records left as
// they were, when the file cannot be read or holds neither section.
[[nodiscard]] bool ReadParaFromIniFile(PSET &p, CAL &c, const std::string &path);
// The same for a file's text already read.
[[nodiscard]] bool ReadParaFromIniText(PSET &p, CAL &c, const IniText &ini);

// A parameter field as the file holds it: `found` is INI_FOUND with its
// integer `value`, INI_NOT_INTEGER with only its `text`, or INI_MISSING.
struct ParaFileValue {
    const PsetField *field;
    int found;
    long long value;
    std::string text;
};
std::vector<ParaFileValue> ParaFileValues(const IniText &ini);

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
// into the records. A parameter value outside 0..65535 is not cut to 16 bits:
// its field keeps its value (ParaFileValues gives the value as written, for the
// check that refuses it). Others keep theirs.
void GetIniParaTags(const IniText &ini, PSET &p, CAL &c);

// Writes the parameter file of `p` and `c`, replacing the file atomically.
// False when it could not be written; the previous file then stands.
[[nodiscard]] bool WriteParaToIniFile(const PSET &p, const CAL &c, const std::string &path);

// A parameter file as read: its items, and the lines of its text that give a
// tag of the two sections more than once.
struct ParaFile {
    IniText ini;
    // One line for each tag given more than once, in the order of its first
    // line: "Upper-Tolerance is given twice (lines 12 and 19)".
    std::vector<std::string> duplicates;
};
// Reads a parameter file as the INI reader reads any file (a regular file of at
// most INI_FILE_MAX bytes). False, with the reason in `why` ("not a regular
// file", "larger than 1 MB", the system's reason, or "not a parameter file" when
// it holds neither section), when it cannot be taken at all.
[[nodiscard]] bool ReadParaFile(const std::string &path, ParaFile &file, std::string &why);
// The duplicate lines of a parameter file's text (ParaFile::duplicates).
std::vector<std::string> ParaFileDuplicates(const std::string &text);

// Reads a parameter file into the records. False, with both records left as
// they were, when the file cannot be read, holds neither section, gives a tag
// twice or a parameter value outside 0..65535.
[[nodiscard]] bool ReadParaFromIniFile(PSET &p, CAL &c, const std::string &path);

// A parameter field as the file holds it: `found` is INI_FOUND with its
// integer `value` exactly as written (70000 and -5 stay what they are),
// INI_NOT_INTEGER with only its `text`, or INI_MISSING.
struct ParaFileValue {
    const PsetField *field;
    int found;
    long long value;
    std::string text;
};
std::vector<ParaFileValue> ParaFileValues(const IniText &ini);
// Whether a value fits a parameter word (0..65535).
inline bool FitsParameterWord(long long v) { return v >= 0 && v <= 0xFFFF; }

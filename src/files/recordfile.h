// The record file of the recorder: its header, its data lines, appending to it
// so that every line written survives a killed program, and reading a record
// file back for the figures of its columns.
#pragma once

#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern const char *const RECORD_COLUMN_HEADER;   // "TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n"

// Lines 1 to 7 of a record file (the µ of two labels is the byte 0xB5).
std::string RecordFileHeader(const std::string &date, const std::string &time, double interval, int samples,
                             int32_t offsetUm, double slopeUmPerPixel);

// Formats one data line ("HH:MM:SS\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n")
// into buf without allocating. Returns its length, or 0 when buf is too small.
constexpr int RECORD_LINE_MAX = 96;
int FormatRecordLine(char *buf, int size, const char *time, const RAW &r);

// Appends n bytes to the file in one write that has reached the operating
// system when it returns (so a killed program loses nothing written). With
// `create` the file is made when missing; without, a missing file (removed
// meanwhile) is a failure. False when the file cannot be opened or not every
// byte was written; `error` then holds the system's reason.
bool AppendToFile(const std::string &path, const char *data, std::size_t n, bool create, std::string *error = nullptr);

// Figures of one measured column.
struct ColumnStats {
    std::string name;
    long count = 0;
    double mean = 0.0;
    double stddev = 0.0;    // sample standard deviation (n - 1); 0 for fewer than two values
    double min = 0.0;
    double max = 0.0;
    double range = 0.0;
};
constexpr int RECORD_COLUMNS = 5;   // M-VALUE, E-LEFT, E-RIGHT, EDGES, M-VAL[um]

// Reads a record file and computes the figures of its five measured columns.
// False with a one-line `error` naming the line when the file is not a record
// file (wrong header, a cut or malformed data line) or cannot be read.
bool ReadRecordStats(const std::string &path, std::vector<ColumnStats> &out, std::string &error);
// One "column: count=.. mean=.. stddev=.. min=.. max=.. range=.." line.
std::string FormatColumnStats(const ColumnStats &s);

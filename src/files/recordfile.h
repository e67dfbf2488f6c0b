// The record file of the recorder: its header, its data lines, appending to it
// so that every line written survives a killed program, and reading a record
// file back for the figures of its columns.
#pragma once

#include "files/runningstats.h"
#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern const char *const RECORD_COLUMN_HEADER;   // "TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n"

// Lines 1 to 7 of a record file (the µ of two labels is the byte 0xB5).
std::string RecordFileHeader(const std::string &date, const std::string &time, double interval, int samples,
                             int32_t offsetUm, double slopeUmPerPixel);

// Puts `count` into line 4 ("Number of Samples:") of the record file at `path`,
// the rest of the file unchanged, through a temporary file and one rename (a
// recording that ended before its planned samples says how many it took). False,
// with the reason in `error`, when the file is no regular file, its line 4 is not
// that line, or it cannot be rewritten; the file then stays as it was.
[[nodiscard]] bool SetRecordFileSampleCount(const std::string &path, long count, std::string *error = nullptr);

// Formats one data line ("HH:MM:SS\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n")
// into buf without allocating. Returns its length, or 0 when buf is too small.
constexpr int RECORD_LINE_MAX = 96;
[[nodiscard]] int FormatRecordLine(char *buf, int size, const char *time, const RAW &r);

// Appends n bytes to the file in one write that has reached the operating
// system when it returns (so a killed program loses nothing written). With
// `create` the file is made when missing; without, a missing file (removed
// meanwhile) is a failure. False when the file cannot be opened or not every
// byte was written; `error` then holds the system's reason ("No space left on
// device"). A write that stops part way is taken back to the end of the last
// complete line it wrote, so the file never ends inside a line of this append.
[[nodiscard]] bool AppendToFile(const std::string &path, const char *data, std::size_t n, bool create, std::string *error = nullptr);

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
// The measured columns' names, in record order.
extern const char *const RECORD_COLUMN_NAMES[RECORD_COLUMNS];
// The figures of each measured column from its running figures.
std::vector<ColumnStats> ColumnFigures(const RunningStats (&figures)[RECORD_COLUMNS]);

// Lines 1 and 2 of a record file: the date and time texts after their labels.
struct RecordFileInfo {
    std::string date;
    std::string time;
};
// Called for each data line with its time text and its five values (record
// order); returning false with a reason ends the reading as a failure.
using RecordLineHandler =
    std::function<bool(const std::string &time, const double (&values)[RECORD_COLUMNS], std::string &why)>;
// The longest line the reader takes, its CR LF included. A record file's lines
// are far shorter (a data line is at most some 70 bytes); a longer one is no
// record file line and is refused before it is held whole.
constexpr std::size_t RECORD_READ_LINE_MAX = 4096;
// Reads a record file: checks the header (its labels and the column header)
// and every data line, and hands each data line to `onLine`. Only a regular
// file is read (a FIFO, a device or a directory is refused before anything is
// read), a block at a time, so a huge file costs no memory. A file that ends
// inside a data line (a writer stopped by a full disk) is read up to its last
// complete line; `warning` (when given) then names the file, the cut line and
// its bytes in one line, and is empty otherwise. False with a one-line `error`
// naming the file and the line otherwise, a header cut short included.
bool ReadRecordFile(const std::string &path, RecordFileInfo &info, const RecordLineHandler &onLine,
                    std::string &error, std::string *warning = nullptr);

// The header line of the CSV form of a record file (UTF-8).
extern const char *const RECORD_CSV_HEADER;
// A record file as UTF-8 CSV: the header line with each column's unit, then one
// line per data line with the date and time as ISO 8601 local time
// (2026-12-16T23:59:59; the day advances where a line's time of day falls
// before the one above it) and M-VALUE, M-VAL[um], E-LEFT, E-RIGHT, EDGES.
// Lines end with CR LF. False with a one-line `error` as ReadRecordFile gives it,
// or when the header's date (MM-DD-YYYY) or time is not one; a cut last line is
// left out with `warning` as ReadRecordFile gives it.
bool RecordFileToCsv(const std::string &path, std::string &csv, std::string &error, std::string *warning = nullptr);

// Reads a record file and computes the figures of its five measured columns.
// False with a one-line `error` naming the line when the file is not a record
// file (wrong header, a malformed data line, a line longer than
// RECORD_READ_LINE_MAX) or cannot be read; a cut last line is left out with
// `warning` as ReadRecordFile gives it.
[[nodiscard]] bool ReadRecordStats(const std::string &path, std::vector<ColumnStats> &out, std::string &error,
                                   std::string *warning = nullptr);
// One "column: count=.. mean=.. stddev=.. min=.. max=.. range=.." line.
std::string FormatColumnStats(const ColumnStats &s);

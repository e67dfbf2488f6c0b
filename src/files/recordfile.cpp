// The record file: header, data lines, appending and reading it back.
#include "files/recordfile.h"

#include "files/atomicfile.h"

#include "files/numtext.h"
#include "files/runningstats.h"
#include "rt/rt.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const RECORD_COLUMN_HEADER = "TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n";
const char *const RECORD_COLUMN_NAMES[RECORD_COLUMNS] = {"M-VALUE", "E-LEFT", "E-RIGHT", "EDGES", "M-VAL[um]"};

namespace {
// The most samples a recording takes, and the size of its file with every line at its longest.
constexpr long REC_LINES_MAX = 32000;
// The size limit is a header allowance plus REC_LINES_MAX lines at RECORD_LINE_MAX bytes each.
// Both SetRecordFileSampleCount checks, the stat size and the bytes read, use it.
constexpr std::size_t RECORD_REWRITE_MAX = 1024 + REC_LINES_MAX * static_cast<std::size_t>(RECORD_LINE_MAX);
// Labels of header lines 1 to 6 ("\xB5" is the µ of the file's 8-bit text).
const char *const HEADER_LABELS[6] = {"Date:\t", "Time:\t", "Time-Increment[s]:\t", "Number of Samples:\t",
                                      "Offset-Value [\xB5m]:\t", "Slope-Value [\xB5m/pixel]:\t"};

// The test is shape only: two digits, a colon, two digits, a colon, two digits. "99:99:99" passes
// here; SecondsOfDay checks the ranges.
bool IsTime(const std::string &t)
{
    return t.size() == 8 && t[2] == ':' && t[5] == ':' &&
           std::isdigit(static_cast<unsigned char>(t[0])) && std::isdigit(static_cast<unsigned char>(t[1])) &&
           std::isdigit(static_cast<unsigned char>(t[3])) && std::isdigit(static_cast<unsigned char>(t[4])) &&
           std::isdigit(static_cast<unsigned char>(t[6])) && std::isdigit(static_cast<unsigned char>(t[7]));
}

bool ParseInteger(const std::string &s, double &out)
{
    // Eleven characters hold a sign and ten digits; longer texts are refused before strtoll runs.
    if (s.empty() || s.size() > 11)
        return false;
    char *end = nullptr;
    errno = 0;
    // strtoll alone would accept leading blanks and a '+'. The first-character test refuses both.
    // "-" alone leaves `end` on the '-', so *end is not '\0' and it is refused.
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-'))
        return false;
    out = static_cast<double>(v);
    return true;
}
} // namespace

std::string RecordFileHeader(const std::string &date, const std::string &time, double interval, int samples,
                             int32_t offsetUm, double slopeUmPerPixel)
{
    std::string h;
    h += HEADER_LABELS[0] + date + "\r\n";
    h += HEADER_LABELS[1] + time + "\r\n";
    h += HEADER_LABELS[2] + FormatReal(interval) + "\r\n";
    h += HEADER_LABELS[3] + std::to_string(samples) + "\r\n";
    h += HEADER_LABELS[4] + std::to_string(offsetUm) + "\r\n";
    h += HEADER_LABELS[5] + FormatReal(slopeUmPerPixel) + "\r\n";
    h += RECORD_COLUMN_HEADER;
    return h;
}

bool SetRecordFileSampleCount(const std::string &path, long count, std::string *error)
{
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    struct stat st {};
    // stat runs before open, so a FIFO or device is refused without opening it and an oversized
    // file is refused without reading it.
    if (::stat(path.c_str(), &st) != 0)
        return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail(path + " is " + KindOfFile(st.st_mode) + ", not a record file");
    // A recording's file is a few megabytes at most; a larger one is read no further.
    if (st.st_size > static_cast<off_t>(RECORD_REWRITE_MAX))
        return fail(path + " is larger than a record file of " + std::to_string(REC_LINES_MAX) + " samples");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(std::strerror(errno));
    std::string bytes;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            return fail(why);
        }
        if (n == 0)
            break;
        // The limit is checked again while reading, in case the file grew after stat.
        if (bytes.size() + static_cast<std::size_t>(n) > RECORD_REWRITE_MAX) {
            ::close(fd);
            return fail(path + " is larger than a record file of " + std::to_string(REC_LINES_MAX) + " samples");
        }
        bytes.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Line 4 begins after the third line end.
    std::size_t at = 0;
    for (int line = 0; line < 3; ++line) {
        at = bytes.find('\n', at);
        if (at == std::string::npos)
            return fail(path + " has no line 4");
        ++at;
    }
    const std::string label = HEADER_LABELS[3];
    const std::size_t end = bytes.find("\r\n", at);
    if (bytes.compare(at, label.size(), label) != 0 || end == std::string::npos)
        return fail(path + ": line 4 is not \"" + label.substr(0, label.size() - 1) + "\"");
    // Only the digits between the label's tab and the CR LF are swapped. "Number of
    // Samples:\t0\r\n" with count 1500 becomes "Number of Samples:\t1500\r\n", and every other
    // byte stays as it was.
    bytes.replace(at + label.size(), end - at - label.size(), std::to_string(count));
    return WriteFileAtomically(path, bytes, error);
}

int FormatRecordLine(char *buf, int size, const char *time, const RAW &r)
{
    // M_VAL_um is read as int32_t before printing, so it prints signed while the other four values
    // print unsigned.
    const int n = std::snprintf(buf, static_cast<std::size_t>(size), "%s\t%u\t%u\t%u\t%u\t%d\r\n", time,
                                static_cast<unsigned>(r.M_VALUE), static_cast<unsigned>(r.E_LEFT),
                                static_cast<unsigned>(r.E_RIGHT), static_cast<unsigned>(r.EDGES),
                                static_cast<int>(static_cast<int32_t>(r.M_VAL_um)));
    // A result that failed or was cut (n >= size) returns 0, so a caller never gets a partial
    // line.
    return (n > 0 && n < size) ? n : 0;
}

bool AppendToFile(const std::string &path, const char *data, std::size_t n, bool create, std::string *error)
{
    // With O_APPEND, each write lands at the end of the file even if another writer has added to
    // it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    // Where this append begins: a write that fails part way (a full disk, a
    // file-size limit) is taken back to the end of its last complete line.
    const off_t start = ::lseek(fd, 0, SEEK_END);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        // A write that returns 0 is treated as failure, so the loop cannot spin without progress.
        if (w <= 0) {
            std::string why = w < 0 ? std::strerror(errno) : "nothing written";
            if (done > 0 && start >= 0) {
                std::size_t keep = done;
                // `keep` moves back to just after the last LF written. If 25 bytes were written
                // with line ends at bytes 10 and 20, keep is 20 and the file is cut to start + 20.
                // With no LF at all it is cut back to `start`.
                while (keep > 0 && data[keep - 1] != '\n')
                    --keep;
                if (keep < done && ::ftruncate(fd, start + static_cast<off_t>(keep)) != 0)
                    why += "; the cut line stays in the file: " + std::string(std::strerror(errno));
            }
            if (error)
                *error = why;
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    // An error reported by close also fails the append.
    if (::close(fd) != 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    return true;
}

namespace {

// Checks one complete line (its LF taken off) of a record file and hands a data
// line to `onLine`. False with the reason in `why`.
bool TakeRecordLine(std::string &line, long number, RecordFileInfo &info, const RecordLineHandler &onLine,
                    std::vector<std::string> &fields, std::string &why)
{
    // The caller has already taken off the LF; a line without its CR is refused even inside a file
    // that is otherwise well formed.
    if (line.empty() || line.back() != '\r') {
        why = "does not end with CR LF";
        return false;
    }
    line.pop_back();
    if (number <= 6) {
        const std::size_t label = std::strlen(HEADER_LABELS[number - 1]);
        if (line.compare(0, label, HEADER_LABELS[number - 1]) != 0) {
            why = "not a record file header line";
            return false;
        }
        if (number == 1)
            info.date = line.substr(label);
        else if (number == 2)
            info.time = line.substr(label);
        return true;
    }
    if (number == 7) {
        if (line + "\r\n" != RECORD_COLUMN_HEADER) {
            why = "not the record file's column header";
            return false;
        }
        return true;
    }
    // `fields` is reused from line to line, so its storage is not allocated again for each data
    // line.
    fields.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    // A data line has exactly one time and RECORD_COLUMNS values; any extra or missing tab changes
    // the count.
    if (fields.size() != 1 + RECORD_COLUMNS || !IsTime(fields[0])) {
        why = "not a data line (time and " + std::to_string(RECORD_COLUMNS) + " values)";
        return false;
    }
    double v[RECORD_COLUMNS];
    for (int c = 0; c < RECORD_COLUMNS; ++c)
        if (!ParseInteger(fields[static_cast<std::size_t>(c) + 1], v[c])) {
            why = std::string("value of ") + RECORD_COLUMN_NAMES[c] + " is not an integer";
            return false;
        }
    // The handler's answer decides the line. When it returns false, the handler's own `why`
    // becomes the reason, with the line number added by the caller.
    return onLine(fields[0], v, why);
}

// Closes a descriptor when it goes out of scope.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};
} // namespace

bool ReadRecordFile(const std::string &path, RecordFileInfo &info, const RecordLineHandler &onLine,
                    std::string &error, std::string *warning)
{
    if (warning)
        warning->clear();
    // Opened without waiting (a FIFO would block the open until a writer
    // comes); only a regular file is read, and it is read a block at a time.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // `closer` closes the descriptor on every return path below.
    const FdCloser closer{fd};
    struct stat st {};
    // fstat checks the file that was opened, not the path, so the checked file is the one read.
    if (::fstat(fd, &st) != 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is " + KindOfFile(st.st_mode) + ", not a record file";
        return false;
    }

    // `number` counts complete lines, so the line being built is number + 1, and failures inside
    // it name that number.
    long number = 0;   // complete lines so far
    auto fail = [&](long where, const std::string &why) {
        error = path + ": line " + std::to_string(where) + ": " + why;
        return false;
    };
    std::string line;   // the line being assembled, never more than RECORD_READ_LINE_MAX bytes
    line.reserve(RECORD_READ_LINE_MAX);
    std::vector<std::string> fields;
    char block[16384];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        const char *p = block;
        const char *const end = block + got;
        while (p < end) {
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char *const stop = lf ? lf + 1 : end;
            const std::size_t take = static_cast<std::size_t>(stop - p);
            // The limit counts the LF as well, so a line is refused as soon as its bytes so far
            // would pass RECORD_READ_LINE_MAX.
            if (line.size() + take > RECORD_READ_LINE_MAX)
                return fail(number + 1, "longer than " + std::to_string(RECORD_READ_LINE_MAX) +
                                            " bytes: not a record file line");
            line.append(p, lf ? take - 1 : take);
            p = stop;
            // Without an LF the rest of the block is only the start of a line; it waits in `line`
            // for the next read.
            if (!lf)
                break;
            ++number;
            if (std::string why; !TakeRecordLine(line, number, info, onLine, fields, why))
                return fail(number, why);
            line.clear();
        }
    }
    if (!line.empty()) {
        // The file ends inside a line: a writer stopped by a full disk leaves
        // this behind. A cut data line is left out; a cut header is no header.
        const std::string cut = "(line " + std::to_string(number + 1) + ", " + std::to_string(line.size()) +
                                (line.size() == 1 ? " byte" : " bytes") + ")";
        // A cut line within the first seven is fatal, because the header is then incomplete. A cut
        // data line after it is dropped, never reaching `onLine`, and the read still succeeds.
        if (number < 7)
            return fail(number + 1, "cut off (the file ends without its line end); the record file's header is incomplete");
        if (warning)
            *warning = path + ": the last line " + cut +
                       " is cut off (the file ends without its line end); it is left out";
        return true;
    }
    // A file of fewer than seven complete lines, including an empty file, is refused.
    if (number < 7)
        return fail(number + 1, "the record file's header is incomplete");
    return true;
}

bool ReadRecordStats(const std::string &path, std::vector<ColumnStats> &out, std::string &error, std::string *warning)
{
    RunningStats figures[RECORD_COLUMNS];
    RecordFileInfo info;
    // The lambda feeds each data line's values into its column's RunningStats. `out` is written
    // only when the whole file reads.
    const bool read = ReadRecordFile(
        path, info,
        [&](const std::string &, const double (&v)[RECORD_COLUMNS], std::string &) {
            for (int c = 0; c < RECORD_COLUMNS; ++c)
                figures[c].add(v[c]);
            return true;
        },
        error, warning);
    if (!read)
        return false;
    out = ColumnFigures(figures);
    return true;
}

std::vector<ColumnStats> ColumnFigures(const RunningStats (&figures)[RECORD_COLUMNS])
{
    std::vector<ColumnStats> out;
    for (int c = 0; c < RECORD_COLUMNS; ++c) {
        ColumnStats s;
        s.name = RECORD_COLUMN_NAMES[c];
        const RunningStats &f = figures[c];
        s.count = f.count;
        // A column with no samples keeps the ColumnStats defaults for mean, spread and range,
        // since RunningStats holds no figures for it.
        if (f.count > 0) {
            s.mean = f.mean;
            s.stddev = f.stddev();
            s.min = f.min;
            s.max = f.max;
            // The range is max minus min: a column from 12 to 40 gives 28.
            s.range = f.max - f.min;
        }
        out.push_back(s);
    }
    return out;
}

namespace {
// Seconds since midnight of an "HH:MM:SS" text; -1 when it is no time of day.
int SecondsOfDay(const std::string &t)
{
    if (!IsTime(t))
        return -1;
    const int h = (t[0] - '0') * 10 + (t[1] - '0');
    const int m = (t[3] - '0') * 10 + (t[4] - '0');
    const int sec = (t[6] - '0') * 10 + (t[7] - '0');
    // The ranges are checked here because IsTime checks shape only. "13:05:09" gives (13 * 60 + 5)
    // * 60 + 9 = 47109, and "24:00:00" gives -1.
    if (h > 23 || m > 59 || sec > 59)
        return -1;
    return (h * 60 + m) * 60 + sec;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    // Years are counted from March, so February falls at the end of its year and a leap day moves
    // no later month. A date in January or February counts in the year before.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The March-based day of year comes from (153 * month + 2) / 5. For month index 1 (April) that
    // is (153 + 2) / 5 = 31, the 31 days of March.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}
void CivilFromDays(long z, long &y, unsigned &m, unsigned &d)
{
    z += 719468;
    // The days are split into 400-year eras of 146097 days each (400 * 365 + 97 leap days), and
    // the year, month and day are found within the era.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// The day number of an "MM-DD-YYYY" date; false when it is none.
bool ParseRecordDate(const std::string &t, long &day)
{
    // Dates are MM-DD-YYYY: ten characters, dashes at 2 and 5, digits elsewhere.
    if (t.size() != 10 || t[2] != '-' || t[5] != '-')
        return false;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
            return false;
    const unsigned m = static_cast<unsigned>((t[0] - '0') * 10 + (t[1] - '0'));
    const unsigned d = static_cast<unsigned>((t[3] - '0') * 10 + (t[4] - '0'));
    const long y = std::stol(t.substr(6));
    // Month and day are range-checked before conversion, so DaysFromCivil only sees months 1 to 12
    // and days 1 to 31.
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    day = DaysFromCivil(y, m, d);
    long y2;
    unsigned m2, d2;
    CivilFromDays(day, y2, m2, d2);
    // The round trip refuses days that the month lacks. A 31st of April converts to a day number
    // that comes back as the 1st of May, so it fails.
    return y2 == y && m2 == m && d2 == d;   // no 31st of April
}

std::string IsoDateTime(long day, const std::string &time)
{
    long y;
    unsigned m, d;
    CivilFromDays(day, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04ld-%02u-%02uT", y, m, d);
    // The result is "YYYY-MM-DDT" followed by the time as written, for example "...T13:05:09".
    return buf + time;
}
} // namespace

const char *const RECORD_CSV_HEADER =
    "TIME [ISO 8601],M-VALUE [pixel],M-VAL [\xC2\xB5m],E-LEFT [pixel],E-RIGHT [pixel],EDGES [count]\r\n";

bool RecordFileToCsv(const std::string &path, std::string &csv, std::string &error, std::string *warning)
{
    // The header goes in first, so a file with a full header and no data lines gives the header
    // alone.
    csv = RECORD_CSV_HEADER;
    RecordFileInfo info;
    long day = 0;
    int previous = -1;   // seconds of day of the line before (the start time before the first)
    bool started = false;
    const bool read = ReadRecordFile(
        path, info,
        [&](const std::string &time, const double (&v)[RECORD_COLUMNS], std::string &why) {
            // The date and start time are parsed at the first data line, where they are first
            // needed; `previous` starts at the start time.
            if (!started) {
                started = true;
                if (!ParseRecordDate(info.date, day)) {
                    why = "the date of line 1 is not MM-DD-YYYY: '" + info.date + "'";
                    return false;
                }
                previous = SecondsOfDay(info.time);
                if (previous < 0) {
                    why = "the time of line 2 is not HH:MM:SS: '" + info.time + "'";
                    return false;
                }
            }
            const int now = SecondsOfDay(time);
            if (now < 0) {
                why = "the time '" + time + "' is no time of day";
                return false;
            }
            // The lines carry the time of day only: a time before the one of the
            // line above is a sample of the next day.
            if (now < previous)
                ++day;
            previous = now;
            csv += IsoDateTime(day, time);
            // The record file's order is M-VALUE, E-LEFT, E-RIGHT, EDGES, M-VAL[um].
            for (const int c : {0, 4, 1, 2, 3}) {
                csv += ',';
                // The values are whole numbers, because ParseInteger took them from integer text,
                // so converting to long long loses nothing.
                csv += std::to_string(static_cast<long long>(v[c]));
            }
            csv += "\r\n";
            return true;
        },
        error, warning);
    return read;
}

std::string FormatColumnStats(const ColumnStats &s)
{
    // Mean and standard deviation get three decimals. Min, max and range get none, since they come
    // from integer samples.
    return s.name + ": count=" + std::to_string(s.count) + " mean=" + FormatFixed(s.mean, 3) +
           " stddev=" + FormatFixed(s.stddev, 3) + " min=" + FormatFixed(s.min, 0) + " max=" + FormatFixed(s.max, 0) +
           " range=" + FormatFixed(s.range, 0);
}

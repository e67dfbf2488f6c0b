// The record file: header, data lines, appending and reading it back.
#include "files/recordfile.h"

#include "files/numtext.h"
#include "files/runningstats.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

const char *const RECORD_COLUMN_HEADER = "TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n";

namespace {
const char *const COLUMN_NAMES[RECORD_COLUMNS] = {"M-VALUE", "E-LEFT", "E-RIGHT", "EDGES", "M-VAL[um]"};
// Labels of header lines 1 to 6 ("\xB5" is the µ of the file's 8-bit text).
const char *const HEADER_LABELS[6] = {"Date:\t", "Time:\t", "Time-Increment[s]:\t", "Number of Samples:\t",
                                      "Offset-Value [\xB5m]:\t", "Slope-Value [\xB5m/pixel]:\t"};

bool IsTime(const std::string &t)
{
    return t.size() == 8 && t[2] == ':' && t[5] == ':' &&
           std::isdigit(static_cast<unsigned char>(t[0])) && std::isdigit(static_cast<unsigned char>(t[1])) &&
           std::isdigit(static_cast<unsigned char>(t[3])) && std::isdigit(static_cast<unsigned char>(t[4])) &&
           std::isdigit(static_cast<unsigned char>(t[6])) && std::isdigit(static_cast<unsigned char>(t[7]));
}

bool ParseInteger(const std::string &s, double &out)
{
    if (s.empty() || s.size() > 11)
        return false;
    char *end = nullptr;
    errno = 0;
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

int FormatRecordLine(char *buf, int size, const char *time, const RAW &r)
{
    const int n = std::snprintf(buf, static_cast<std::size_t>(size), "%s\t%u\t%u\t%u\t%u\t%d\r\n", time,
                                static_cast<unsigned>(r.M_VALUE), static_cast<unsigned>(r.E_LEFT),
                                static_cast<unsigned>(r.E_RIGHT), static_cast<unsigned>(r.EDGES),
                                static_cast<int>(static_cast<int32_t>(r.M_VAL_um)));
    return (n > 0 && n < size) ? n : 0;
}

bool AppendToFile(const std::string &path, const char *data, std::size_t n, bool create, std::string *error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (error)
                *error = w < 0 ? std::strerror(errno) : "nothing written";
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadRecordStats(const std::string &path, std::vector<ColumnStats> &out, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    RunningStats figures[RECORD_COLUMNS];
    std::string line;
    long number = 0;
    auto fail = [&](const std::string &why) {
        error = path + ": line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (in.eof())
            return fail("cut off (no line end)");
        if (line.empty() || line.back() != '\r')
            return fail("does not end with CR LF");
        line.pop_back();
        if (number <= 6) {
            if (line.compare(0, std::strlen(HEADER_LABELS[number - 1]), HEADER_LABELS[number - 1]) != 0)
                return fail("not a record file header line");
            continue;
        }
        if (number == 7) {
            if (line + "\r\n" != RECORD_COLUMN_HEADER)
                return fail("not the record file's column header");
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields.size() != 1 + RECORD_COLUMNS || !IsTime(fields[0]))
            return fail("not a data line (time and " + std::to_string(RECORD_COLUMNS) + " values)");
        double v[RECORD_COLUMNS];
        for (int c = 0; c < RECORD_COLUMNS; ++c)
            if (!ParseInteger(fields[static_cast<std::size_t>(c) + 1], v[c]))
                return fail(std::string("value of ") + COLUMN_NAMES[c] + " is not an integer");
        for (int c = 0; c < RECORD_COLUMNS; ++c)
            figures[c].add(v[c]);
    }
    if (number < 7) {
        ++number;
        return fail("the record file's header is incomplete");
    }
    out.clear();
    for (int c = 0; c < RECORD_COLUMNS; ++c) {
        ColumnStats s;
        s.name = COLUMN_NAMES[c];
        const RunningStats &f = figures[c];
        s.count = f.count;
        if (f.count > 0) {
            s.mean = f.mean;
            s.stddev = f.stddev();
            s.min = f.min;
            s.max = f.max;
            s.range = f.max - f.min;
        }
        out.push_back(s);
    }
    return true;
}

std::string FormatColumnStats(const ColumnStats &s)
{
    return s.name + ": count=" + std::to_string(s.count) + " mean=" + FormatFixed(s.mean, 3) +
           " stddev=" + FormatFixed(s.stddev, 3) + " min=" + FormatFixed(s.min, 0) + " max=" + FormatFixed(s.max, 0) +
           " range=" + FormatFixed(s.range, 0);
}

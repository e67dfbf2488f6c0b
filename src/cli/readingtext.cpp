// The texts of one reading: local time and tolerance word.
#include "cli/readingtext.h"

#include "link/records.h"
#include "link/session.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <ctime>

// Copies the text without its terminating zero and returns the position just after it, so that
// calls chain; the caller must leave room.
char *PutText(char *at, const char *text)
{
    const std::size_t n = std::strlen(text);
    std::memcpy(at, text, n);
    return at + n;
}

// Fills from the right, v % 10 into the last place: v 7 with 2 digits gives "07", and digits
// beyond the width fall away, so 2026 with 2 gives "26".
char *PutDigits(char *at, long v, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return at + digits;
}

char *PutLocalTime(char *at)
{
    // The clock is read once, so the seconds and the milliseconds come from the same instant.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec;
    tm local {};
    ::localtime_r(&seconds, &local);
    at = PutDigits(at, local.tm_year + 1900L, 4);
    *at++ = '-';
    at = PutDigits(at, local.tm_mon + 1, 2);
    *at++ = '-';
    at = PutDigits(at, local.tm_mday, 2);
    *at++ = 'T';
    at = PutDigits(at, local.tm_hour, 2);
    *at++ = ':';
    at = PutDigits(at, local.tm_min, 2);
    *at++ = ':';
    at = PutDigits(at, local.tm_sec, 2);
    *at++ = '.';
    // Nanoseconds over a million are the milliseconds: 250000000 gives "250".
    at = PutDigits(at, now.tv_nsec / 1000000, 3);
    // tm_gmtoff is in seconds: 3600 gives 60 minutes, written "+01:00"; -12600 gives -210 minutes,
    // written "-03:30".
    long offset = local.tm_gmtoff / 60;   // minutes east of UTC
    *at++ = offset < 0 ? '-' : '+';
    if (offset < 0)
        offset = -offset;
    at = PutDigits(at, offset / 60 % 100, 2);
    *at++ = ':';
    return PutDigits(at, offset % 60, 2);
}

const char *ToleranceWord(ToleranceState state)
{
    switch (state) {
    case TOL_ABOVE: return "above";
    case TOL_BELOW: return "below";
    default: return "ok";
    }
}

char *PutReadingJsonFields(char *at, char *end)
{
    // The values are those of the session's raw record when this is called.
    const RAW &raw = Session().records.raw;
    at = PutText(at, "\"time\":\"");
    at = PutLocalTime(at);
    at = PutText(at, "\",\"M-VALUE\":");
    at = std::to_chars(at, end, raw.M_VALUE).ptr;
    at = PutText(at, ",\"M-VAL[um]\":");
    // The cast makes the member print as a signed number.
    at = std::to_chars(at, end, static_cast<int32_t>(raw.M_VAL_um)).ptr;   // signed, as the record file has it
    at = PutText(at, ",\"E-LEFT\":");
    at = std::to_chars(at, end, raw.E_LEFT).ptr;
    at = PutText(at, ",\"E-RIGHT\":");
    at = std::to_chars(at, end, raw.E_RIGHT).ptr;
    at = PutText(at, ",\"EDGES\":");
    at = std::to_chars(at, end, raw.EDGES).ptr;
    at = PutText(at, ",\"tolerance\":\"");
    at = PutText(at, ToleranceWord(MeasuredToleranceState()));
    *at++ = '"';
    return at;
}

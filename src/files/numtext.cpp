// Locale-independent number texts for files and the command line.
#include "files/numtext.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace {
std::string ToChars(double v, std::chars_format format, int precision)
{
    char buf[400];   // a fixed double with a few decimals needs at most 309 + 1 + decimals
    const auto r = std::to_chars(buf, buf + sizeof buf, v, format, precision);
    if (r.ec != std::errc())
        return std::string();
    return std::string(buf, r.ptr);
}
} // namespace

std::string FormatReal(double v, int significant) { return ToChars(v, std::chars_format::general, significant); }

std::string FormatFixed(double v, int decimals) { return ToChars(v, std::chars_format::fixed, decimals); }

bool ParseReal(const std::string &text, double &out)
{
    const char *first = text.data();
    const char *last = first + text.size();
    if (first != last && *first == '+' && ++first != last && (*first == '+' || *first == '-'))
        return false;   // one sign at most
    if (first == last)
        return false;
    const char *digits = *first == '-' ? first + 1 : first;
    if (digits == last || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.'))
        return false;   // from_chars would take "inf" and "nan"
    double v = 0;
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

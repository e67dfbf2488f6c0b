// Numbers as the files and the command line write them: always with the dot,
// whatever locale the program runs under (the window's application object sets
// the C library's locale from LANG/LC_*, which printf and strtod then follow).
#pragma once

#include <string>

// As printf's "%.<significant>g" in the C locale.
std::string FormatReal(double v, int significant = 10);
// As printf's "%.<decimals>f" in the C locale.
std::string FormatFixed(double v, int decimals);
// A whole text as a finite decimal number with the dot ("0.5", "-12", "1e3",
// "+7.9"). False for anything else: blanks, a comma, trailing text, inf, nan,
// hexadecimal.
[[nodiscard]] bool ParseReal(const std::string &text, double &out);

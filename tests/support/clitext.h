// Small text helpers of the command-line tests: what the program printed, the
// parameter files it wrote, and whether the German locale is there to try.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

inline bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The file's text with the value of one "tag = value" line replaced.
inline std::string WithValue(std::string text, const std::string &tag, const std::string &value)
{
    const std::size_t at = text.find("\n" + tag + " = ");
    EXPECT_NE(at, std::string::npos) << tag;
    if (at == std::string::npos)
        return text;
    const std::size_t start = at + 1 + tag.size() + 3;
    text.replace(start, text.find('\r', start) - start, value);
    return text;
}

// Whether the German locale is installed (the set-up builds it).
inline bool GermanLocaleInstalled()
{
    const char *now = std::setlocale(LC_ALL, nullptr);
    const std::string previous = now ? now : "C";
    const bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_ALL, previous.c_str());
    return ok;
}

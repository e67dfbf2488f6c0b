// Numbers in files and on the command line keep the dot under a locale with the
// decimal comma (the window's application object sets the C library's locale
// from the environment, so a German user's printf and strtod use the comma).
#include "files/numtext.h"
#include "files/recordfile.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

// The C library's locale set to German for the lifetime of the object.
class GermanLocale {
public:
    GermanLocale()
    {
        const char *now = std::setlocale(LC_ALL, nullptr);
        previous_ = now ? now : "C";
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

std::string Printf(const char *format, double v)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

TEST(NumberText, SameAsPrintfInTheCLocale)
{
    const char *now = std::setlocale(LC_ALL, nullptr);
    const std::string previous = now ? now : "C";
    std::setlocale(LC_ALL, "C");
    for (double v : {0.0, 0.5, 7.9, 30.0025, 0.1234567, -12.0, 1e-7, 123456789012.0, 1.0 / 3.0, 2.5e30}) {
        EXPECT_EQ(FormatReal(v), Printf("%.10g", v)) << v;
        EXPECT_EQ(FormatFixed(v, 3), Printf("%.3f", v)) << v;
        EXPECT_EQ(FormatFixed(v, 0), Printf("%.0f", v)) << v;
    }
    std::setlocale(LC_ALL, previous.c_str());

    const struct {
        const char *text;
        bool ok;
        double value;
    } cases[] = {
        {"0.5", true, 0.5},   {"+7.9", true, 7.9}, {"-12", true, -12}, {"1e3", true, 1000}, {".25", true, 0.25},
        {"0,5", false, 0},    {"", false, 0},      {" 1", false, 0},   {"1 ", false, 0},    {"inf", false, 0},
        {"nan", false, 0},    {"0x10", false, 0},  {"+-1", false, 0},  {"1e999", false, 0}, {"-", false, 0},
    };
    for (const auto &c : cases) {
        double v = -99;
        EXPECT_EQ(ParseReal(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
    }
}

TEST(NumberText, FilesAndFiguresKeepTheDotUnderAGermanLocale)
{
    GermanLocale german;
    ASSERT_TRUE(german.active()) << "the locale de_DE.UTF-8 is missing (scripts/setup.sh builds it)";
    ASSERT_EQ(Printf("%.1f", 0.5), "0,5");   // the locale really has the decimal comma

    const std::string header = RecordFileHeader("12-16-2026", "10:00:00", 0.5, 4, -3, 7.9);
    EXPECT_NE(header.find("Time-Increment[s]:\t0.5\r\n"), std::string::npos) << header;
    EXPECT_NE(header.find("Slope-Value [\xB5m/pixel]:\t7.9\r\n"), std::string::npos) << header;

    ColumnStats s;
    s.name = "M-VALUE";
    s.count = 3;
    s.mean = 718.0;
    s.stddev = 1.5;
    s.min = 716;
    s.max = 720;
    s.range = 4;
    EXPECT_EQ(FormatColumnStats(s), "M-VALUE: count=3 mean=718.000 stddev=1.500 min=716 max=720 range=4");

    double v = 0;
    EXPECT_TRUE(ParseReal("0.5", v));
    EXPECT_EQ(v, 0.5);
    EXPECT_FALSE(ParseReal("0,5", v));
    EXPECT_EQ(FormatReal(30.0025), "30.0025");
}

} // namespace

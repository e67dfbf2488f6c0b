// mx-zelph-cli params send against the simulator: a parameter file's values are
// judged for the sensor before anything is written to it. What the repair of a
// shown record puts right is sent repaired and named; anything else the sensor
// may not hold is refused with field, value and what it may hold, and no write
// request reaches the sensor.
#include "textfile.h"
#include "clitext.h"
#include "simprocess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The requests that write the parameter record (to RAM, order 1, or EEPROM,
// order 3) in the simulator's request log.
int LoggedParameterWrites(const std::string &log)
{
    const std::string text = ReadFile(log);
    const std::regex write(" order=(1|3) param=");
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), write), std::sregex_iterator()));
}

// The program's own messages on standard error (the link's status lines left out).
std::vector<std::string> Messages(const std::string &err)
{
    const std::string prefix = "mx-zelph-cli: ";
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

// The file's text with a second line for a tag, after the last parameter line.
std::string WithSecondLine(std::string text, const std::string &line)
{
    const std::size_t at = text.find("\r\n", text.find("\nPara26 = "));
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        text.insert(at + 2, line + "\r\n");
    return text;
}

struct ValueCase {
    const char *what;
    std::vector<std::string> simOptions;
    std::vector<std::pair<std::string, std::string>> values;   // tag, value as written in the file
    std::string secondLine;                                   // a line added after Para26, or ""
    int exitCode;
    std::string errHas;     // a part of standard error
    std::string stored;     // sent: a "tag = value" line the sensor then reports, or ""
};

TEST(CliParamValues, TheFileIsJudgedForTheSensorAndNothingUncheckedIsSent)
{
    const std::vector<std::string> mx16{"--model", "K-ORB-MX-(F)-16-CL"};   // 2048 pixels, averages up to 1024
    const ValueCase cases[] = {
        // Nothing to repair, nothing to refuse; the reserved words are carried whatever they hold.
        {"valid", {}, {{"Teach-Value", "3000"}, {"Para25", "65535"}}, "", 0, "", "Para25 = 65535"},
        // Put right by the repair of a shown record: sent repaired, and named.
        {"repaired", mx16, {{"Average", "2000"}}, "", 0, "corrected Average: 2000 in the file, 1024 sent\n", "Average = 1024"},
        // Fields without a repair: a value outside the sensor's list or range.
        {"CCD mode outside its list", {}, {{"CCD-Operation-Mode", "65535"}}, "", 2,
         "(FILE: CCD-Operation-Mode: 65535 is not one of 0..1)\n", ""},
        {"zoom mode outside its list", {}, {{"Analog-Zoom-Mode", "999"}}, "", 2, "(FILE: Analog-Zoom-Mode: 999 is not one of ", ""},
        {"teach value beyond the line", {}, {{"Teach-Value", "65535"}}, "", 2,
         "(FILE: Teach-Value: 65535 is not within 1..6144)\n", ""},
        // A repair that keeps a value the list does not hold (1024 on a sensor that averages up to 512).
        {"repair outside the list", {}, {{"Average", "2000"}}, "", 2, "(FILE: Average: 2000 is not one of 1, 2, 4, ... 512)\n", ""},
        // Beyond 16 bits or negative: never cut to 16 bits (70000 would be sent as 4464).
        {"beyond 16 bits", {}, {{"Eval-End", "70000"}}, "", 2, "(FILE: Eval-End: 70000 is not within 1..6144)\n", ""},
        {"negative", {}, {{"Upper-Tolerance", "-5"}}, "", 2, "(FILE: Upper-Tolerance: -5 is not within 1..6144)\n", ""},
        {"reserved word beyond 16 bits", {}, {{"Para26", "65536"}}, "", 2, "(FILE: Para26: 65536 is not within 0..65535)\n", ""},
        // The rule that spans fields.
        {"window begins after its end", {}, {{"Eval-Begin", "6000"}, {"Eval-End", "10"}}, "", 2,
         "(FILE: Eval-Begin: 6000 is not within 1..10 (the evaluation window may not begin after its end, Eval-End 10))\n", ""},
        // A tag given twice: which one would count is not guessed.
        {"duplicate key", {}, {}, "Upper-Tolerance = 50", 2, "(FILE: Upper-Tolerance is given twice (lines 9 and 29))\n", ""},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string log = dir.filePath("requests.log").toStdString();
        const std::string file = dir.filePath("p.ini").toStdString();
        std::vector<std::string> options{"--log", log};
        options.insert(options.end(), c.simOptions.begin(), c.simOptions.end());
        SimProcess sim;
        ASSERT_TRUE(sim.start(options)) << sim.error();

        const CliResult get = RunCli({"--tcp", sim.tcpTarget(), "params", "get", "-o", file});
        ASSERT_EQ(get.exitCode, 0) << get.err;
        std::string text = ReadFile(file);
        for (const auto &[tag, value] : c.values)
            text = WithValue(text, tag, value);
        if (!c.secondLine.empty())
            text = WithSecondLine(text, c.secondLine);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        ASSERT_EQ(LoggedParameterWrites(log), 0);

        const CliResult r = RunCli({"--tcp", sim.tcpTarget(), "params", "send", file});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        std::string words = c.errHas;
        if (const std::size_t at = words.find("FILE"); at != std::string::npos)
            words.replace(at, 4, file);
        EXPECT_TRUE(Has(r.err, words)) << r.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(LoggedParameterWrites(log), 0) << "a refused file reached the sensor";
            // One line per problem, and no word of a repair.
            EXPECT_EQ(Messages(r.err).size(), 1u) << r.err;
            EXPECT_FALSE(Has(r.err, "corrected ")) << r.err;
            continue;
        }
        EXPECT_EQ(LoggedParameterWrites(log), 1);
        const CliResult back = RunCli({"--tcp", sim.tcpTarget(), "params", "get"});
        ASSERT_EQ(back.exitCode, 0) << back.err;
        EXPECT_TRUE(Has(back.out, "\r\n" + c.stored + "\r\n")) << back.out;
    }
}

// Every problem of a file is named at once, one line each, before anything is sent.
TEST(CliParamValues, EachProblemOnItsOwnLine)
{
    QTemporaryDir dir;
    const std::string log = dir.filePath("requests.log").toStdString();
    const std::string file = dir.filePath("p.ini").toStdString();
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--log", log})) << sim.error();
    const CliResult get = RunCli({"--tcp", sim.tcpTarget(), "params", "get", "-o", file});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    std::string text = WithValue(ReadFile(file), "CCD-Operation-Mode", "65535");
    text = WithValue(text, "Eval-Begin", "6000");
    text = WithValue(text, "Eval-End", "10");
    text = WithValue(text, "Filter-Type", "100");   // repaired, would be named only when sent
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    for (const char *place : {"", "--eeprom"}) {
        std::vector<std::string> args{"--tcp", sim.tcpTarget(), "params", "send", file};
        if (*place)
            args.insert(args.begin() + 4, place);
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        const std::vector<std::string> expected{
            "Parameter not read from file! (" + file + ": CCD-Operation-Mode: 65535 is not one of 0..1)",
            "Parameter not read from file! (" + file +
                ": Eval-Begin: 6000 is not within 1..10 (the evaluation window may not begin after its end, Eval-End 10))"};
        EXPECT_EQ(Messages(r.err), expected) << r.err;
        EXPECT_FALSE(Has(r.err, "corrected ")) << r.err;
    }
    EXPECT_EQ(LoggedParameterWrites(log), 0);
}

} // namespace

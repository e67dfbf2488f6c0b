// mx-zelph-cli against the simulator: a hand-edited parameter file is sent as
// the panel's Get from a file shows it, and numbers keep the dot under a
// German locale.
#include "textfile.h"
#include "clitext.h"
#include "simprocess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

int CountLines(const std::string &text, const std::string &prefix)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        n += line.rfind(prefix, 0) == 0;
    return n;
}

TEST(CliParamsSend, SendsTheRecordAsGetFromAFileRepairsItAndNamesEachRepair)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    QTemporaryDir dir;
    const std::string file = dir.filePath("p.ini").toStdString();
    const CliResult get = RunCli({"--tcp", sim.tcpTarget(), "params", "get", "-o", file});
    ASSERT_EQ(get.exitCode, 0) << get.err;
    std::string text = ReadFile(file);
    text = WithValue(text, "Power", "70000");
    text = WithValue(text, "Eval-Mode", "9");
    text = WithValue(text, "Filter-Type", "100");
    text = WithValue(text, "Eval-End", "0");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    for (const bool eeprom : {false, true}) {
        SCOPED_TRACE(eeprom ? "EEPROM" : "RAM");
        std::vector<std::string> send{"--tcp", sim.tcpTarget(), "params", "send", file};
        std::vector<std::string> back{"--tcp", sim.tcpTarget(), "params", "get"};
        if (eeprom) {
            send.insert(send.begin() + 4, "--eeprom");
            back.push_back("--eeprom");
        }
        const CliResult r = RunCli(send);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.err, "corrected Power: 70000 in the file, 500 sent\n")) << r.err;
        EXPECT_TRUE(Has(r.err, "corrected Eval-Mode: 9 in the file, 4 sent\n")) << r.err;
        EXPECT_TRUE(Has(r.err, "corrected Filter-Type: 100 in the file, 2 sent\n")) << r.err;
        EXPECT_TRUE(Has(r.err, "corrected Eval-End: 0 in the file, 256 sent\n")) << r.err;
        EXPECT_EQ(CountLines(r.err, "corrected "), 4) << r.err;

        // What the sensor holds now, as it reports it.
        const CliResult stored = RunCli(back);
        ASSERT_EQ(stored.exitCode, 0) << stored.err;
        EXPECT_TRUE(Has(stored.out, "\r\nPower = 500\r\n")) << stored.out;
        EXPECT_TRUE(Has(stored.out, "\r\nEval-Mode = 4\r\n")) << stored.out;
        EXPECT_TRUE(Has(stored.out, "\r\nFilter-Type = 2\r\n")) << stored.out;
        EXPECT_TRUE(Has(stored.out, "\r\nEval-End = 256\r\n")) << stored.out;
    }

    // A file sent as it is names nothing.
    const CliResult clean = RunCli({"--tcp", sim.tcpTarget(), "params", "get", "-o", file});
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const CliResult again = RunCli({"--tcp", sim.tcpTarget(), "params", "send", file});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(CountLines(again.err, "corrected "), 0) << again.err;
}

TEST(CliLocale, NumbersTakenPrintedAndWrittenKeepTheDotUnderAGermanLocale)
{
    ASSERT_TRUE(GermanLocaleInstalled()) << "the locale de_DE.UTF-8 is missing (scripts/setup.sh builds it)";
    const std::vector<std::string> german{"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"};
    SimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    QTemporaryDir dir;
    const std::string file = dir.filePath("rec.dat").toStdString();

    const CliResult rec = RunCliWithEnv({"--tcp", sim.tcpTarget(), "record", "-n", "3", "-i", "0.5", "-o", file}, german);
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    const std::string text = ReadFile(file);
    EXPECT_TRUE(Has(text, "Time-Increment[s]:\t0.5\r\n")) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("Slope-Value \\[\xB5m/pixel\\]:\t-?[0-9]+(\\.[0-9]+)?\r\n")))
        << text;

    const CliResult stats = RunCliWithEnv({"stats", file}, german);
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_TRUE(std::regex_search(stats.out, std::regex("M-VALUE: count=3 mean=[0-9]+\\.[0-9]{3} stddev=[0-9]+\\.[0-9]{3} ")))
        << stats.out;

    const CliResult w = RunCliWithEnv({"--tcp", sim.tcpTarget(), "calib", "write", "--slope", "7.9", "--offset", "-12"}, german);
    ASSERT_EQ(w.exitCode, 0) << w.err;
    EXPECT_TRUE(Has(w.out, "UMSLOPE_x16384: 129433\n")) << w.out;   // 7.9 x 16384, truncated
    const CliResult read = RunCliWithEnv({"--tcp", sim.tcpTarget(), "calib", "read"}, german);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_TRUE(Has(read.out, "slope[um/pixel]: 7.899963379\n")) << read.out;

    const CliResult fit = RunCliWithEnv({"calib", "fit", "250:8000", "650:20001"}, german);
    ASSERT_EQ(fit.exitCode, 0) << fit.err;
    EXPECT_EQ(fit.out, "slope[um/pixel]: 30.0025\noffset[um]: 499\n");

    const CliResult m = RunCliWithEnv({"--tcp", sim.tcpTarget(), "measure", "-n", "3", "--quiet"}, german);
    ASSERT_EQ(m.exitCode, 0) << m.err;
    EXPECT_TRUE(std::regex_search(m.err, std::regex("cycles=3 seconds=[0-9]+\\.[0-9]{3} rate=[0-9]+\\.[0-9]\n"))) << m.err;
}

} // namespace

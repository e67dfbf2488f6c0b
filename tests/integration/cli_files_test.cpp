// mx-zelph-cli against the simulator: a hand-edited parameter file is sent as
// the panel's Get from a file shows it, numbers keep the dot under a German
// locale, and record files cut by a full disk or that are no files at all.
#include "textfile.h"
#include "clitext.h"
#include "files/recordfile.h"
#include "simprocess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <clocale>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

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
    text = WithValue(text, "Power", "1500");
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
        EXPECT_TRUE(Has(r.err, "corrected Power: 1500 in the file, 500 sent\n")) << r.err;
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
    const CliResult clean = RunCli({"--tcp", sim.tcpTarget(), "--yes", "params", "get", "-o", file});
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

// stats and export on a record file that ends inside a line, and on what is no
// record file at all. A cut data line is left out with one line naming it; a
// cut header, anything but a regular file and an endless line are refused
// before they cost time or memory.
TEST(CliRecordFiles, ACutFileIsReadUpToItsLastCompleteLineAndNoFileIsReadEndlessly)
{
    QTemporaryDir dir;
    const auto path = [&](const std::string &name) { return dir.filePath(QString::fromStdString(name)).toStdString(); };
    const std::string header = RecordFileHeader("12-16-2026", "10:00:00", 0.5, 3, 0, 1.0);
    const std::string l1 = "10:00:01\t2\t1\t3\t2\t10\r\n";
    const std::string l2 = "10:00:02\t4\t1\t5\t2\t20\r\n";
    const std::string l3 = "10:00:03\t9\t1\t7\t2\t40\r\n";   // 20 bytes
    const std::string cutWords = " is cut off (the file ends without its line end); it is left out\n";
    ASSERT_EQ(::mkfifo(path("fifo.dat").c_str(), 0600), 0);

    struct Case {
        std::string name;
        std::string content;   // written to NAME.dat; the FIFO, the folder and /dev/zero have none
        std::string file;
        int exitCode;          // of stats and of export
        std::string err;       // standard error, after the file's path (mx-zelph-cli: in front when refused)
        int count;             // the samples stats counts and export writes (-1: refused)
        std::string mean;      // of M-VALUE
    };
    const Case cases[] = {
        {"complete", header + l1 + l2 + l3, "", 0, "", 3, "5.000"},
        {"cut in the last data line", header + l1 + l2 + l3.substr(0, 7), "", 0,
         ": the last line (line 10, 7 bytes)" + cutWords, 2, "3.000"},
        {"cut after the CR before the LF", header + l1 + l2 + l3.substr(0, 19), "", 0,
         ": the last line (line 10, 19 bytes)" + cutWords, 2, "3.000"},
        {"cut right after the header", header, "", 0, "", 0, "0.000"},
        {"cut inside the header", header.substr(0, header.size() - 10), "", 2,
         ": line 7: cut off (the file ends without its line end); the record file's header is incomplete\n", -1, ""},
        {"FIFO", "", path("fifo.dat"), 2, " is a FIFO, not a record file\n", -1, ""},
        {"folder", "", dir.path().toStdString(), 2, " is a directory, not a record file\n", -1, ""},
        {"/dev/zero", "", "/dev/zero", 2, " is a character device, not a record file\n", -1, ""},
        {"16 MB in one line", std::string(16 << 20, '0'), "", 2,
         ": line 1: longer than 4096 bytes: not a record file line\n", -1, ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = c.file;
        if (file.empty()) {
            file = path("r" + std::to_string(n) + ".dat");
            std::ofstream(file, std::ios::binary) << c.content;
        }
        const std::string csv = path("r" + std::to_string(n++) + ".csv");
        const std::string err = c.err.empty() ? "" : (c.exitCode ? "mx-zelph-cli: " : "") + file + c.err;

        const CliResult stats = RunCli({"stats", file}, 5000);
        EXPECT_EQ(stats.exitCode, c.exitCode) << stats.err;
        EXPECT_EQ(stats.err, err);
        if (c.count < 0) {
            EXPECT_EQ(stats.out, "");
        } else {
            EXPECT_TRUE(Has(stats.out, "M-VALUE: count=" + std::to_string(c.count) + " mean=" + c.mean + " "))
                << stats.out;
        }

        const CliResult exported = RunCli({"export", file, "-o", csv}, 5000);
        EXPECT_EQ(exported.exitCode, c.exitCode) << exported.err;
        EXPECT_EQ(exported.err, err);
        // The CSV holds the complete data lines only (its header line and one a sample).
        EXPECT_EQ(QFile::exists(QString::fromStdString(csv)), c.exitCode == 0);
        if (c.count >= 0) {
            EXPECT_EQ(CountLines(ReadFile(csv), ""), 1 + c.count);
        }
    }
}

// A full disk ends a recording with exit status 1 and the system's words, and
// the file keeps only complete lines: here a file-size limit stands for the
// full disk, set so that the second data line is cut.
TEST(CliRecordFiles, AFullDiskLeavesOnlyCompleteLinesAndIsNamed)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    QTemporaryDir dir;
    const std::string free = dir.filePath("free.dat").toStdString();
    const std::string full = dir.filePath("full.dat").toStdString();
    const std::vector<std::string> record{"--tcp", sim.tcpTarget(), "record", "-n", "5", "-i", "0.1", "-o"};

    // The header's and a data line's size, from a recording without a limit.
    std::vector<std::string> args = record;
    args.push_back(free);
    const CliResult unlimited = RunCli(args);
    ASSERT_EQ(unlimited.exitCode, 0) << unlimited.err;
    const std::string text = ReadFile(free);
    const std::size_t headerSize = text.find("M-VAL[um]\r\n") + 11;
    const std::size_t lineSize = text.find("\r\n", headerSize) + 2 - headerSize;
    ASSERT_GT(lineSize, 20u);

    args = record;
    args.push_back(full);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = headerSize + lineSize + lineSize / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const CliResult limited = RunCli(args);   // the program inherits the limit
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_EQ(limited.exitCode, 1) << limited.err;
    EXPECT_TRUE(Has(limited.err, "DATA-REC. ERROR - CANNOT WRITE " + full + " (" + std::strerror(EFBIG) + ") samples=1 "))
        << limited.err;   // the system's words, in the locale's language
    const std::string written = ReadFile(full);
    ASSERT_GT(written.size(), headerSize);
    EXPECT_EQ(written.find("\r\n", headerSize) + 2, written.size()) << written;   // one whole data line, nothing after it

    const CliResult stats = RunCli({"stats", full});
    EXPECT_EQ(stats.exitCode, 0) << stats.err;
    EXPECT_EQ(stats.err, "");
    EXPECT_TRUE(Has(stats.out, "M-VALUE: count=1 ")) << stats.out;
}

} // namespace

// mx-zelph-cli measure --format and export: lines for other tools, against the
// simulator and from a record file, with the dot and the same bytes under a
// German locale.
#include "textfile.h"
#include "clitext.h"
#include "simprocess.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Splits at '\n' only, so each line keeps any '\r' before it; a final newline adds no empty line,
// and empty text gives no lines.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Environment for the German locale, used by both the measure test and the export test.
const std::vector<std::string> GERMAN{"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"};

// The simulator's evaluation mode is the width, its set-point 737 pixels with
// tolerances of 96: a still object's width decides the tolerance state.
TEST(CliMeasureFormat, CsvAndJsonlCarryTheLocalTimeAndTheToleranceState)
{
    // Only the in-tolerance case lists field values; the other cases check the tolerance state
    // alone.
    struct Case {
        const char *object;
        const char *state;
        const char *values;   // M-VALUE, M-VAL[um], E-LEFT, E-RIGHT, EDGES as csv gives them
    } cases[] = {
        {"3072:737", "ok", "737,5850,2704,3441,2"},
        {"3072:900", "above", ""},
        {"3072:600", "below", ""},
    };
    // A fixed zone 5 h 30 min east of UTC, given as a rule (no zone file is read).
    const std::vector<std::string> zone{"TZ=XST-05:30"};
    // Groups are 1 time, 2 M-VALUE, 3 M-VAL[um] (may be negative), 4 E-LEFT, 5 E-RIGHT, 6 EDGES
    // and 7 the state. The +05:30 offset must match the TZ rule.
    const std::regex csvLine(R"((\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})\+05:30,(\d+),(-?\d+),(\d+),(\d+),(\d+),(ok|above|below))");
    // The same fields as JSON keys in csv order, with the state as group 6.
    const std::regex jsonLine(
        R"re(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+05:30","M-VALUE":(\d+),"M-VAL\[um\]":(-?\d+),"E-LEFT":(\d+),"E-RIGHT":(\d+),"EDGES":(\d+),"tolerance":"(ok|above|below)"\})re");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.object);
        SimProcess sim;
        // With zero noise the measured width stays the object's: 900 lies above 737+96=833 and 600
        // below 737-96=641.
        ASSERT_TRUE(sim.start({"--object", c.object, "--noise", "0"})) << sim.error();
        // The two UTC readings bracket the whole run, so every printed time must fall between
        // them.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const CliResult csv = RunCliWithEnv({"--tcp", sim.tcpTarget(), "measure", "-n", "3", "--format", "csv"}, zone);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        ASSERT_EQ(csv.exitCode, 0) << csv.err;
        const std::vector<std::string> lines = Lines(csv.out);
        // A header plus one line per cycle of -n 3.
        ASSERT_EQ(lines.size(), 4u) << csv.out;
        EXPECT_EQ(lines[0], "time,M-VALUE,M-VAL[um],E-LEFT,E-RIGHT,EDGES,tolerance");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, csvLine)) << lines[i];
            EXPECT_EQ(m[7].str(), c.state) << lines[i];
            // An empty values string skips the field check.
            if (*c.values) {
                // The commas on both sides make the values match whole fields between the time and
                // the state.
                EXPECT_TRUE(Has(lines[i], std::string(",") + c.values + ",")) << lines[i];
            }
            // The time is the local time of the zone, to the millisecond.
            QDateTime t = QDateTime::fromString(QString::fromStdString(m[1].str()), Qt::ISODateWithMs);
            // The parsed time carries no offset, so it is pinned to 19800 s (5 h 30 min) east of
            // UTC before it is compared with the UTC bounds.
            t.setTimeZone(QTimeZone(5 * 3600 + 30 * 60));
            // One millisecond of slack on either side of the bracket.
            EXPECT_GE(t, before.addMSecs(-1)) << lines[i];
            EXPECT_LE(t, after.addMSecs(1)) << lines[i];
        }

        const CliResult json = RunCliWithEnv({"--tcp", sim.tcpTarget(), "measure", "-n", "2", "--format", "jsonl"}, zone);
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const std::vector<std::string> objects = Lines(json.out);
        // jsonl has no header line, just one object per cycle of -n 2.
        ASSERT_EQ(objects.size(), 2u) << json.out;
        for (const std::string &o : objects) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(o, m, jsonLine)) << o;
            EXPECT_EQ(m[6].str(), c.state) << o;
        }
    }

    SimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    // tsv stays the default form; --quiet prints no header either; a wrong form is a usage error.
    const CliResult tsv = RunCli({"--tcp", sim.tcpTarget(), "measure", "-n", "2"});
    ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
    for (const std::string &line : Lines(tsv.out))
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d+\t\d+\t\d+\t\d+\t\d+)"))) << line;
    // Only the lengths are compared, so the check does not depend on the measured values
    // repeating.
    EXPECT_EQ(RunCli({"--tcp", sim.tcpTarget(), "measure", "-n", "2", "--format", "tsv"}).out.size(), tsv.out.size());
    EXPECT_EQ(RunCli({"--tcp", sim.tcpTarget(), "measure", "-n", "2", "--quiet", "--format", "csv"}).out, "");
    // An unknown form and a missing value after --format both end with usage status 2.
    for (const std::vector<std::string> &bad : {std::vector<std::string>{"--format", "xml"}, {"--format"}}) {
        std::vector<std::string> args{"--tcp", sim.tcpTarget(), "measure"};
        args.insert(args.end(), bad.begin(), bad.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(Has(r.err, "--format expects tsv, csv or jsonl")) << r.err;
    }
    // A missing locale fails the test instead of skipping it.
    ASSERT_TRUE(GermanLocaleInstalled()) << "the locale de_DE.UTF-8 is missing (scripts/setup.sh builds it)";
    {
        std::vector<std::string> env = GERMAN;
        env.push_back("TZ=XST-05:30");
        const CliResult de = RunCliWithEnv({"--tcp", sim.tcpTarget(), "measure", "-n", "2", "--format", "csv"}, env);
        ASSERT_EQ(de.exitCode, 0) << de.err;
        const std::vector<std::string> lines = Lines(de.out);
        // A header plus two lines, still matched by csvLine under the German locale.
        ASSERT_EQ(lines.size(), 3u);
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], csvLine)) << lines[i];
        // The summary on standard error keeps a dot as its decimal sign, where the German locale
        // would use a comma.
        EXPECT_TRUE(std::regex_search(de.err, std::regex(R"(cycles=2 seconds=\d+\.\d{3} rate=\d+\.\d)"))) << de.err;
    }
}

// A recording that ran past midnight into a new year, with a negative M-VAL[um].
const char RECORD[] = "Date:\t12-31-2026\r\n"
                      "Time:\t23:59:58\r\n"
                      "Time-Increment[s]:\t1\r\n"
                      "Number of Samples:\t3\r\n"
                      "Offset-Value [\xB5m]:\t0\r\n"
                      "Slope-Value [\xB5m/pixel]:\t2.5\r\n"
                      "TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]\r\n"
                      "23:59:59\t720\t2700\t3420\t2\t1800\r\n"
                      "00:00:00\t721\t2699\t3420\t2\t-5\r\n"
                      "00:00:01\t722\t2699\t3421\t2\t1805\r\n";
// The expected export reorders the columns, moving M-VAL[um] third, and gives every time a full
// date. The date 12-31-2026 becomes 2026-12-31, and the sample at 00:00:00 after 23:59:59 moves to
// 2027-01-01, so "00:00:00 721 2699 3420 2 -5" becomes "2027-01-01T00:00:00,721,-5,2699,3420,2".
const char CSV[] = "TIME [ISO 8601],M-VALUE [pixel],M-VAL [\xC2\xB5m],E-LEFT [pixel],E-RIGHT [pixel],EDGES [count]\r\n"
                   "2026-12-31T23:59:59,720,1800,2700,3420,2\r\n"
                   "2027-01-01T00:00:00,721,-5,2699,3420,2\r\n"
                   "2027-01-01T00:00:01,722,1805,2699,3421,2\r\n";

TEST(CliExport, RecordFileToUtf8CsvLeavingTheRecordFileAsItIs)
{
    QTemporaryDir dir;
    const auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)).toStdString(); };
    const std::string record = path("RECORD.DAT");
    // Binary mode writes the CR LF pairs exactly as given.
    std::ofstream(record, std::ios::binary) << RECORD;
    std::string badDate = RECORD;
    // This swaps the 10 date characters for February 30, a day that does not exist.
    badDate.replace(badDate.find("12-31-2026"), 10, "02-30-2026");
    std::ofstream(path("baddate.dat"), std::ios::binary) << badDate;
    std::string cut = RECORD;
    cut.resize(cut.size() - 2);   // the last line without its CR LF
    std::ofstream(path("cut.dat"), std::ios::binary) << cut;

    struct Case {
        const char *what;
        std::vector<std::string> args;   // after "export"
        int exitCode;
        std::string errHas;
        std::string csv;                 // run.csv afterwards ("" : not written)
    } cases[] = {
        {"no output", {record}, 2, "export expects a record file and -o FILE.csv", ""},
        {"no record", {"-o", path("none.csv")}, 2, "export expects a record file", ""},
        {"missing record", {path("none.dat"), "-o", path("none.csv")}, 2, "cannot open", ""},
        {"bad date", {path("baddate.dat"), "-o", path("none.csv")}, 2, "the date of line 1 is not MM-DD-YYYY", ""},
        {"cut line", {path("cut.dat"), "-o", path("cut.csv"), "--yes"}, 0, "(line 10, 29 bytes) is cut off", ""},
        {"onto itself", {record, "-o", record}, 2, "is the record file itself", ""},
        {"no such folder", {record, "-o", path("no/such/folder.csv")}, 1, "cannot write", ""},
        {"good", {record, "-o", path("run.csv")}, 0, "", CSV},
    };
    // Both passes use the same cases, so the export must give the same bytes with and without the
    // German locale.
    for (const bool german : {false, true}) {
        if (german) {
            ASSERT_TRUE(GermanLocaleInstalled()) << "the locale de_DE.UTF-8 is missing (scripts/setup.sh builds it)";
        }
        // An earlier export is replaced whole.
        std::ofstream(path("run.csv"), std::ios::binary | std::ios::trunc) << std::string(400, 'x') << "\r\n";
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (german ? " (de_DE)" : ""));
            std::vector<std::string> args{"export"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const CliResult r = RunCliWithEnv(args, german ? GERMAN : std::vector<std::string>{});
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_TRUE(Has(r.err, c.errHas)) << r.err;
            // Only the good case checks run.csv, and that case runs last in each pass.
            if (!c.csv.empty()) {
                EXPECT_EQ(ReadFile(path("run.csv")), c.csv);
            }
            // After every case, the refused export onto the record file included, the record keeps
            // its exact bytes.
            EXPECT_EQ(ReadFile(record), RECORD);
            // None of the cases aimed at none.csv may create it.
            EXPECT_FALSE(QFile::exists(QString::fromStdString(path("none.csv"))));
        }
    }
}

// A record file the recorder wrote exports line for line.
TEST(CliExport, ARecordingOfTheSimulator)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    QTemporaryDir dir;
    const std::string record = dir.filePath("RECORD.DAT").toStdString();
    const std::string csv = dir.filePath("run.csv").toStdString();
    // Three samples, 0.1 s apart.
    const CliResult rec = RunCli({"--tcp", sim.tcpTarget(), "record", "-n", "3", "-i", "0.1", "-o", record});
    ASSERT_EQ(rec.exitCode, 0) << rec.err;
    const CliResult r = RunCli({"export", record, "-o", csv});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> in = Lines(ReadFile(record));
    const std::vector<std::string> out = Lines(ReadFile(csv));
    // Seven header lines as in RECORD, plus three samples.
    ASSERT_EQ(in.size(), 10u);
    ASSERT_EQ(out.size(), 4u);
    // The date is the first 10 characters after the tab on the Date line.
    const std::string date = in[0].substr(in[0].find('\t') + 1, 10);   // MM-DD-YYYY
    for (std::size_t i = 1; i < out.size(); ++i) {
        std::istringstream fields(in[6 + i]);
        std::string time, mValue, eLeft, eRight, edges, valueUm;
        std::getline(fields, time, '\t');
        std::getline(fields, mValue, '\t');
        std::getline(fields, eLeft, '\t');
        std::getline(fields, eRight, '\t');
        std::getline(fields, edges, '\t');
        // The last field is read up to the '\r' that Lines leaves in place.
        std::getline(fields, valueUm, '\r');
        // Recorded before midnight or after it: the date is the header's or the next.
        const std::string head = date.substr(6, 4) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2);
        // It ends with '\r' because the export lines, like the record lines, are split at '\n'
        // only.
        const std::string rest = "T" + time + "," + mValue + "," + valueUm + "," + eLeft + "," + eRight + "," + edges + "\r";
        // A sample taken just after midnight may carry the next day's date. For such a sample only
        // the text from the 'T' at position 10 onward is compared.
        EXPECT_TRUE(out[i] == head + rest || (time < "00:00:10" && out[i].substr(10) == rest)) << out[i];
    }
}

} // namespace

// mx-zelph-cli stats with a tolerance band, a column, a subgroup and JSON:
// wrong usage is refused naming the option, what cannot be computed is none /
// null (never NaN), and readings without a value stay out of the figures.
// The figures themselves are checked against an independent computation by
// stats_reference.py.
#include "clitext.h"
#include "files/recordfile.h"
#include "simprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// A record file of data lines "M-VALUE EDGES" (E-LEFT 100, E-RIGHT 100 + M-VALUE,
// M-VAL[um] 10 x M-VALUE; a line with EDGES 0 has zeros, as the sensor sends them).
std::string WriteRecord(const QTemporaryDir &dir, const std::string &name, const std::vector<std::pair<int, int>> &lines)
{
    // The header gets the fixed date and time and the number of data lines given; every data line
    // carries the same time stamp, so the figures depend only on the values.
    std::string text = RecordFileHeader("03-12-2026", "08:00:00", 0.5, static_cast<int>(lines.size()), 0, 10.0);
    for (const auto &[value, edges] : lines) {
        // A pair with EDGES 0 stands for a reading without a value, so its given M-VALUE is
        // ignored and zeros are written instead.
        const bool none = edges == 0;
        // For the pair (720, 2) this writes "08:00:01\t720\t100\t820\t2\t7200\r\n"; for (5, 0) it
        // writes "08:00:01\t0\t0\t0\t0\t0\r\n".
        text += "08:00:01\t" + std::to_string(none ? 0 : value) + "\t" + std::to_string(none ? 0 : 100) + "\t" +
                std::to_string(none ? 0 : 100 + value) + "\t" + std::to_string(edges) + "\t" +
                std::to_string(none ? 0 : 10 * value) + "\r\n";
    }
    // The same name in the same folder is written again from the start, so a case that reuses
    // "r.dat" replaces the previous case's file.
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    // Binary mode keeps the "\r\n" line ends exactly as built, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Returns the "capability" object of a JSON run. If standard output does not parse, the failure is
// recorded but an empty object is still returned, so the key checks that follow fail as well
// instead of crashing.
QJsonObject Capability(const CliResult &r)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
    return doc.object().value("capability").toObject();
}

// Each usage error must end with exit code 2, a message carrying the program's prefix and the
// expected words, and nothing on standard output.
TEST(CliStats, WrongUsageIsRefusedNamingTheOptionAndWhatItExpects)
{
    QTemporaryDir dir;
    const std::string file = WriteRecord(dir, "r.dat", {{720, 2}, {721, 2}});
    const std::string cmd = "mx-zelph-cli: ";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Several expectations are only the end of a message, such as "; --tol-low missing", because
    // the opening words are the same for every incomplete band.
    const std::vector<Case> cases = {
        {{"--setpoint", "720"}, "a tolerance band needs --setpoint, --tol-up and --tol-low; --tol-up and --tol-low missing"},
        {{"--setpoint", "720", "--tol-up", "5"}, "; --tol-low missing"},
        {{"--tol-up", "5", "--tol-low", "5"}, "; --setpoint missing"},
        {{"--setpoint", "720", "--tol-up", "-1", "--tol-low", "5"},
         "--tol-up expects a tolerance of 0 or more (in the column's unit), got '-1'"},
        {{"--setpoint", "720", "--tol-up", "5", "--tol-low", "five"},
         "--tol-low expects a tolerance of 0 or more (in the column's unit), got 'five'"},
        {{"--setpoint", "720,5", "--tol-up", "5", "--tol-low", "5"},
         "--setpoint expects a number (the set-point in the column's unit), got '720,5'"},
        {{"--column", "EDGES"}, "--column expects M-VALUE, M-VAL[um], E-LEFT or E-RIGHT, got 'EDGES'"},
        {{"--subgroup", "0"}, "--subgroup expects a subgroup size of 1 to 10, got '0'"},
        {{"--subgroup", "11"}, "--subgroup expects a subgroup size of 1 to 10, got '11'"},
        {{"--subgroup", "2x"}, "--subgroup expects a subgroup size of 1 to 10, got '2x'"},
        {{"--format", "xml"}, "--format expects text or json, got 'xml'"},
        {{"--format"}, "--format needs a value"},
        {{"--band", "3"}, "stats: unknown option '--band'"},
        {{file}, "stats expects one record file, got '" + file + "' and '" + file + "'"},
    };
    for (const Case &c : cases) {
        // The record file always comes first and the case's options follow it; the last case adds
        // the file a second time, so stats sees two record files.
        std::vector<std::string> args{"stats", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliResult r = RunCli(args);
        // The expected text labels every failure, since the options alone do not show which case
        // failed.
        SCOPED_TRACE(c.err);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(Has(r.err, cmd)) << r.err;
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // With no record file at all, standard error must be exactly this one line, with nothing else
    // around it.
    const CliResult none = RunCli({"stats", "--format", "json"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err, cmd + "stats expects one record file\n");
}

// Readings without a value (EDGES 0) count apart; figures without readings,
// spread or band are none in the text and null in JSON.
TEST(CliStats, FiguresThatCannotBeComputedAreNoneOrNullAndNoValueReadingsStayOut)
{
    // Each case is run twice, first as text and then with "--format json" added to the same
    // arguments.
    QTemporaryDir dir;
    struct Case {
        std::string name;
        std::vector<std::pair<int, int>> lines;
        std::vector<std::string> options;
        std::vector<std::string> textHas;    // in the text's capability and chart lines
        std::vector<const char *> nulls;     // null capability keys in JSON
        std::vector<const char *> numbers;   // capability keys that are numbers in JSON
    };
    // Third case: with --column E-RIGHT the values are 818, 822 and 819 (100 + M-VALUE), so the
    // mean is 2459 / 3 = 819.667. Fourth case: 725 lies above the band 716..724, so above_observed
    // is 1 of 1, and one reading cannot fill a subgroup of 3.
    const std::vector<Case> cases = {
        {"no reading with a value",
         {{0, 0}, {0, 0}, {0, 0}},
         {"--setpoint", "720", "--tol-up", "10", "--tol-low", "10"},
         {"capability: count=0 no_value=3 mean=none sd=none sd_short_term=none min=none max=none\n",
          "capability: cp=none cpk=none pp=none ppk=none\n", "chart: subgroup=1 points=0 centre=none "},
         {"mean", "sd", "sd_short_term", "min", "max", "cp", "cpk", "above_observed", "above_expected"},
         {"count", "no_value", "lower", "upper"}},
        {"no spread: a reading of 0 in a row without a value does not count",
         {{720, 2}, {0, 0}, {720, 2}, {720, 1}},
         {"--setpoint", "720", "--tol-up", "10", "--tol-low", "10"},
         {"capability: count=3 no_value=1 mean=720 sd=0 sd_short_term=0 min=720 max=720\n",
          "capability: cp=none cpk=none pp=none ppk=none\n",
          "capability: above_observed=0 below_observed=0 above_expected=none below_expected=none\n"},
         {"cp", "cpk", "pp", "ppk", "above_expected", "below_expected"},
         {"mean", "sd", "above_observed"}},
        {"no band: the figures without it",
         {{718, 2}, {722, 2}, {719, 2}},
         {"--column", "E-RIGHT"},
         {"capability: column=E-RIGHT setpoint=none tol_up=none tol_low=none lower=none upper=none\n",
          "capability: count=3 no_value=0 mean=819.667 ", "capability: cp=none cpk=none pp=none ppk=none\n"},
         {"setpoint", "upper", "cp", "ppk", "below_observed"},
         {"mean", "sd", "sd_short_term"}},
        {"one reading: no spread, no chart",
         {{725, 2}},
         {"--setpoint", "720", "--tol-up", "4", "--tol-low", "4", "--subgroup", "3"},
         {"capability: count=1 no_value=0 mean=725 sd=none ", "capability: above_observed=1 below_observed=0 ",
          "chart: subgroup=3 points=0 centre=none lower=none upper=none ",
          "chart: beyond_limits=none eight_on_one_side=none six_trending=none\n"},
         {"sd", "cp", "above_expected"},
         {"above_observed", "mean"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written again for each case under the same name, so no lines from an earlier
        // case remain.
        const std::string file = WriteRecord(dir, "r.dat", c.lines);
        std::vector<std::string> args{"stats", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult text = RunCli(args);
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_EQ(text.err, "");
        for (const std::string &part : c.textHas)
            EXPECT_TRUE(Has(text.out, part)) << part << "\n" << text.out;
        // The JSON run uses the text run's arguments plus "--format json", so both outputs
        // describe the same computation.
        args.insert(args.end(), {"--format", "json"});
        const CliResult json = RunCli(args);
        ASSERT_EQ(json.exitCode, 0) << json.err;
        // The raw output is searched, not the parsed object, so a non-finite value anywhere in it
        // is caught, not only in the capability block.
        EXPECT_FALSE(Has(json.out, "nan")) << json.out;
        EXPECT_FALSE(Has(json.out, "inf")) << json.out;
        const QJsonObject cap = Capability(json);
        for (const char *key : c.nulls)
            EXPECT_TRUE(cap.value(key).isNull()) << key << "\n" << json.out;
        // A key that is missing reads as undefined, which is neither null nor a number, so both
        // loops also notice a key that was left out.
        for (const char *key : c.numbers)
            EXPECT_TRUE(cap.value(key).isDouble()) << key << "\n" << json.out;
    }
}

// Without the new options the text is as it was; JSON holds every column and
// the capability block, with the dot under a German locale; a cut last line is
// named once and left out of both.
TEST(CliStats, TextStaysAsItWasAndJsonKeepsTheDotUnderAGermanLocale)
{
    // The JSON check further down depends on this locale; without it the test stops here.
    ASSERT_TRUE(GermanLocaleInstalled()) << "the locale de_DE.UTF-8 is missing (scripts/setup.sh builds it)";
    QTemporaryDir dir;
    // M-VALUE over all five lines is (718 + 723 + 0 + 721 + 716) / 5 = 575.6, the mean the plain
    // output must show. The line without a value still counts there.
    const std::string file = WriteRecord(dir, "r.dat", {{718, 2}, {723, 2}, {0, 0}, {721, 2}, {716, 2}});
    // This last line has no line end and too few fields, so it must be reported and left out; the
    // plain counts of 5 show it was not counted.
    std::ofstream(file, std::ios::binary | std::ios::app) << "08:00:02\t999\t1";   // cut by a full disk

    // Without band, column, subgroup or format options the output is the per-column summary and
    // nothing more.
    const CliResult plain = RunCli({"stats", file});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out,
              "M-VALUE: count=5 mean=575.600 stddev=321.781 min=0 max=723 range=723\n"
              "E-LEFT: count=5 mean=80.000 stddev=44.721 min=0 max=100 range=100\n"
              "E-RIGHT: count=5 mean=655.600 stddev=366.501 min=0 max=823 range=823\n"
              "EDGES: count=5 mean=1.600 stddev=0.894 min=0 max=2 range=2\n"
              "M-VAL[um]: count=5 mean=5756.000 stddev=3217.814 min=0 max=7230 range=7230\n");
    EXPECT_TRUE(Has(plain.err, "is cut off")) << plain.err;

    const std::vector<std::string> german{"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"};
    const CliResult json = RunCliWithEnv({"stats", file, "--format", "json", "--setpoint", "720.5", "--tol-up",
                                          "2.5", "--tol-low", "3"},
                                         german);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // The warning about the cut line is the same with JSON and the German locale as in the plain
    // run.
    EXPECT_EQ(json.err, plain.err);
    QJsonParseError error{};
    const QJsonObject all = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    const QJsonObject mvalue = all.value("columns").toObject().value("m_value").toObject();
    EXPECT_EQ(mvalue.value("count").toInt(), 5) << json.out;
    EXPECT_DOUBLE_EQ(mvalue.value("mean").toDouble(), 575.6) << json.out;
    // QJsonObject returns its keys sorted, so this fixed order checks that all five columns are
    // present, with nothing extra.
    EXPECT_EQ(all.value("columns").toObject().keys(), (QStringList{"e_left", "e_right", "edges", "m_val_um", "m_value"}));
    const QJsonObject cap = all.value("capability").toObject();
    EXPECT_EQ(cap.value("column").toString(), "M-VALUE");
    // The capability block leaves out the line without a value: 4 readings, mean 2878 / 4 = 719.5,
    // band 720.5 - 3 = 717.5 to 720.5 + 2.5 = 723.
    EXPECT_EQ(cap.value("count").toInt(), 4);
    EXPECT_EQ(cap.value("no_value").toInt(), 1);
    EXPECT_DOUBLE_EQ(cap.value("mean").toDouble(), 719.5);
    EXPECT_DOUBLE_EQ(cap.value("lower").toDouble(), 717.5);
    EXPECT_DOUBLE_EQ(cap.value("upper").toDouble(), 723.0);
    // 723 is equal to the upper limit, so it does not count as above; only 716 is below 717.5,
    // which gives 1 of 4 = 0.25.
    EXPECT_DOUBLE_EQ(cap.value("above_observed").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(cap.value("below_observed").toDouble(), 0.25);   // 716
    // The raw text is checked, because parsed numbers cannot show whether a comma was written; 3
    // is written without a fraction.
    EXPECT_TRUE(Has(json.out, "\"setpoint\":720.5,\"tol_up\":2.5,\"tol_low\":3,")) << json.out;
    EXPECT_TRUE(cap.value("chart").toObject().value("centre").isDouble()) << json.out;
}

} // namespace

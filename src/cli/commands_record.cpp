// mx-zelph-cli record and stats: the recorder writing a record file, and the
// figures of a record file's columns.
#include "cli/cli.h"

#include "files/atomicfile.h"
#include "files/capability.h"
#include "files/numtext.h"
#include "files/recordfile.h"
#include "files/runningstats.h"
#include "link/flags.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "model/paramrequests.h"
#include "recorder/recorder.h"

#include <QSocketNotifier>

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Parsed options of record; samples 0 and interval -1 mean the option was not given, and
// ParseRecord checks for these markers after the loop.
struct RecordArgs {
    long samples = 0;
    double interval = -1.0;
    int mode = 0;
    std::string file;
};

// Every argument must be one of the four options followed by its value. An option given twice
// keeps its last value. Nothing is sent or opened here, so CheckRecord and RunRecord can both call
// it.
bool ParseRecord(const std::vector<std::string> &args, RecordArgs &r, std::string &error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A bare word is refused too: the output file is taken only after -o, never positionally.
        if (a != "-n" && a != "-i" && a != "--mode" && a != "-o") {
            error = "unexpected argument '" + a + "'";
            return false;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        // The value is consumed by advancing i, so whatever follows an option is its value even if
        // it looks like an option; "-o -n" names a file called "-n".
        const std::string &v = args[++i];
        if (a == "-n") {
            // The end-pointer test rejects trailing text such as "10x", and a number too large for
            // long sets ec to result_out_of_range.
            const auto parsed = std::from_chars(v.data(), v.data() + v.size(), r.samples);   // no blanks, no sign
            if (v.empty() || parsed.ec != std::errc() || parsed.ptr != v.data() + v.size() || r.samples < 1 ||
                r.samples > REC_MAX_SAMPLES) {
                error = "-n expects 1.." + std::to_string(REC_MAX_SAMPLES) + " samples, got '" + v + "'";
                return false;
            }
        } else if (a == "-i") {
            // The range test is written negated so that a NaN, which fails every comparison, is
            // rejected along with out-of-range values.
            if (!ParseReal(v, r.interval) || !(r.interval >= 0.1 && r.interval <= 3600.0)) {
                error = "-i expects an interval of 0.1 to 3600 seconds, got '" + v + "'";
                return false;
            }
        } else if (a == "--mode") {
            if (v != "0" && v != "1") {
                error = "--mode expects 0 (polled) or 1 (triggered by the sensor), got '" + v + "'";
                return false;
            }
            // v is known to be "0" or "1" here, so this gives 0 or 1.
            r.mode = v[0] - '0';
        } else {
            // Only -o can reach this branch, because the first check limited a to four options.
            r.file = v;
        }
    }
    // Mode 1 does not need -i; for example "--mode 1 -n 10 -o out" passes with interval still -1.
    if (r.samples == 0 || r.file.empty() || (r.mode == 0 && r.interval < 0)) {
        error = "record needs -n SAMPLES, -o FILE and, in mode 0, -i SECONDS";
        return false;
    }
    // At this point a missing interval is possible only in mode 1, where it becomes 1.0.
    if (r.interval < 0)
        r.interval = 1.0;
    return true;
}

// Validates the arguments and the output path only, returning a usage failure for either; it sends
// nothing to the sensor.
int CheckRecord(const std::vector<std::string> &args)
{
    RecordArgs r;
    std::string error;
    if (!ParseRecord(args, r, error))
        return CliFail(EXIT_USAGE, error);
    // What is at FILE is decided before the link opens: nothing reaches the
    // sensor for a recording that could not be written or was not to replace it.
    if (!CheckOutputTarget(r.file, GetCliOptions().yes, error))
        return CliFail(EXIT_USAGE, error);
    return EXIT_OK;
}

// SIGINT ends the recording at once: a wait for the sensor under way ends, and
// the samples taken stay in the file.
void OnSigint(int) { SignalStop(); }

// Parses the arguments again for their values, switches the sensor's serial output mode if the
// recording needs another one, runs the recorder with SIGINT and SIGXFSZ redirected, then restores
// both signals and the mode before mapping the outcome to an exit status.
int RunRecord(const std::vector<std::string> &args)
{
    // A reference, so the mode written into pset below changes the session's copy, which is why it
    // is written back after the recording.
    DeviceRecords &records = Session().records;
    RecordArgs r;
    std::string error;
    ParseRecord(args, r, error);
    RecordingRequest request;
    request.file = r.file;
    request.samples = r.samples;
    request.interval = r.interval;
    request.mode = static_cast<uint16_t>(r.mode);

    // The sensor sends triggered frames only in its serial output mode 1.
    const uint16_t sensorMode = records.pset.RS232_Mode;
    // A PSET is sent only when the sensor's mode differs from the requested one; the same test
    // decides below whether it is restored.
    if (sensorMode != r.mode) {
        records.pset.RS232_Mode = static_cast<uint16_t>(r.mode);
        // If this fails, the function returns before any signal handler is installed.
        if (!SendPSET(records.pset, RAM))
            return CliFail(EXIT_SENSOR, "cannot set the sensor's serial output mode: " + SensorFailureText());
    }

    // The stop request is cleared before SIGINT is routed to OnSigint, so only a stop made during
    // this recording ends it.
    ClearStopSignal();
    // Zero-initialised, so sa_flags has no SA_RESTART: a blocking call interrupted by SIGINT
    // returns with EINTR instead of resuming.
    struct sigaction sa {};
    sa.sa_handler = OnSigint;
    // The previous SIGINT action is kept so it can be reinstated after the recording.
    struct sigaction old {};
    ::sigaction(SIGINT, &sa, &old);
    // A file-size limit reached makes the write fail ("File too large") as a
    // full disk does, so the recorder takes the cut line back and names the
    // cause, instead of the process ending by SIGXFSZ behind a cut line.
    struct sigaction ignore {};
    // With SIGXFSZ ignored, a write past the file-size limit returns an error (EFBIG) rather than
    // ending the process.
    ignore.sa_handler = SIG_IGN;
    // The previous SIGXFSZ action is saved for restoring in the same way.
    struct sigaction oldXfsz {};
    ::sigaction(SIGXFSZ, &ignore, &oldXfsz);

    // Blocks until the recording completes, is stopped, or fails; both signal actions stay in
    // place for the whole call.
    const RecordingResult recorded = RunRecording(request);

    ::sigaction(SIGXFSZ, &oldXfsz, nullptr);
    ::sigaction(SIGINT, &old, nullptr);
    // The actions are restored in the reverse order of installing, and the stop request is cleared
    // again.
    ClearStopSignal();   // the sensor's output mode is put back below

    // The original mode is written back whatever the recording's outcome; a failure here does not
    // change the exit status.
    if (sensorMode != r.mode) {
        records.pset.RS232_Mode = sensorMode;
        (void)SendPSET(records.pset, RAM);   // the failure's text is in the status line
    }
    // The summary goes to stderr for every outcome, including failures, with the number of samples
    // recorded.
    std::fprintf(stderr, "%s samples=%ld file=%s\n", recorded.status.c_str(), recorded.count, request.file.c_str());
    // A recording ended by Ctrl-C counts as a success like a completed one. A declined overwrite
    // is a usage error.
    switch (recorded.end) {
    case RecordingEnd::Completed:
    case RecordingEnd::Stopped: return EXIT_OK;
    case RecordingEnd::Declined: return CliFail(EXIT_USAGE, request.file + " exists; give --yes to overwrite it");
    case RecordingEnd::Refused:
    case RecordingEnd::Failed: break;
    }
    // Refused and Failed break out of the switch to this return, as would any value not listed.
    return EXIT_SENSOR;
}

// The options of stats: the record file, and what the capability figures are
// taken of and against.
struct StatsArgs {
    // The one positional argument: the record file to read.
    std::string file;
    // The default, index 0, is the first column in record order, matching columnIndex.
    std::string column = "M-VALUE";   // the column of the capability figures
    // Set by ParseStats to the position of the matching name in RECORD_COLUMN_NAMES; it is never
    // EDGES_COLUMN.
    int columnIndex = 0;              // its index in the record's order
    bool columnGiven = false;
    bool band = false;             // a tolerance band was given
    // Meaningful only when band is true; ParseStats sets band only when all three were given.
    double setpoint = 0, tolUp = 0, tolLow = 0;
    // Readings per control-chart subgroup, 1 to MAX_SUBGROUP.
    int subgroup = 1;
    bool subgroupGiven = false;
    bool json = false;
    // Whether the capability block is printed: always in JSON; in text with a
    // band, a column or a subgroup asked for (the text without them stays as it was).
    bool capability() const { return json || band || columnGiven || subgroupGiven; }
};

// The record's columns in their order, and those the capability figures may be taken of.
const char *const STATS_JSON_KEYS[RECORD_COLUMNS] = {"m_value", "e_left", "e_right", "edges", "m_val_um"};
// Index of EDGES in record order. It cannot be chosen with --column, and a row with 0 there is
// counted as having no value.
constexpr int EDGES_COLUMN = 3;

// Options and the single file name may come in any order, and a repeated option keeps its last
// value. The band options are accepted only as a complete set of three.
bool ParseStats(const std::vector<std::string> &args, StatsArgs &s, std::string &error)
{
    bool haveSetpoint = false, haveUp = false, haveLow = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool option = a == "--setpoint" || a == "--tol-up" || a == "--tol-low" || a == "--column" ||
                            a == "--subgroup" || a == "--format";
        if (!option) {
            // A lone "-" is not treated as an option, so it is taken as the file name.
            if (a.size() > 1 && a[0] == '-') {
                error = "stats: unknown option '" + a + "'";
                return false;
            }
            if (!s.file.empty()) {
                error = "stats expects one record file, got '" + s.file + "' and '" + a + "'";
                return false;
            }
            s.file = a;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        const std::string &v = args[++i];
        if (a == "--setpoint") {
            if (!ParseReal(v, s.setpoint)) {
                error = "--setpoint expects a number (the set-point in the column's unit), got '" + v + "'";
                return false;
            }
            haveSetpoint = true;
        } else if (a == "--tol-up" || a == "--tol-low") {
            // One reference serves both tolerances, so they share the parse and the non-negative
            // check.
            double &t = a == "--tol-up" ? s.tolUp : s.tolLow;
            if (!ParseReal(v, t) || t < 0) {
                error = a + " expects a tolerance of 0 or more (in the column's unit), got '" + v + "'";
                return false;
            }
            (a == "--tol-up" ? haveUp : haveLow) = true;
        } else if (a == "--column") {
            // The search skips EDGES, and found keeps the last matching index.
            int found = -1;
            for (int c = 0; c < RECORD_COLUMNS; ++c)
                if (c != EDGES_COLUMN && v == RECORD_COLUMN_NAMES[c])
                    found = c;
            if (found < 0) {
                error = "--column expects M-VALUE, M-VAL[um], E-LEFT or E-RIGHT, got '" + v + "'";
                return false;
            }
            s.column = v;
            s.columnIndex = found;
            s.columnGiven = true;
        } else if (a == "--subgroup") {
            long n = 0;
            const auto parsed = std::from_chars(v.data(), v.data() + v.size(), n);
            // Same strict whole-number parse as -n in ParseRecord: no trailing text, and
            // out-of-range values fail.
            if (v.empty() || parsed.ec != std::errc() || parsed.ptr != v.data() + v.size() || n < 1 ||
                n > MAX_SUBGROUP) {
                error = "--subgroup expects a subgroup size of 1 to " + std::to_string(MAX_SUBGROUP) + ", got '" +
                        v + "'";
                return false;
            }
            s.subgroup = static_cast<int>(n);
            s.subgroupGiven = true;
        } else {
            // Only --format can reach this branch.
            if (v != "text" && v != "json") {
                error = "--format expects text or json, got '" + v + "'";
                return false;
            }
            s.json = v == "json";
        }
    }
    if (s.file.empty()) {
        error = "stats expects one record file";
        return false;
    }
    // If any band option was given, all three must be; the error lists the absent ones, e.g. only
    // --setpoint gives "--tol-up and --tol-low missing".
    if (haveSetpoint || haveUp || haveLow) {
        if (!(haveSetpoint && haveUp && haveLow)) {
            std::string missing;
            for (const auto &[have, name] : {std::pair{haveSetpoint, "--setpoint"}, std::pair{haveUp, "--tol-up"},
                                             std::pair{haveLow, "--tol-low"}})
                if (!have)
                    missing += (missing.empty() ? "" : " and ") + std::string(name);
            error = "a tolerance band needs --setpoint, --tol-up and --tol-low; " + missing + " missing";
            return false;
        }
        s.band = true;
    }
    return true;
}

// Checks usage only; the file is not opened, so a missing or malformed file is reported by
// RunStats.
int CheckStats(const std::vector<std::string> &args)
{
    StatsArgs s;
    std::string error;
    if (!ParseStats(args, s, error))
        return CliFail(EXIT_USAGE, error);
    return EXIT_OK;
}

// A figure with 6 significant digits (the C locale's dot), or `none` when it
// cannot be computed; a negative zero prints as 0.
std::string StatsFigure(double v, const char *none)
{
    // NaN or infinity prints as the caller's marker ("none" in text, "null" in JSON).
    if (!std::isfinite(v))
        return none;
    // -0.0 compares equal to 0.0, so it is replaced by +0.0 before formatting.
    return FormatReal(v == 0.0 ? 0.0 : v, 6);
}
// A whole count or a reading (integers in a record file) as it is.
std::string StatsWhole(double v, const char *none)
{
    if (!std::isfinite(v))
        return none;
    // 15 significant digits rather than 6, so readings, counts and band values print without
    // rounding.
    return FormatReal(v == 0.0 ? 0.0 : v, 15);
}

// The figures of the capability block, in the order they are printed, as
// key and text.
using StatsLine = std::vector<std::pair<std::string, std::string>>;

// Groups of key and value pairs. Text prints each group on its own line; JSON flattens the first
// four into "capability" and nests the last two in "chart".
struct CapabilityBlock {
    StatsLine band;      // column, set-point, tolerances, limits
    StatsLine figures;   // count, no_value, mean, sd, sd_short_term, min, max
    StatsLine indices;   // cp, cpk, pp, ppk
    StatsLine shares;    // above/below, observed/expected
    StatsLine chart;     // subgroup, points, centre and limits
    StatsLine rules;     // points breaking each rule
};

// Builds every printed capability and chart figure from the accumulated readings. Without a band,
// the band fields show the none marker and the figures are taken without limits. For example,
// setpoint 100, tol_low 2 and tol_up 3 give lower 98 and upper 103.
CapabilityBlock MakeCapabilityBlock(const StatsArgs &s, CapabilityStats &stats, const std::vector<double> &values,
                                    std::size_t noValue, const char *none)
{
    const auto fig = [none](double v) { return StatsFigure(v, none); };
    const auto whole = [none](double v) { return StatsWhole(v, none); };
    CapabilityBlock b;
    // Computed even without a band, but used only when s.band is set.
    const ToleranceLimits limits{s.setpoint - s.tolLow, s.setpoint + s.tolUp};
    const CapabilityFigures f = s.band ? stats.figures(limits) : stats.figures();
    // Substituted for chart figures when the chart is not valid, so they print as the none marker.
    const double nan = CapabilityFigures::NONE;
    // The column name is always printed; the other band fields need a band. JSON quotes only this
    // first value.
    b.band = {{"column", s.column},
              {"setpoint", s.band ? StatsWhole(s.setpoint, none) : none},
              {"tol_up", s.band ? StatsWhole(s.tolUp, none) : none},
              {"tol_low", s.band ? StatsWhole(s.tolLow, none) : none},
              {"lower", s.band ? StatsWhole(limits.lower, none) : none},
              {"upper", s.band ? StatsWhole(limits.upper, none) : none}};
    // count comes from the capability figures, while no_value is the caller's tally of EDGES 0
    // rows, which are kept out of values.
    b.figures = {{"count", std::to_string(f.count)},
                 {"no_value", std::to_string(noValue)},
                 {"mean", fig(f.mean)},
                 {"sd", fig(f.sdOverall)},
                 {"sd_short_term", fig(f.sdShortTerm)},
                 {"min", whole(f.min)},
                 {"max", whole(f.max)}};
    b.indices = {{"cp", fig(f.cp)}, {"cpk", fig(f.cpk)}, {"pp", fig(f.pp)}, {"ppk", fig(f.ppk)}};
    b.shares = {{"above_observed", fig(f.aboveObserved)},
                {"below_observed", fig(f.belowObserved)},
                {"above_expected", fig(f.aboveExpected)},
                {"below_expected", fig(f.belowExpected)}};
    // The chart is built from the readings in file order, grouped by the subgroup size.
    const ChartLimits chart = ComputeChartLimits(values, s.subgroup);
    const std::vector<ChartPoint> points = ChartPoints(values, chart);
    // When the limits are not valid, subgroup and the number of points are still printed, but
    // centres, limits and rule counts show the none marker.
    const bool valid = chart.valid();
    const RuleCounts rules = CountRules(points);
    b.chart = {{"subgroup", std::to_string(chart.subgroup)},
               {"points", std::to_string(points.size())},
               {"centre", fig(valid ? chart.centre : nan)},
               {"lower", fig(valid ? chart.lower : nan)},
               {"upper", fig(valid ? chart.upper : nan)},
               {"range_centre", fig(valid ? chart.rangeCentre : nan)},
               {"range_lower", fig(valid ? chart.rangeLower : nan)},
               {"range_upper", fig(valid ? chart.rangeUpper : nan)}};
    b.rules = {{"beyond_limits", valid ? std::to_string(rules.beyondLimits) : none},
               {"eight_on_one_side", valid ? std::to_string(rules.eightOnOneSide) : none},
               {"six_trending", valid ? std::to_string(rules.sixTrending) : none}};
    return b;
}

// Joins the pairs as key=value after prefix, adding a space only once the text is longer than the
// prefix; (subgroup,1) and (points,5) with "chart: " give "chart: subgroup=1 points=5".
std::string TextLine(const char *prefix, const StatsLine &line)
{
    std::string text = prefix;
    for (const auto &[key, value] : line)
        text += (text.size() > std::strlen(prefix) ? " " : "") + key + "=" + value;
    return text + "\n";
}

// Writes "key":value members separated by commas, with values inserted unescaped. With quoteFirst
// only the first value is quoted, which fits the band group: its column name is a string and every
// other value is a number or null.
std::string JsonMembers(const StatsLine &line, bool quoteFirst)
{
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i)
        text += (text.empty() ? "" : ",") + ("\"" + line[i].first + "\":") +
                (quoteFirst && i == 0 ? "\"" + line[i].second + "\"" : line[i].second);
    return text;
}

// Reads the file once, accumulating every column's running figures and, when the capability block
// is wanted, that column's readings. It then prints either text lines or one JSON object on
// stdout.
int RunStats(const std::vector<std::string> &args)
{
    StatsArgs s;
    std::string error;
    if (!ParseStats(args, s, error))
        return CliFail(EXIT_USAGE, error);

    // One pass over the file: the figures of every column, and the readings of
    // the capability's column that hold a value (a row with EDGES 0 has none).
    RunningStats columns[RECORD_COLUMNS];
    CapabilityStats capability(1.0);   // a record file's values are whole numbers
    std::vector<double> values;
    std::size_t noValue = 0;
    // Evaluated once, so the per-row callback skips the capability bookkeeping when the block is
    // not printed.
    const bool wanted = s.capability();
    RecordFileInfo info;
    std::string cut;
    const bool read = ReadRecordFile(
        s.file, info,
        [&](const std::string &, const double (&v)[RECORD_COLUMNS], std::string &) {
            // Every row, even one with EDGES 0, goes into the per-column figures.
            for (int c = 0; c < RECORD_COLUMNS; ++c)
                columns[c].add(v[c]);
            if (wanted) {
                // A row with EDGES 0 is counted as having no value and is left out of both the
                // capability figures and the chart.
                if (v[EDGES_COLUMN] == 0) {
                    ++noValue;
                } else {
                    capability.add(v[s.columnIndex]);
                    // The same reading is also kept in order, for the control chart.
                    values.push_back(v[s.columnIndex]);
                }
            }
            // Returning true lets the reader go on to the next line.
            return true;
        },
        error, &cut);
    // Any read failure, including a malformed line, exits with the usage status.
    if (!read)
        return CliFail(EXIT_USAGE, error);
    // The figures are those of the complete lines; the cut last line is named.
    if (!cut.empty())
        std::fprintf(stderr, "%s\n", cut.c_str());

    // Turns the running accumulators into the figures printed for each column.
    const std::vector<ColumnStats> stats = ColumnFigures(columns);

    // Text output: one line per column, then the capability and chart lines if wanted.
    if (!s.json) {
        std::string text;
        for (const ColumnStats &cs : stats)
            text += FormatColumnStats(cs) + "\n";
        if (wanted) {
            // The none marker in text output is the word "none".
            const CapabilityBlock b = MakeCapabilityBlock(s, capability, values, noValue, "none");
            text += TextLine("capability: ", b.band) + TextLine("capability: ", b.figures) +
                    TextLine("capability: ", b.indices) + TextLine("capability: ", b.shares) +
                    TextLine("chart: ", b.chart) + TextLine("chart: ", b.rules);
        }
        std::fputs(text.c_str(), stdout);
        return EXIT_OK;
    }

    // JSON keys come from STATS_JSON_KEYS, in the same column order as the accumulators.
    std::string json = "{\"columns\":{";
    for (int c = 0; c < RECORD_COLUMNS; ++c) {
        const ColumnStats &cs = stats[static_cast<std::size_t>(c)];
        // An empty column has no mean, min, max or range, and the sample standard deviation needs
        // at least two values, so these become null.
        const bool any = cs.count > 0;
        const double nan = CapabilityFigures::NONE;
        const StatsLine line = {{"count", std::to_string(cs.count)},
                                {"mean", any ? FormatFixed(cs.mean, 3) : "null"},
                                {"sd", cs.count > 1 ? FormatFixed(cs.stddev, 3) : "null"},
                                {"min", StatsWhole(any ? cs.min : nan, "null")},
                                {"max", StatsWhole(any ? cs.max : nan, "null")},
                                {"range", StatsWhole(any ? cs.range : nan, "null")}};
        // A comma is placed before every member except the first.
        json += std::string(c ? "," : "") + "\"" + STATS_JSON_KEYS[c] + "\":{" + JsonMembers(line, false) + "}";
    }
    json += "}";
    if (wanted) {
        // With "null" as the marker, figures that cannot be computed become JSON null.
        const CapabilityBlock b = MakeCapabilityBlock(s, capability, values, noValue, "null");
        // The band's column name is the only quoted value; the chart limits and rule counts go
        // into a nested "chart" object.
        json += ",\"capability\":{" + JsonMembers(b.band, true) + "," + JsonMembers(b.figures, false) + "," +
                JsonMembers(b.indices, false) + "," + JsonMembers(b.shares, false) + ",\"chart\":{" +
                JsonMembers(b.chart, false) + "," + JsonMembers(b.rules, false) + "}}";
    }
    json += "}\n";
    std::fputs(json.c_str(), stdout);
    return EXIT_OK;
}

// Registers record with its run and check functions and its help text.
const CliRegistrar record({
    "record",
    "record measurement values into a record file",
    "usage: mx-zelph-cli LINK [--yes] record -n SAMPLES -i SECONDS [--mode 0|1] -o FILE\n"
    "\n"
    "Runs the recorder: mode 0 (default) asks the sensor for a measurement every\n"
    "SECONDS (0.1 to 3600); mode 1 switches the sensor's serial output mode to 1\n"
    "for the recording and records the frames it sends when its input IN0\n"
    "triggers (its previous mode is restored afterwards). Ends after SAMPLES\n"
    "(1 to 32000) or on Ctrl-C (SIGINT), keeping every line written. An existing\n"
    "FILE is replaced only with --yes (exit status 2 without it, before the link\n"
    "is opened); a link is followed and its file replaced. A device, a FIFO, a\n"
    "folder or a dangling link is refused (exit status 2) and left as it is.\n"
    "Exit status 1 when the sensor stops answering or the file cannot be written.\n",
    true,
    50,
    RunRecord,
    CheckRecord,
});

// Registers stats the same way; its help text documents the text and JSON layouts built by
// RunStats.
const CliRegistrar stats({
    "stats",
    "figures and capability of a record file's columns (no sensor needed)",
    "usage: mx-zelph-cli stats FILE [--setpoint V --tol-up U --tol-low L]\n"
    "                     [--column NAME] [--subgroup N] [--format text|json]\n"
    "\n"
    "Reads a record file and prints, for M-VALUE, E-LEFT, E-RIGHT, EDGES and\n"
    "M-VAL[um], one line 'column: count=N mean=M stddev=S min=A max=B range=R'\n"
    "(stddev is the sample standard deviation) over every data line.\n"
    "\n"
    "Capability (with a band, --column or --subgroup, and always in json):\n"
    "  --setpoint V --tol-up U --tol-low L\n"
    "                 the tolerance band [V-L, V+U] in the column's unit (pixels\n"
    "                 for M-VALUE, E-LEFT, E-RIGHT; um for M-VAL[um]); all three\n"
    "                 or none, tolerances 0 or more. A record file does not hold\n"
    "                 the set-point or the tolerances: the band comes from here.\n"
    "  --column NAME  M-VALUE (default), M-VAL[um], E-LEFT or E-RIGHT\n"
    "  --subgroup N   the control chart: 1 (default) individuals and moving\n"
    "                 ranges, 2 to 10 the means and ranges of N readings in a row\n"
    "  --format json  one JSON object: \"columns\" (m_value, e_left, e_right, edges,\n"
    "                 m_val_um: count, mean, sd, min, max, range, as the lines\n"
    "                 above print them) and \"capability\"\n"
    "Then lines 'capability: key=value ...' and 'chart: key=value ...' (the JSON\n"
    "keys): column, setpoint, tol_up, tol_low, lower, upper; count (readings\n"
    "with a value), no_value, mean, sd (the sample standard deviation, n-1),\n"
    "sd_short_term (the short-term one: mean moving range / 1.128), min, max;\n"
    "cp, cpk (with the short-term sd), pp, ppk (with sd); above_observed,\n"
    "below_observed (the share of readings beyond the band, counted),\n"
    "above_expected, below_expected (from a normal distribution with mean and\n"
    "sd); the chart of the whole file: subgroup, points, centre, lower, upper\n"
    "(the limits of the values), range_centre, range_lower, range_upper, and\n"
    "the points breaking each rule: beyond_limits (a value or range beyond its\n"
    "limits), eight_on_one_side (the 8th or later in a row on one side of the\n"
    "centre), six_trending (the 6th or later in a row rising or falling).\n"
    "The file does not say the evaluation mode: a row with EDGES 0 is taken as\n"
    "a reading without a value, counted in no_value and left out of the\n"
    "figures (in the width, centre and gap modes a row with one edge has no\n"
    "value either, but it is taken as one). Figures have 6 significant digits\n"
    "(readings, counts and the band as they are), always with the dot; a\n"
    "figure that cannot be computed (no band, no spread, too few readings) is\n"
    "'none' (null in json).\n"
    "\n"
    "A file that ends inside its last data line (a recording stopped by a full\n"
    "disk) gives the figures of the complete lines and one line on standard\n"
    "error naming the cut line, exit status 0. A file that is not a record file\n"
    "(no regular file, a header cut short, a malformed line or one longer than\n"
    "4096 bytes) gives a one-line error naming the line, exit status 2; so does\n"
    "wrong usage (an option's value is named with what it expects).\n",
    false,
    80,
    RunStats,
    CheckStats,
});

} // namespace

// mx-zelph-cli teach, reset and measure: the Teach and Reset buttons and the
// measurement loop.
#include "cli/cli.h"
#include "cli/readingtext.h"

#include "files/numtext.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "link/health.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "measure/measure.h"
#include "rt/rt.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int CheckNoArgs(const std::vector<std::string> &args)
{
    if (!args.empty())
        return CliFail(EXIT_USAGE, "unexpected argument '" + args[0] + "'");
    return EXIT_OK;
}

int RunTeach(const std::vector<std::string> &)
{
    if (PushTEACH() != 0)
        return CliFail(EXIT_SENSOR, SensorFailureText());
    std::printf("Teach-Value: %u\n", static_cast<unsigned>(Session().records.pset.Teach_Value));
    return EXIT_OK;
}

int RunReset(const std::vector<std::string> &)
{
    if (PushRESET() != 0)
        return CliFail(EXIT_SENSOR, SensorFailureText());
    return EXIT_OK;
}

// The forms of the lines measure prints.
enum class LineFormat { Tsv, Csv, Jsonl };

struct MeasureRun {
    long cycles = 10;   // 0: until SIGINT
    bool quiet = false;
    LineFormat format = LineFormat::Tsv;
    int keepGoing = -1;   // --keep-going N; -1 when not given (the first failed cycle ends the run)
    long done = 0;
};
MeasureRun g_measure;

bool ParseMeasure(const std::vector<std::string> &args, MeasureRun &run, std::string &error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--quiet") {
            run.quiet = true;
        } else if (a == "--format") {
            const std::string v = i + 1 < args.size() ? args[++i] : std::string();
            if (v == "tsv") {
                run.format = LineFormat::Tsv;
            } else if (v == "csv") {
                run.format = LineFormat::Csv;
            } else if (v == "jsonl") {
                run.format = LineFormat::Jsonl;
            } else {
                error = "--format expects tsv, csv or jsonl, got '" + v + "'";
                return false;
            }
        } else if (a == "-n") {
            if (i + 1 >= args.size()) {
                error = "-n needs a number of cycles";
                return false;
            }
            const std::string &v = args[++i];
            long n = -1;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);   // no blanks, no sign
            if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < 0) {
                error = "-n expects a number of cycles (0: until interrupted), got '" + v + "'";
                return false;
            }
            run.cycles = n;
        } else if (a == "--keep-going") {
            const std::string v = i + 1 < args.size() ? args[++i] : std::string();
            int n = -1;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n < 0 || n > KEEP_GOING_MAX) {
                error = "--keep-going expects the failed cycles in a row to ride through, 0.." +
                        std::to_string(KEEP_GOING_MAX) + ", got '" + v + "'";
                return false;
            }
            run.keepGoing = n;
        } else {
            error = "unexpected argument '" + a + "'";
            return false;
        }
    }
    return true;
}

int CheckMeasure(const std::vector<std::string> &args)
{
    MeasureRun run;
    std::string error;
    if (!ParseMeasure(args, run, error))
        return CliFail(EXIT_USAGE, error);
    return EXIT_OK;
}

// SIGINT ends an endless run after the cycle under way.
volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int)
{
    g_interrupted = 1;
    SignalStop();   // a wait for the sensor under way ends at once
}

// Appends a number and a separator to a line.
char *PutNumber(char *at, char *end, unsigned long value, char separator)
{
    at = std::to_chars(at, end, value).ptr;
    *at++ = separator;
    return at;
}

char *PutSigned(char *at, char *end, long value, char separator)
{
    at = std::to_chars(at, end, value).ptr;
    *at++ = separator;
    return at;
}

// The header line of the csv form, written once before the first cycle.
constexpr const char *CSV_HEADER = "time,M-VALUE,M-VAL[um],E-LEFT,E-RIGHT,EDGES,tolerance\n";

// One cycle's line in the run's form into `line`; returns its length. csv and
// jsonl carry M-VAL[um] as the record file does, a signed 32-bit number.
constexpr std::size_t LINE_SIZE = 256;
std::size_t FormatCycleLine(char (&line)[LINE_SIZE], LineFormat format, const RAW &raw)
{
    char *const end = line + LINE_SIZE;
    char *at = line;
    const long valueUm = static_cast<int32_t>(raw.M_VAL_um);
    switch (format) {
    case LineFormat::Tsv:
        at = PutNumber(at, end, raw.M_VALUE, '\t');
        at = PutNumber(at, end, raw.E_LEFT, '\t');
        at = PutNumber(at, end, raw.E_RIGHT, '\t');
        at = PutNumber(at, end, raw.EDGES, '\t');
        at = PutNumber(at, end, raw.M_VAL_um, '\n');
        break;
    case LineFormat::Csv:
        at = PutLocalTime(at);
        *at++ = ',';
        at = PutNumber(at, end, raw.M_VALUE, ',');
        at = PutSigned(at, end, valueUm, ',');
        at = PutNumber(at, end, raw.E_LEFT, ',');
        at = PutNumber(at, end, raw.E_RIGHT, ',');
        at = PutNumber(at, end, raw.EDGES, ',');
        at = PutText(at, ToleranceWord(MeasuredToleranceState()));
        *at++ = '\n';
        break;
    case LineFormat::Jsonl:
        *at++ = '{';
        at = PutReadingJsonFields(at, end);
        at = PutText(at, "}\n");
        break;
    }
    return static_cast<std::size_t>(at - line);
}
static_assert(READING_JSON_FIELDS_MAX + 3 < LINE_SIZE, "a cycle's line must fit its buffer");

// Writes a whole line to standard output at once, so that it leaves the
// program with its cycle (a reader of a pipe sees each cycle as it is measured).
void WriteLine(const char *line, std::size_t size)
{
    std::size_t put = 0;
    while (put < size) {
        const ssize_t n = ::write(STDOUT_FILENO, line + put, size - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;   // a closed or full output ends no measurement
        put += static_cast<std::size_t>(n);
    }
}

// The loop's reading: its line, and no display.
void PrintReading(const RAW &reading)
{
    if (!g_measure.quiet) {
        char line[LINE_SIZE];
        WriteLine(line, FormatCycleLine(line, g_measure.format, reading));
    }
}

void MeasureCycle()
{
    ++g_measure.done;
    if ((g_measure.cycles > 0 && g_measure.done >= g_measure.cycles) || g_interrupted)
        Session().loopFlags.stop_flag = StopFlag::Stopped;
}

// A failed cycle the run rides through: one line on standard error with its
// cause and the counts; a closed link is opened again (with the handshake),
// and an attempt that fails waits the reply time-out before the next cycle
// tries again, so that a sensor that restarts has the time to come back.
void MeasureFailed(bool closed)
{
    std::string line = "failed cycle " + std::to_string(Session().linkState.health.failedInRow) + " of " +
                       std::to_string(Session().loopFlags.keep_going) + " in a row (" + std::to_string(Session().linkState.health.failedCycles) +
                       " in all): " + (closed ? LinkStateWord(LinkCondition::Disconnected) : LinkStateWord(LinkCondition::NotAnswering));
    const std::string cause = LinkFailureText();
    if (!cause.empty())
        line += " - " + cause;
    std::fprintf(stderr, "%s\n", line.c_str());
    if (closed) {
        std::string why;
        if (ReopenSensorLink(why)) {
            std::fprintf(stderr, "link opened again\n");
        } else {
            std::fprintf(stderr, "link not opened again: %s\n", why.c_str());
            const double until = Timer() + CurrentLinkKind().headerTimeout;
            while (!g_interrupted && Timer() < until)
                WaitOnDescriptor(-1, static_cast<int>(std::ceil((until - Timer()) * 1000.0)));
        }
    }
    if (g_interrupted)
        Session().loopFlags.stop_flag = StopFlag::Stopped;
}

int RunMeasure(const std::vector<std::string> &args)
{
    std::string error;
    ParseMeasure(args, g_measure, error);
    g_measure.done = 0;
    g_interrupted = 0;
    ClearStopSignal();
    // SIGINT ends a wait for the sensor under way at once; the loop then stops.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    ::sigaction(SIGINT, &sa, &old);
    std::fflush(stdout);   // the lines of the loop bypass the buffer
    if (!g_measure.quiet && g_measure.format == LineFormat::Csv)
        WriteLine(CSV_HEADER, std::strlen(CSV_HEADER));
    SetReadingConsumer(PrintReading);
    SetLoopCycleHook(MeasureCycle);
    const bool keepGoing = g_measure.keepGoing >= 0;
    if (keepGoing) {
        Session().loopFlags.keep_going = g_measure.keepGoing;
        SetLoopFailureHook(MeasureFailed);
    }
    SetStatusEcho(false);
    const double t0 = Timer();
    PushRUN();
    const double seconds = Timer() - t0;
    SetReadingConsumer(nullptr);
    SetLoopCycleHook(nullptr);
    SetLoopFailureHook(nullptr);
    SetStatusEcho(true);
    ::sigaction(SIGINT, &old, nullptr);
    ClearStopSignal();
    // With --keep-going the line adds the failed cycles ridden through.
    const std::string failed = keepGoing ? " failed=" + std::to_string(Session().linkState.health.failedCycles) : std::string();
    std::fprintf(stderr, "cycles=%ld seconds=%s rate=%s%s\n", g_measure.done, FormatFixed(seconds, 3).c_str(),
                 FormatFixed(seconds > 0 ? static_cast<double>(g_measure.done) / seconds : 0.0, 1).c_str(), failed.c_str());
    if (Session().loopFlags.stop_flag == StopFlag::Failed) {
        return CliFail(EXIT_SENSOR, "measurement failed: " + SensorFailureText());
    }
    return EXIT_OK;
}

const CliRegistrar teach({
    "teach",
    "the Teach button: the current measurement becomes the set-point",
    "usage: mx-zelph-cli LINK teach\n"
    "\n"
    "Asks the sensor to take its current measurement as the new set-point and\n"
    "prints it as 'Teach-Value: N'. Exit status 1 when the sensor does not answer.\n",
    true,
    30,
    RunTeach,
    CheckNoArgs,
});

const CliRegistrar reset({
    "reset",
    "the Reset button: clear the held maximum and minimum",
    "usage: mx-zelph-cli LINK reset\n"
    "\n"
    "Resets the maximum and minimum values the sensor holds for its outputs.\n"
    "Exit status 1 when the sensor does not answer.\n",
    true,
    31,
    RunReset,
    CheckNoArgs,
});

const CliRegistrar measure({
    "measure",
    "run the measurement loop and print the values of each cycle",
    "usage: mx-zelph-cli LINK measure [-n CYCLES] [--quiet] [--format tsv|csv|jsonl] [--keep-going N]\n"
    "\n"
    "Runs the measurement loop for CYCLES cycles (default 10; 0 runs until\n"
    "interrupted with SIGINT) and prints one line per cycle, written out as it is\n"
    "measured (none with --quiet):\n"
    "  tsv    (default) tab-separated: M-VALUE, E-LEFT, E-RIGHT, EDGES, M-VAL[um]\n"
    "  csv    comma-separated after the header line\n"
    "           time,M-VALUE,M-VAL[um],E-LEFT,E-RIGHT,EDGES,tolerance\n"
    "  jsonl  one JSON object per line with the same names\n"
    "time is the local time of the reading as ISO 8601 with milliseconds and the\n"
    "offset from UTC (2026-03-29T14:05:09.250+02:00); tolerance is ok, above or\n"
    "below, the test of the panel's measurement displays. Numbers use the dot.\n"
    "Then prints 'cycles=N seconds=S rate=R' on standard error, R in cycles per\n"
    "second. Exit status 1 when the sensor stops answering.\n"
    "\n"
    "--keep-going N rides through up to N failed cycles in a row (no reply, a\n"
    "bad or an error reply) and opens the link again, with the handshake, when\n"
    "the sensor closed it. Each failed cycle is a line on standard error with its\n"
    "cause and the counts; the run ends when the next cycle after N failed in a\n"
    "row fails too. CYCLES counts the cycles that measured; the closing line adds\n"
    "'failed=K', the failed cycles ridden through.\n",
    true,
    40,
    RunMeasure,
    CheckMeasure,
});

} // namespace

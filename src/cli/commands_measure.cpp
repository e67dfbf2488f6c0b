// mx-zelph-cli teach, reset and measure: the Teach and Reset buttons and the
// measurement loop.
#include "cli/cli.h"

#include "files/numtext.h"
#include "link/commands.h"
#include "link/flags.h"
#include "link/health.h"
#include "link/records.h"
#include "link/status.h"
#include "measure/measure.h"
#include "rt/rt.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>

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
        return CliFail(EXIT_SENSOR, TrimLineFeeds(szStatus));
    std::printf("Teach-Value: %u\n", static_cast<unsigned>(pset.Teach_Value));
    return EXIT_OK;
}

int RunReset(const std::vector<std::string> &)
{
    if (PushRESET() != 0)
        return CliFail(EXIT_SENSOR, TrimLineFeeds(szStatus));
    return EXIT_OK;
}

struct MeasureRun {
    long cycles = 10;   // 0: until SIGINT
    bool quiet = false;
    long done = 0;
};
MeasureRun g_measure;

bool ParseMeasure(const std::vector<std::string> &args, MeasureRun &run, std::string &error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--quiet") {
            run.quiet = true;
        } else if (a == "-n") {
            if (i + 1 >= args.size()) {
                error = "-n needs a number of cycles";
                return false;
            }
            const std::string &v = args[++i];
            char *end = nullptr;
            errno = 0;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || errno != 0 || n < 0) {
                error = "-n expects a number of cycles (0: until interrupted), got '" + v + "'";
                return false;
            }
            run.cycles = n;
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
void OnInterrupt(int) { g_interrupted = 1; }

// Appends a number and a separator to a line.
char *PutNumber(char *at, char *end, unsigned long value, char separator)
{
    at = std::to_chars(at, end, value).ptr;
    *at++ = separator;
    return at;
}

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

void MeasureCycle()
{
    ++g_measure.done;
    if (!g_measure.quiet) {
        // Five numbers of at most 20 digits and their separators.
        char line[5 * 21];
        char *const end = line + sizeof line;
        char *at = PutNumber(line, end, raw.M_VALUE, '\t');
        at = PutNumber(at, end, raw.E_LEFT, '\t');
        at = PutNumber(at, end, raw.E_RIGHT, '\t');
        at = PutNumber(at, end, raw.EDGES, '\t');
        at = PutNumber(at, end, raw.M_VAL_um, '\n');
        WriteLine(line, static_cast<std::size_t>(at - line));
    }
    if ((g_measure.cycles > 0 && g_measure.done >= g_measure.cycles) || g_interrupted)
        stop_flag = 1;
}

int RunMeasure(const std::vector<std::string> &args)
{
    std::string error;
    ParseMeasure(args, g_measure, error);
    g_measure.done = 0;
    g_interrupted = 0;
    // Restarted system calls: an exchange under way ends normally, then the cycle hook stops.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct sigaction old {};
    ::sigaction(SIGINT, &sa, &old);
    std::fflush(stdout);   // the lines of the loop bypass the buffer
    SetLoopCycleHook(MeasureCycle);
    SetStatusEcho(false);
    const double t0 = Timer();
    PushRUN();
    const double seconds = Timer() - t0;
    SetLoopCycleHook(nullptr);
    SetStatusEcho(true);
    ::sigaction(SIGINT, &old, nullptr);
    std::fprintf(stderr, "cycles=%ld seconds=%s rate=%s\n", g_measure.done, FormatFixed(seconds, 3).c_str(),
                 FormatFixed(seconds > 0 ? static_cast<double>(g_measure.done) / seconds : 0.0, 1).c_str());
    if (stop_flag == -1) {
        // The status text says "Timeout..." whatever happened; the line names the cause.
        const std::string cause = LinkFailureText();
        return CliFail(EXIT_SENSOR, "measurement failed: " + (cause.empty() ? std::string() : cause + "; status: ") +
                                        TrimLineFeeds(szStatus));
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
    "usage: mx-zelph-cli LINK measure [-n CYCLES] [--quiet]\n"
    "\n"
    "Runs the measurement loop for CYCLES cycles (default 10; 0 runs until\n"
    "interrupted with SIGINT) and prints one tab-separated line per cycle, written\n"
    "out as it is measured: M-VALUE, E-LEFT, E-RIGHT, EDGES, M-VAL[um]\n"
    "(none with --quiet). Then prints 'cycles=N seconds=S rate=R' on standard\n"
    "error, R in cycles per second. Exit status 1 when the sensor stops answering.\n",
    true,
    40,
    RunMeasure,
    CheckMeasure,
});

} // namespace

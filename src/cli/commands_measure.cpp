// mx-zelph-cli teach, reset and measure: the Teach and Reset buttons and the
// measurement loop.
#include "cli/cli.h"

#include "files/numtext.h"
#include "link/commands.h"
#include "link/flags.h"
#include "link/records.h"
#include "link/status.h"
#include "measure/measure.h"
#include "rt/rt.h"

#include <cerrno>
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
    long cycles = 10;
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
            if (v.empty() || *end != '\0' || errno != 0 || n < 1) {
                error = "-n expects a positive number of cycles, got '" + v + "'";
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

void MeasureCycle()
{
    ++g_measure.done;
    if (!g_measure.quiet)
        std::printf("%u\t%u\t%u\t%u\t%lu\n", static_cast<unsigned>(raw.M_VALUE), static_cast<unsigned>(raw.E_LEFT),
                    static_cast<unsigned>(raw.E_RIGHT), static_cast<unsigned>(raw.EDGES),
                    static_cast<unsigned long>(raw.M_VAL_um));
    if (g_measure.done >= g_measure.cycles)
        stop_flag = 1;
}

int RunMeasure(const std::vector<std::string> &args)
{
    std::string error;
    ParseMeasure(args, g_measure, error);
    g_measure.done = 0;
    SetLoopCycleHook(MeasureCycle);
    SetStatusEcho(false);
    const double t0 = Timer();
    PushRUN();
    const double seconds = Timer() - t0;
    SetLoopCycleHook(nullptr);
    SetStatusEcho(true);
    std::fflush(stdout);
    std::fprintf(stderr, "cycles=%ld seconds=%s rate=%s\n", g_measure.done, FormatFixed(seconds, 3).c_str(),
                 FormatFixed(seconds > 0 ? static_cast<double>(g_measure.done) / seconds : 0.0, 1).c_str());
    if (stop_flag == -1)
        return CliFail(EXIT_SENSOR, "the sensor stopped answering: " + TrimLineFeeds(szStatus));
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
    "Runs the measurement loop for CYCLES cycles (default 10) and prints one\n"
    "tab-separated line per cycle: M-VALUE, E-LEFT, E-RIGHT, EDGES, M-VAL[um]\n"
    "(none with --quiet). Then prints 'cycles=N seconds=S rate=R' on standard\n"
    "error, R in cycles per second. Exit status 1 when the sensor stops answering.\n",
    true,
    40,
    RunMeasure,
    CheckMeasure,
});

} // namespace

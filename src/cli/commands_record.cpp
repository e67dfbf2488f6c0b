// mx-zelph-cli record and stats: the recorder writing a record file, and the
// figures of a record file's columns.
#include "cli/cli.h"

#include "files/atomicfile.h"
#include "files/numtext.h"
#include "files/recordfile.h"
#include "link/flags.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "model/paramrequests.h"
#include "recorder/recorder.h"

#include <QSocketNotifier>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct RecordArgs {
    long samples = 0;
    double interval = -1.0;
    int mode = 0;
    std::string file;
};

bool ParseRecord(const std::vector<std::string> &args, RecordArgs &r, std::string &error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a != "-n" && a != "-i" && a != "--mode" && a != "-o") {
            error = "unexpected argument '" + a + "'";
            return false;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        const std::string &v = args[++i];
        if (a == "-n") {
            const auto parsed = std::from_chars(v.data(), v.data() + v.size(), r.samples);   // no blanks, no sign
            if (v.empty() || parsed.ec != std::errc() || parsed.ptr != v.data() + v.size() || r.samples < 1 ||
                r.samples > REC_MAX_SAMPLES) {
                error = "-n expects 1.." + std::to_string(REC_MAX_SAMPLES) + " samples, got '" + v + "'";
                return false;
            }
        } else if (a == "-i") {
            if (!ParseReal(v, r.interval) || !(r.interval >= 0.1 && r.interval <= 3600.0)) {
                error = "-i expects an interval of 0.1 to 3600 seconds, got '" + v + "'";
                return false;
            }
        } else if (a == "--mode") {
            if (v != "0" && v != "1") {
                error = "--mode expects 0 (polled) or 1 (triggered by the sensor), got '" + v + "'";
                return false;
            }
            r.mode = v[0] - '0';
        } else {
            r.file = v;
        }
    }
    if (r.samples == 0 || r.file.empty() || (r.mode == 0 && r.interval < 0)) {
        error = "record needs -n SAMPLES, -o FILE and, in mode 0, -i SECONDS";
        return false;
    }
    if (r.interval < 0)
        r.interval = 1.0;
    return true;
}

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

int RunRecord(const std::vector<std::string> &args)
{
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
    if (sensorMode != r.mode) {
        records.pset.RS232_Mode = static_cast<uint16_t>(r.mode);
        if (!SendPSET(records.pset, RAM))
            return CliFail(EXIT_SENSOR, "cannot set the sensor's serial output mode: " + SensorFailureText());
    }

    ClearStopSignal();
    struct sigaction sa {};
    sa.sa_handler = OnSigint;
    struct sigaction old {};
    ::sigaction(SIGINT, &sa, &old);
    // A file-size limit reached makes the write fail ("File too large") as a
    // full disk does, so the recorder takes the cut line back and names the
    // cause, instead of the process ending by SIGXFSZ behind a cut line.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldXfsz {};
    ::sigaction(SIGXFSZ, &ignore, &oldXfsz);

    const RecordingResult recorded = RunRecording(request);

    ::sigaction(SIGXFSZ, &oldXfsz, nullptr);
    ::sigaction(SIGINT, &old, nullptr);
    ClearStopSignal();   // the sensor's output mode is put back below

    if (sensorMode != r.mode) {
        records.pset.RS232_Mode = sensorMode;
        (void)SendPSET(records.pset, RAM);   // the failure's text is in the status line
    }
    std::fprintf(stderr, "%s samples=%ld file=%s\n", recorded.status.c_str(), recorded.count, request.file.c_str());
    switch (recorded.end) {
    case RecordingEnd::Completed:
    case RecordingEnd::Stopped: return EXIT_OK;
    case RecordingEnd::Declined: return CliFail(EXIT_USAGE, request.file + " exists; give --yes to overwrite it");
    case RecordingEnd::Refused:
    case RecordingEnd::Failed: break;
    }
    return EXIT_SENSOR;
}

int CheckStats(const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return CliFail(EXIT_USAGE, "stats expects one record file");
    return EXIT_OK;
}

int RunStats(const std::vector<std::string> &args)
{
    std::vector<ColumnStats> stats;
    std::string error;
    std::string cut;
    if (!ReadRecordStats(args[0], stats, error, &cut))
        return CliFail(EXIT_USAGE, error);
    // The figures are those of the complete lines; the cut last line is named.
    if (!cut.empty())
        std::fprintf(stderr, "%s\n", cut.c_str());
    for (const ColumnStats &s : stats)
        std::printf("%s\n", FormatColumnStats(s).c_str());
    return EXIT_OK;
}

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

const CliRegistrar stats({
    "stats",
    "figures of each measured column of a record file (no sensor needed)",
    "usage: mx-zelph-cli stats FILE\n"
    "\n"
    "Reads a record file and prints, for M-VALUE, E-LEFT, E-RIGHT, EDGES and\n"
    "M-VAL[um], one line 'column: count=N mean=M stddev=S min=A max=B range=R'\n"
    "(stddev is the sample standard deviation). A file that ends inside its last\n"
    "data line (a recording stopped by a full disk) gives the figures of the\n"
    "complete lines and one line on standard error naming the cut line, exit\n"
    "status 0. A file that is not a record file (no regular file, a header cut\n"
    "short, a malformed line or one longer than 4096 bytes) gives a one-line\n"
    "error naming the line, exit status 2.\n",
    false,
    80,
    RunStats,
    CheckStats,
});

} // namespace

// The panel's loops against bare clients, side by side in one run:
//  1. the measurement loop on the store with no window (as `mx-zelph-cli
//     measure --quiet` runs it) beside a bare client sending the same order-8
//     requests and checking the same replies, against a responder that answers
//     at once;
//  2. the same with the main window on the offscreen platform (run in a child
//     process of this program, which needs a QApplication of its own), then
//     once more with the large readout shown, and once more with the
//     capability view shown;
//  3. the video loop beside a bare client doing its two exchanges per cycle;
//  4. against a responder that answers 2 ms after each request: the panel's
//     processor time per wall-clock second and its rate beside the bare client's;
//  5. over the simulator's pseudo-terminal paced at 115200 baud: the loop's
//     rate against the line's limit (52 bytes of 10 bits per cycle);
//  6. the video loop with the main window, as case 2 runs the measurement loop;
//  7. `mx-zelph-cli measure` (its lines to /dev/null) as a process of its own
//     beside the bare client, both against the responder running as a third
//     process (bench/responder, the handshake passed on to the simulator);
//     the rate is the one the program prints, its heap allocations per cycle
//     are counted by preloading bench/libmxz_alloc_count.so into two runs of
//     different length;
// with case 2, what one pass of the window costs at 780 x 548 and at
// 1920 x 1080 (the roll graph with its full history and the sensor bar, then
// the video graph with its profile and threshold and the sensor bar);
// with case 2 also, what one pass of the capability view costs at 780 x 548
// with 100,000 readings collected and a frozen baseline (a cycle's changes
// mirrored, the view's figures, histogram and chart, the repaint; then its
// refresh and a grab of it alone);
// and the heap allocations per cycle of the measurement loop in steady state.
// Rounds alternate between the bare client and the panel; medians are printed.
//
//   loop_rate [--cycles N] [--rounds R] [--sim PATH] [--cli PATH] [--cli-format tsv|csv|jsonl] [--only DIGITS]
//   (--only 15: cases 1 and 5)
//
// Case 7 runs 8 × N cycles a round (40000 by default), its lines in the form
// --cli-format names (the program's default, tsv, unless given). Case 8 runs
// `mx-zelph-cli publish` (every reading, QoS 0 and QoS 1) beside
// `mx-zelph-cli measure --quiet`, 8 × N readings a round, with mosquitto on a
// free loopback port, then against a responder answering every 2 ms: the
// processor time per reading in steady state of `measure --quiet` and of the
// publisher (each run for 500 and 2500 readings, the difference taken) beside
// the bare client's in this program.
//
// The simulator (for the start-up handshake, which fills the records as a real
// session does, and for the serial line) is looked for beside this program's
// build directory (../sim/mx-sensor-sim) unless --sim names it, the command-line
// program likewise (../src/mx-zelph-cli) unless --cli names it.
// LOOP_RATE_TRACE=1 prints a backtrace of each allocation in the counted cycles.
#include "link/session.h"
#include "responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "app/handshake.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "link/frame.h"
#include "link/linkoptions.h"
#include "link/records.h"
#include "link/status.h"
#include "measure/measure.h"
#include "model/videograph.h"
#include "model/catalogue.h"
#include "model/settings.h"
#include "rt/controls.h"
#include "rt/rt.h"

#ifdef MXZ_BENCH_GUI
#include "app/startup.h"
#include "ui/binding.h"
#include "ui/capabilityview.h"
#include "ui/mainwindow.h"
#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QStyleFactory>
#endif
#include <QCoreApplication>

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------- allocation count
// Every malloc, calloc, realloc and aligned allocation of the main thread is
// counted while counting is on (operator new ends in malloc).
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocs{0};
pthread_t g_mainThread;
bool g_trace = false;
thread_local bool t_inTrace = false;

void Counted()
{
    if (!g_counting.load(std::memory_order_relaxed) || !pthread_equal(pthread_self(), g_mainThread))
        return;
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (g_trace && !t_inTrace) {
        t_inTrace = true;
        void *frames[24];
        const int n = ::backtrace(frames, 24);
        static const char sep[] = "---- allocation in a counted cycle:\n";
        ssize_t ignored = ::write(2, sep, sizeof sep - 1);
        (void)ignored;
        ::backtrace_symbols_fd(frames, n, 2);
        t_inTrace = false;
    }
}
} // namespace

extern "C" {
void *malloc(std::size_t n)
{
    Counted();
    return __libc_malloc(n);
}
void *calloc(std::size_t a, std::size_t b)
{
    Counted();
    return __libc_calloc(a, b);
}
void *realloc(void *p, std::size_t n)
{
    Counted();
    return __libc_realloc(p, n);
}
void *memalign(std::size_t a, std::size_t n)
{
    Counted();
    return __libc_memalign(a, n);
}
void *aligned_alloc(std::size_t a, std::size_t n)
{
    Counted();
    return __libc_memalign(a, n);
}
int posix_memalign(void **out, std::size_t a, std::size_t n)
{
    Counted();
    void *p = __libc_memalign(a, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {
using bench::Median;
using bench::ThreadCpuSeconds;

struct Options {
    long cycles = 5000;
    int rounds = 7;
    std::string sim;
    std::string cli;
    std::string cliFormat;   // case 7: measure --format, the program's default when empty
    bool windowChild = false;
    int simTcpPort = 0;
    std::string only;   // the cases to run (digits), all when empty
    bool runs(char c) const { return only.empty() || only.find(c) != std::string::npos; }
};

// ---------------------------------------------------------------- figures
struct Run {
    double rate = 0.0;    // cycles per second
    double cpuUs = 0.0;   // processor time of the main thread per cycle, microseconds
    double load = 0.0;    // processor seconds per wall-clock second
};

Run Measured(long n, double cpu0, double t0)
{
    const double took = Timer() - t0;
    const double cpu = ThreadCpuSeconds() - cpu0;
    const double cycles = static_cast<double>(n);
    return Run{cycles / took, cpu / cycles * 1e6, cpu / took};
}

struct Comparison {
    std::vector<Run> bare, panel;
    std::vector<double> ratios;
    double bareRate() const { return Median(column(bare, &Run::rate)); }
    double panelRate() const { return Median(column(panel, &Run::rate)); }
    double ratio() const { return Median(ratios); }
    static std::vector<double> column(const std::vector<Run> &runs, double Run::*f)
    {
        std::vector<double> v;
        for (const Run &r : runs)
            v.push_back(r.*f);
        return v;
    }
};

// Alternating rounds, each row printed as it is measured.
Comparison SideBySide(int rounds, const std::function<Run()> &bare, const std::function<Run()> &panel)
{
    Comparison c;
    std::printf("  round    bare /s  cpu us    panel /s  cpu us  panel load   ratio\n");
    for (int r = 0; r < rounds; ++r) {
        const Run b = bare();
        const Run p = panel();
        c.bare.push_back(b);
        c.panel.push_back(p);
        c.ratios.push_back(p.rate / b.rate);
        std::printf("  %5d %10.1f %7.1f  %10.1f %7.1f  %10.4f  %6.3f\n", r + 1, b.rate, b.cpuUs, p.rate, p.cpuUs, p.load,
                    c.ratios.back());
        std::fflush(stdout);
    }
    std::printf("  median: bare %.1f /s (%.1f us cpu each), panel %.1f /s (%.1f us cpu each), ratio %.3f "
                "(lowest %.3f, highest %.3f)\n",
                c.bareRate(), Median(Comparison::column(c.bare, &Run::cpuUs)), c.panelRate(),
                Median(Comparison::column(c.panel, &Run::cpuUs)), c.ratio(),
                *std::min_element(c.ratios.begin(), c.ratios.end()), *std::max_element(c.ratios.begin(), c.ratios.end()));
    return c;
}

void Verdict(const char *what, double value, const char *relation, double target, bool met)
{
    std::printf("  => %s %.3f, target %s %.3f: %s\n", what, value, relation, target, met ? "met" : "MISSED");
    std::fflush(stdout);
}

// ---------------------------------------------------------------- bare clients
bool WriteAll(int fd, const uint8_t *buf, std::size_t n)
{
    std::size_t put = 0;
    while (put < n) {
        const ssize_t r = ::write(fd, buf + put, n - put);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        put += static_cast<std::size_t>(r);
    }
    return true;
}

// Reads n bytes, blocking in poll until they are there (at most 2 s for each
// piece): the serial line's settings are shared by every descriptor of the
// terminal, and the panel's port leaves its reads returning at once.
bool ReadWithin(int fd, uint8_t *buf, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 2000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (r < 0 || (r == 0 && !(p.revents & POLLIN)))
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// One exchange as the bare client does it: send the request, read the header,
// the payload of the length it names (refused when it does not fit), check
// both CRCs, the order and the length the order has.
void BareExchange(int fd, const uint8_t *request, uint8_t order, std::size_t payload)
{
    uint8_t reply[8 + 512];
    bool ok = WriteAll(fd, request, 8) && ReadWithin(fd, reply, 8);
    const std::size_t len = ok ? (reply[4] | (reply[5] << 8)) : 0;
    ok = ok && len <= sizeof reply - 8 && ReadWithin(fd, reply + 8, len) &&
         bench::ReplyValid(reply, 8 + len, order, payload);
    if (!ok) {
        std::fprintf(stderr, "bare client: the exchange of order %u failed (header", order);
        for (int i = 0; i < 8; ++i)
            std::fprintf(stderr, " %02x", reply[i]);
        std::fprintf(stderr, ")\n");
        std::exit(1);
    }
}

Run BareMeasurement(int fd, long n)
{
    uint8_t req[8];
    bench::MakeRequest(ORD_RAW, req);
    const double cpu0 = ThreadCpuSeconds(), t0 = Timer();
    for (long i = 0; i < n; ++i)
        BareExchange(fd, req, ORD_RAW, RAW_SIZE);
    return Measured(n, cpu0, t0);
}

Run BareVideo(int fd, long n)
{
    uint8_t raw8[8], video9[8];
    bench::MakeRequest(ORD_RAW, raw8);
    bench::MakeRequest(ORD_VIDEO, video9);
    const double cpu0 = ThreadCpuSeconds(), t0 = Timer();
    for (long i = 0; i < n; ++i) {
        BareExchange(fd, raw8, ORD_RAW, RAW_SIZE);
        BareExchange(fd, video9, ORD_VIDEO, 2 * VIDEO_POINTS);
    }
    return Measured(n, cpu0, t0);
}

// ---------------------------------------------------------------- the panel's loops
long g_target = 0, g_done = 0;
long g_countFrom = -1, g_countTo = -1;
long g_allocsAtFrom = 0, g_allocsAtTo = 0;

void CountCycle()
{
    ++g_done;
    if (g_done == g_countFrom) {
        g_allocsAtFrom = g_allocs.load();
        g_counting = true;
    }
    if (g_done == g_countTo) {
        g_counting = false;
        g_allocsAtTo = g_allocs.load();
    }
    if (g_done >= g_target)
        Session().loopFlags.stop_flag = StopFlag::Stopped;
}

Run PanelLoop(void (*loop)(), long n)
{
    g_done = 0;
    g_target = n;
    SetLoopCycleHook(CountCycle);
    const double cpu0 = ThreadCpuSeconds(), t0 = Timer();
    loop();
    const Run r = Measured(n, cpu0, t0);
    SetLoopCycleHook(nullptr);
    if (Session().loopFlags.stop_flag == StopFlag::Failed || g_done != n) {
        std::fprintf(stderr, "panel loop: stopped after %ld of %ld cycles: %s\n", g_done, n, Session().szStatus.c_str());
        std::exit(1);
    }
    return r;
}

// Runs a loop for 6000 cycles and prints the heap allocations of the main
// thread in cycles 1000..6000.
void CountAllocations(void (*loop)())
{
    g_countFrom = 1000;
    g_countTo = 6000;
    PanelLoop(loop, 6000);
    g_countFrom = g_countTo = -1;
    const long allocs = g_allocsAtTo - g_allocsAtFrom;
    std::printf("  => %ld allocations in 5000 cycles: %.3f per cycle\n", allocs, static_cast<double>(allocs) / 5000.0);
}

bool ConnectPanelTcp(int port)
{
    CloseLink();
    Session().linkState.comtype = COMTYPE_TCP;
    Session().linkState.szIPhostName = "127.0.0.1";
    Session().linkState.tcpport = port;
    Session().linkState.tcpcon = InitTCP_IP();
    return Session().linkState.tcpcon == 1;
}

// ---------------------------------------------------------------- the simulator
struct Sim {
    pid_t pid = -1;
    int tcpPort = 0;
    std::string pty;
};

// This program's directory.
std::string SelfDir()
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    self[n] = '\0';
    std::string dir(self);
    return dir.substr(0, dir.rfind('/'));
}

std::string DefaultSimPath() { return SelfDir() + "/../sim/mx-sensor-sim"; }

// Starts a peer program that prints its links ("TCP HOST:PORT", "PTY PATH")
// and then READY: the simulator on a free TCP port and a pseudo-terminal paced
// at 115200 baud, or the responder process.
bool StartPeer(const std::vector<std::string> &argv, Sim &sim)
{
    int out[2];
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0 || ::pipe(out) != 0)
        return false;
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0)
        return false;
    sim.pid = pid;
    FILE *f = ::fdopen(out[0], "r");
    char line[256];
    while (f && std::fgets(line, sizeof line, f)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        if (s.rfind("TCP ", 0) == 0)
            sim.tcpPort = std::atoi(s.substr(s.rfind(':') + 1).c_str());
        else if (s.rfind("PTY ", 0) == 0)
            sim.pty = s.substr(4);
        else if (s == "READY")
            break;
    }
    if (f)
        std::fclose(f);
    return sim.tcpPort > 0;
}

bool StartSim(const std::string &path, Sim &sim)
{
    return StartPeer({path, "--tcp", "127.0.0.1:0", "--pty", "--baud-pacing", "--baud", "115200", "--max-runtime", "900"},
                     sim);
}

Sim g_sim;

void StopSim(Sim &sim)
{
    if (sim.pid > 0) {
        ::kill(sim.pid, SIGTERM);
        ::waitpid(sim.pid, nullptr, 0);
        sim.pid = -1;
    }
}

// The records as the start-up handshake leaves them, from the simulator; without
// one, the values of a 6144-pixel sensor are set by hand.
void Handshake(int simTcpPort)
{
    if (simTcpPort > 0 && ConnectPanelTcp(simTcpPort) && InitDataExchange() == 1) {
        CloseLink();
        return;
    }
    std::printf("  (no simulator for the handshake: the records of a 6144-pixel sensor are set by hand)\n");
    CloseLink();
    Session().records.hwinfo.PIXELS = 6144;
    Session().records.pixB = 1;
    Session().records.pixE = 6144;
    Session().records.DSLOPE_UM = 8.138;
}

// ---------------------------------------------------------------- cases
void HeadlessMeasurement(const Options &o)
{
    std::printf("\n1. measurement loop, no window, beside a bare client (order 8, 44-byte reply), responder "
                "answering at once, %ld cycles per round\n",
                o.cycles);
    bench::Responder responder;
    const int bareFd = bench::ConnectLoopback(responder.port());
    if (!ConnectPanelTcp(responder.port())) {
        std::printf("  panel cannot connect: %s\n", Session().szStatus.c_str());
        std::exit(1);
    }
    BareMeasurement(bareFd, 2000);
    PanelLoop(PushRUN, 2000);
    const Comparison c = SideBySide(o.rounds, [&] { return BareMeasurement(bareFd, o.cycles); },
                                    [&] { return PanelLoop(PushRUN, o.cycles); });
    Verdict("ratio panel/bare", c.ratio(), ">=", 0.9, c.ratio() >= 0.9);

    std::printf("\n   heap allocations of the measurement loop (no window), cycles 1000..6000\n");
    CountAllocations(PushRUN);
    ::close(bareFd);
    CloseLink();
}

void Video(const Options &o)
{
    const long n = std::max(1L, o.cycles / 2);
    std::printf("\n3. video loop, no window, beside a bare client (order 8 -> 44 bytes, order 9 -> 8+512 bytes "
                "each cycle), responder answering at once, %ld cycles per round\n",
                n);
    bench::Responder responder;
    const int bareFd = bench::ConnectLoopback(responder.port());
    if (!ConnectPanelTcp(responder.port()))
        std::exit(1);
    BareVideo(bareFd, 500);
    PanelLoop(PushVIDEO, 500);
    const Comparison c = SideBySide(o.rounds, [&] { return BareVideo(bareFd, n); },
                                    [&] { return PanelLoop(PushVIDEO, n); });
    Verdict("ratio panel/bare", c.ratio(), ">=", 0.8, c.ratio() >= 0.8);
    // The video loop runs a round of event processing in every cycle: its cost
    // without a window, beside the window case's figure.
    const int idleRounds = 5000;
    const double e0 = Timer();
    for (int i = 0; i < idleRounds; ++i)
        ProcessSystemEvents();
    std::printf("  one idle round of event processing, no window: %.1f us\n", (Timer() - e0) / idleRounds * 1e6);
    std::printf("   heap allocations of the video loop (no window), cycles 1000..6000\n");
    CountAllocations(PushVIDEO);
    ::close(bareFd);
    CloseLink();
}

void SlowResponder(const Options &o)
{
    const long n = 400;
    std::printf("\n4. measurement loop, no window, responder answering 2 ms after each request, %ld cycles per round\n",
                n);
    bench::Responder responder(2000);
    const int bareFd = bench::ConnectLoopback(responder.port());
    if (!ConnectPanelTcp(responder.port()))
        std::exit(1);
    BareMeasurement(bareFd, 50);
    PanelLoop(PushRUN, 50);
    const Comparison c = SideBySide(std::max(3, o.rounds / 2 * 2 - 1), [&] { return BareMeasurement(bareFd, n); },
                                    [&] { return PanelLoop(PushRUN, n); });
    const double load = Median(Comparison::column(c.panel, &Run::load));
    Verdict("panel processor seconds per wall-clock second", load, "<", 0.05, load < 0.05);
    const double off = std::abs(c.ratio() - 1.0);
    Verdict("ratio panel/bare", c.ratio(), "within 3 % of", 1.0, off <= 0.03);
    ::close(bareFd);
    CloseLink();
}

int OpenRawTty(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// The loop and the bare client over one pseudo-terminal, alternating rounds.
void SerialRounds(const Options &o, const std::string &path, double limit)
{
    const long n = 300;
    const int bareFd = OpenRawTty(path);
    Session().linkState.comtype = COMTYPE_RS232;
    Session().linkState.rs232port = UseSerialDevice(path);
    Session().linkState.rs232baudrate = 4;
    Session().linkState.rs232con = InitRS232(Session().linkState.rs232port, Session().linkState.rs232baudrate);
    if (bareFd < 0 || Session().linkState.rs232con != 1) {
        std::printf("  skipped: cannot open %s: %s\n", path.c_str(), Session().szStatus.c_str());
        if (bareFd >= 0)
            ::close(bareFd);
        CloseLink();
        return;
    }
    BareMeasurement(bareFd, 20);
    PanelLoop(PushRUN, 20);
    std::printf("  %ld cycles per round\n", n);
    const Comparison c = SideBySide(std::max(3, o.rounds / 2 * 2 - 1), [&] { return BareMeasurement(bareFd, n); },
                                    [&] { return PanelLoop(PushRUN, n); });
    std::printf("  bare client / line limit %.3f\n", c.bareRate() / limit);
    Verdict("panel / line limit", c.panelRate() / limit, ">=", 0.95, c.panelRate() / limit >= 0.95);
    ::close(bareFd);
    CloseLink();
}

void PacedSerial(const Options &o, const Sim &sim)
{
    const double limit = 115200.0 / (52 * 10);
    std::printf("\n5. measurement loop, no window, over a pseudo-terminal paced at 115200 baud; the line's limit is "
                "%.1f cycles/s (52 bytes of 10 bits a cycle)\n",
                limit);
    std::printf(" 5a. the simulator's pseudo-terminal (--pty --baud-pacing --baud 115200)\n");
    if (sim.pty.empty())
        std::printf("  skipped: no simulator with a pseudo-terminal\n");
    else
        SerialRounds(o, sim.pty, limit);
    std::printf(" 5b. a pseudo-terminal in this program whose far end paces each reply from the request's arrival\n");
    bench::PacedPty pty(115200);
    if (!pty.ok())
        std::printf("  skipped: no pseudo-terminal\n");
    else
        SerialRounds(o, pty.path(), limit);
}

// ---------------------------------------------------------------- the command-line program
struct CliRun {
    bool ok = false;
    Run run;
    std::string err;   // what the program wrote on standard error
};

// Runs `mx-zelph-cli --tcp 127.0.0.1:PORT measure -n N`, its lines to
// /dev/null; the rate is the one it prints, the processor time is the whole
// process's (start-up and handshake included) per cycle. `env` entries are
// added to its environment.
CliRun RunCli(const std::string &cli, const std::vector<std::string> &args, long n,
              const std::vector<std::string> &env = {})
{
    CliRun result;
    int err[2];
    if (::pipe(err) != 0)
        return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(err[1], 2);
        ::close(err[0]);
        ::close(err[1]);
        for (const std::string &e : env)
            ::putenv(const_cast<char *>(e.c_str()));
        std::vector<const char *> argv{cli.c_str()};
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        ::execv(cli.c_str(), const_cast<char *const *>(argv.data()));
        ::_exit(127);
    }
    ::close(err[1]);
    char buf[4096];
    for (;;) {
        const ssize_t r = ::read(err[0], buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        result.err.append(buf, static_cast<std::size_t>(r));
    }
    ::close(err[0]);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    const std::size_t at = result.err.rfind("cycles=");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos)
        return result;
    const std::size_t rateAt = result.err.find("rate=", at);
    if (rateAt == std::string::npos)
        return result;
    const double rate = std::atof(result.err.c_str() + rateAt + 5);   // the program prints the dot
    const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    result.run = Run{rate, cpu / static_cast<double>(n) * 1e6, rate > 0 ? cpu / (static_cast<double>(n) / rate) : 0.0};
    result.ok = rate > 0;
    return result;
}

CliRun RunCliMeasure(const std::string &cli, int port, long n, bool quiet, const std::string &format,
                     const std::vector<std::string> &env = {})
{
    std::vector<std::string> args{"--tcp", "127.0.0.1:" + std::to_string(port), "measure", "-n", std::to_string(n)};
    if (!format.empty()) {
        args.push_back("--format");
        args.push_back(format);
    }
    if (quiet)
        args.push_back("--quiet");
    return RunCli(cli, args, n, env);
}

// The heap allocations of a run of the program, counted by the preload library.
long CountedCliAllocations(const std::string &cli, const std::string &format, const std::string &preload, int port,
                           long n)
{
    char path[] = "/tmp/loop_rate_allocs.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return -1;
    ::close(fd);
    const CliRun r =
        RunCliMeasure(cli, port, n, false, format, {"LD_PRELOAD=" + preload, std::string("ALLOC_COUNT_FILE=") + path});
    long count = -1;
    if (FILE *f = std::fopen(path, "r")) {
        if (std::fscanf(f, "%ld", &count) != 1)
            count = -1;
        std::fclose(f);
    }
    ::unlink(path);
    return r.ok ? count : -1;
}

void CommandLine(const Options &o, const Sim &sim)
{
    const long n = o.cycles * 8;
    std::printf("\n7. mx-zelph-cli measure --format %s (a process of its own, its lines to /dev/null) beside a bare "
                "client in this program, both against the responder in a third process answering at once, %ld cycles "
                "per round\n",
                o.cliFormat.empty() ? "tsv" : o.cliFormat.c_str(), n);
    const std::string cli = o.cli.empty() ? SelfDir() + "/../src/mx-zelph-cli" : o.cli;
    const std::string responderPath = SelfDir() + "/responder";
    if (sim.tcpPort <= 0 || ::access(cli.c_str(), X_OK) != 0) {
        std::printf("  skipped: needs the simulator (for the handshake) and %s\n", cli.c_str());
        return;
    }
    Sim responder;
    if (!StartPeer({responderPath, "--upstream", std::to_string(sim.tcpPort)}, responder)) {
        std::printf("  skipped: the responder %s did not start\n", responderPath.c_str());
        return;
    }
    const int bareFd = bench::ConnectLoopback(responder.tcpPort);
    const auto cliRound = [&](long cycles, bool quiet) {
        const CliRun r = RunCliMeasure(cli, responder.tcpPort, cycles, quiet, o.cliFormat);
        if (!r.ok) {
            std::fprintf(stderr, "mx-zelph-cli measure failed:\n%s", r.err.c_str());
            StopSim(responder);
            std::exit(1);
        }
        return r.run;
    };
    BareMeasurement(bareFd, 2000);
    cliRound(2000, false);
    std::printf("  (the program's cpu us includes its start-up and handshake; its load is per second of its loop)\n");
    const Comparison c =
        SideBySide(o.rounds, [&] { return BareMeasurement(bareFd, n); }, [&] { return cliRound(n, false); });
    Verdict("ratio mx-zelph-cli/bare", c.ratio(), ">=", 0.9, c.ratio() >= 0.9);
    std::printf(" 7b. the same with --quiet (no lines): what writing a line per cycle costs\n");
    const Comparison q =
        SideBySide(o.rounds, [&] { return BareMeasurement(bareFd, n); }, [&] { return cliRound(n, true); });
    std::printf("  => ratio mx-zelph-cli --quiet/bare %.3f\n", q.ratio());

    const std::string preload = SelfDir() + "/libmxz_alloc_count.so";
    const long shortRun = 1000, longRun = 11000;
    const long a = CountedCliAllocations(cli, o.cliFormat, preload, responder.tcpPort, shortRun);
    const long b = CountedCliAllocations(cli, o.cliFormat, preload, responder.tcpPort, longRun);
    if (a < 0 || b < 0)
        std::printf("   heap allocations of mx-zelph-cli: not counted (%s)\n", preload.c_str());
    else
        std::printf("   heap allocations of mx-zelph-cli measure: %ld for %ld cycles, %ld for %ld cycles: %.3f per "
                    "cycle\n",
                    a, shortRun, b, longRun, static_cast<double>(b - a) / static_cast<double>(longRun - shortRun));
    ::close(bareFd);
    StopSim(responder);
}


// ---------------------------------------------------------------- the publisher
// A broker (mosquitto) on a free loopback port, as a process of its own.
struct BrokerProcess {
    pid_t pid = 0;
    int port = 0;
    std::string conf;
};

int FreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0)
        ::close(s);
    return port;
}

bool StartBroker(BrokerProcess &b)
{
    b.port = FreeLoopbackPort();
    char path[] = "/tmp/loop_rate_broker.XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || b.port <= 0)
        return false;
    const std::string text = "listener " + std::to_string(b.port) + " 127.0.0.1\nallow_anonymous true\n" +
                             (::getuid() == 0 ? "user root\n" : "");
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    b.conf = path;
    if (!written)
        return false;
    b.pid = ::fork();
    if (b.pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execlp("mosquitto", "mosquitto", "-c", b.conf.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 100; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(b.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = s >= 0 && ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        if (s >= 0)
            ::close(s);
        if (up)
            return true;
        ::usleep(50000);
    }
    return false;
}

void StopBroker(BrokerProcess &b)
{
    if (b.pid > 0) {
        ::kill(b.pid, SIGTERM);
        ::waitpid(b.pid, nullptr, 0);
    }
    if (!b.conf.empty())
        ::unlink(b.conf.c_str());
    b = BrokerProcess{};
}

void Publish(const Options &o, const Sim &sim)
{
    const long n = o.cycles * 8;
    std::printf("\n8. mx-zelph-cli publish (every reading to a broker on loopback) beside mx-zelph-cli measure "
                "--quiet, both processes of their own against the responder answering at once, %ld readings per "
                "round\n",
                n);
    const std::string cli = o.cli.empty() ? SelfDir() + "/../src/mx-zelph-cli" : o.cli;
    Sim responder;
    BrokerProcess broker;
    if (sim.tcpPort <= 0 || ::access(cli.c_str(), X_OK) != 0 ||
        !StartPeer({SelfDir() + "/responder", "--upstream", std::to_string(sim.tcpPort)}, responder)) {
        std::printf("  skipped: needs the simulator, %s and the responder\n", cli.c_str());
        return;
    }
    if (!StartBroker(broker)) {
        std::printf("  skipped: mosquitto did not start (scripts/setup.sh installs it)\n");
        StopSim(responder);
        return;
    }
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port);
    const auto run = [&](const std::vector<std::string> &args, long cycles) {
        const CliRun r = RunCli(cli, args, cycles);
        if (!r.ok) {
            std::fprintf(stderr, "mx-zelph-cli failed:\n%s", r.err.c_str());
            StopSim(responder);
            StopBroker(broker);
            std::exit(1);
        }
        return r.run;
    };
    const auto publish = [&](int port, long cycles, const char *qos) {
        return std::vector<std::string>{"--tcp", "127.0.0.1:" + std::to_string(port), "publish", "--broker", url,
                                        "--id", "bench", "--qos", qos, "-n", std::to_string(cycles)};
    };
    const auto measure = [&](int port, long cycles) { return RunCliMeasure(cli, port, cycles, true, "").run; };
    run(publish(responder.tcpPort, 2000, "0"), 2000);
    for (const char *qos : {"0", "1"}) {
        std::printf(" QoS %s:\n", qos);
        const Comparison c = SideBySide(o.rounds, [&] { return measure(responder.tcpPort, n); },
                                        [&] { return run(publish(responder.tcpPort, n, qos), n); });
        Verdict(qos[0] == '0' ? "ratio publish QoS 0/measure --quiet" : "ratio publish QoS 1/measure --quiet",
                c.ratio(), ">=", 0.9, c.ratio() >= 0.9);
    }
    StopSim(responder);

    // A sensor answering every 2 ms: what publishing costs the machine.
    Sim slow;
    if (StartPeer({SelfDir() + "/responder", "--upstream", std::to_string(sim.tcpPort), "--delay-us", "2000"}, slow)) {
        // Each program runs twice, for `shortRun` and for `readings`; the difference is the
        // steady state's cost, without the process's start, handshake and broker connection.
        const long readings = 2500, shortRun = 500;   // about 5 s and 1 s
        std::printf(" 8b. the responder answering 2 ms after each request: processor time per reading in steady state "
                    "(runs of %ld and %ld readings, the difference) beside the bare client's\n",
                    shortRun, readings);
        const auto cpuOf = [](const Run &r, long count) { return r.rate > 0 ? r.load * static_cast<double>(count) / r.rate : 0.0; };
        const auto steady = [&](const Run &longer, const Run &shorter) {
            return (cpuOf(longer, readings) - cpuOf(shorter, shortRun)) / static_cast<double>(readings - shortRun) * 1e6;
        };
        const int bareFd = bench::ConnectLoopback(slow.tcpPort);
        BareMeasurement(bareFd, 50);
        for (const char *qos : {"0", "1"}) {
            const Run b = BareMeasurement(bareFd, readings);
            const double m = steady(measure(slow.tcpPort, readings), measure(slow.tcpPort, shortRun));
            const Run p = run(publish(slow.tcpPort, readings, qos), readings);
            const double pUs = steady(p, run(publish(slow.tcpPort, shortRun, qos), shortRun));
            std::printf("  QoS %s: bare %.1f readings/s, %.1f us each; measure --quiet %.1f us; publish %.1f readings/s, "
                        "%.1f us, %.4f processor s per s with its start\n",
                        qos, b.rate, b.cpuUs, m, p.rate, pUs, p.load);
            Verdict("measure --quiet processor time per reading / bare", m / b.cpuUs, "<=", 1.3, m / b.cpuUs <= 1.3);
            Verdict("publish processor time per reading / bare", pUs / b.cpuUs, "<=", 2.0, pUs / b.cpuUs <= 2.0);
        }
        ::close(bareFd);
        StopSim(slow);
    }
    StopBroker(broker);
}

#ifdef MXZ_BENCH_GUI
// A loop with the main window shown, beside the bare client, in alternating rounds.
void WindowRounds(const Options &o, MainWindow *window, int bareFd, bool video)
{
    const long n = video ? std::max(1L, o.cycles / 2) : o.cycles;
    if (video)
        std::printf("\n6. video loop with the main window (offscreen platform) beside a bare client (order 8 and "
                    "order 9 each cycle), responder answering at once, %ld cycles per round\n",
                    n);
    else
        std::printf("\n2. measurement loop with the main window (offscreen platform) beside a bare client, "
                    "responder answering at once, %ld cycles per round\n",
                    n);
    void (*loop)() = video ? PushVIDEO : PushRUN;
    auto bare = [&](long cycles) { return video ? BareVideo(bareFd, cycles) : BareMeasurement(bareFd, cycles); };
    bare(n / 4);
    PanelLoop(loop, n / 4);
    const int passes0 = window->binding()->mirrorPasses();
    const Comparison c = SideBySide(o.rounds, [&] { return bare(n); }, [&] { return PanelLoop(loop, n); });
    double panelSeconds = 0;
    for (const Run &r : c.panel)
        panelSeconds += static_cast<double>(n) / r.rate;
    const int passes = window->binding()->mirrorPasses() - passes0;
    std::printf("  window mirror passes: %d in %.1f s of the panel's loop (%.1f a second; the loop's waits also "
                "run them between rounds)\n",
                passes, panelSeconds, passes / std::max(panelSeconds, 1e-9));
    Verdict("ratio panel/bare", c.ratio(), ">=", 0.9, c.ratio() >= 0.9);
}

// What one pass of the window costs at the given size: a cycle's changes to
// the store, then the mirror onto the widgets and the events and repaint it
// asks for. The roll graph with its full history and the sensor bar, then the
// video graph with the 256-point profile and its threshold and the sensor bar.
void WindowPasses(MainWindow *window, QSize size, double target)
{
    window->resize(size);
    QApplication::processEvents();
    const int passes = 100;
    auto measure = [&](const char *what, const std::function<void(int)> &cycle) {
        for (int i = 0; i < 2 * ROLL_POINTS; ++i)   // the whole history, drawn once
            cycle(-1 - i);
        window->binding()->flushNow();
        QApplication::processEvents();
        double mirrorSeconds = 0.0, paintSeconds = 0.0;
        for (int i = 0; i < passes; ++i) {
            cycle(i);
            const double m0 = Timer();
            window->binding()->flushNow();
            const double m1 = Timer();
            QApplication::processEvents();
            paintSeconds += Timer() - m1;
            mirrorSeconds += m1 - m0;
        }
        const double total = (mirrorSeconds + paintSeconds) / passes * 1e3;
        std::printf("  one window pass at %dx%d, %s: mirror %.3f ms, events and repaint %.3f ms (mean of %d)\n",
                    window->width(), window->height(), what, mirrorSeconds / passes * 1e3, paintSeconds / passes * 1e3,
                    passes);
        Verdict("   ms a pass", total, "<=", target, total <= target);
    };
    SetCtrlAttribute(pPA, MAIN_VIDEOGRAPH, ATTR_VISIBLE, 0);
    SetCtrlAttribute(pPA, MAIN_ROLLGRAPH, ATTR_VISIBLE, 1);
    measure("roll graph (full history) and sensor bar", [](int i) {
        // A value that wanders over the tolerance band and beyond.
        Session().records.raw.M_VALUE = static_cast<uint16_t>(std::max(1, MeasuringSetPoint() - 150 + ((i * 37) & 511) * 300 / 511));
        PlotVIDEOBarGraph();
        PlotRAWGraph();
    });
    SetCtrlAttribute(pPA, MAIN_ROLLGRAPH, ATTR_VISIBLE, 0);
    SetCtrlAttribute(pPA, MAIN_VIDEOGRAPH, ATTR_VISIBLE, 1);
    measure("video graph (256-point profile, threshold) and sensor bar", [](int i) {
        for (int k = 0; k < VIDEO_POINTS; ++k) {
            const bool shadow = k > 190 && k < 215;
            Session().records.adbuf[k] = static_cast<uint16_t>(shadow ? 40 + (k + i) % 7 : 600 + 150 * std::sin(k / 37.0) + (k * 7 + i) % 23);
            Session().records.thdArray[k] = 410;
        }
        Session().records.raw.M_VALUE = static_cast<uint16_t>(2990 + (i & 15));
        PlotVIDEOBarGraph();
        PlotVIDEOCurve(Session().records.adbuf, Session().records.thdArray, Session().records.xARRAY, VIDEO_POINTS);
    });
    SetCtrlAttribute(pPA, MAIN_VIDEOGRAPH, ATTR_VISIBLE, 0);
    SetCtrlAttribute(pPA, MAIN_ROLLGRAPH, ATTR_VISIBLE, 1);
}

// One pass of the capability view at the given size with 100,000 readings of
// about normal spread around the set-point collected since Reset and the
// first 70,000 of them frozen as the chart's baseline: 300 new readings through
// the displays (as about a hundredth of a second of a fast loop brings), then
// the mirror pass with the view's refresh and the repaint it asks for; then
// the view's refresh and a grab of the view alone.
void CapabilityPasses(MainWindow *window, QSize size, double target)
{
    auto *button = window->findChild<QPushButton *>(QStringLiteral("MAIN_BTNCapability"));
    auto *view = window->findChild<CapabilityView *>();
    if (!button || !view) {
        std::printf("  capability view: not found in the window\n");
        return;
    }
    window->resize(size);
    button->setChecked(true);
    QApplication::processEvents();
    RAW &raw = Session().records.raw;
    const RAW kept = raw;
    raw.TEACH_VAL = 3000;
    raw.EDGES = 2;
    uint32_t seed = 12345;
    auto reading = [&] {
        // The sum of four uniform numbers: about normal, σ about 3 pixels.
        double sum = 0.0;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1664525u + 1013904223u;
            sum += static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
        }
        const int px = 3000 + static_cast<int>(std::lround((sum - 2.0) * 5.2));
        raw.M_VALUE = static_cast<uint16_t>(px);
        raw.M_VAL_um = static_cast<uint32_t>(px * 8140 / 1000 + static_cast<int>(seed % 7));
        PlotVIDEOBarGraph();
    };
    const int passes = 100, perPass = 300, readings = 100000;
    ResetReadingStats();
    for (int i = 0; i < readings - passes * perPass; ++i)
        reading();
    window->binding()->flushNow();
    QApplication::processEvents();
    view->freezeButton()->click();
    window->binding()->flushNow();
    QApplication::processEvents();
    double mirrorSeconds = 0.0, paintSeconds = 0.0;
    for (int i = 0; i < passes; ++i) {
        for (int k = 0; k < perPass; ++k)
            reading();
        const double m0 = Timer();
        window->binding()->flushNow();
        const double m1 = Timer();
        QApplication::processEvents();
        paintSeconds += Timer() - m1;
        mirrorSeconds += m1 - m0;
    }
    std::printf("  one window pass at %dx%d, capability view of %llu readings (baseline frozen, %zu bins): mirror and "
                "the view's refresh %.3f ms, events and repaint %.3f ms (mean of %d)\n",
                window->width(), window->height(), static_cast<unsigned long long>(capabilityPixels.count()),
                capabilityPixels.bins().size(), mirrorSeconds / passes * 1e3, paintSeconds / passes * 1e3, passes);
    // The view's own pass: 300 more readings taken into its collections as the
    // displays take them (so that nothing else of the window changes), then its
    // refresh and the repaint it asks for.
    double viewSeconds = 0.0;
    for (int i = 0; i < passes; ++i) {
        for (int k = 0; k < perPass; ++k) {
            reading();   // the displays' part, then the same reading once more into the view's collections only
            capabilityPixels.add(raw.M_VALUE);
            capabilityMicrons.add(raw.M_VAL_um);
            recentReadings.add(raw.M_VALUE, raw.M_VAL_um);
        }
        window->binding()->flushNow();
        QApplication::processEvents();
        for (int k = 0; k < perPass; ++k) {
            capabilityPixels.add(raw.M_VALUE);
            capabilityMicrons.add(raw.M_VAL_um);
            recentReadings.add(raw.M_VALUE, raw.M_VAL_um);
        }
        const double v0 = Timer();
        view->refresh();
        QApplication::processEvents();
        viewSeconds += Timer() - v0;
    }
    const double total = viewSeconds / passes * 1e3;
    std::printf("  the capability view's own pass (300 new readings: figures, histogram, chart, repaint): %.3f ms (mean of %d)\n",
                total, passes);
    Verdict("   ms a pass", total, "<=", target, total <= target);
    const double g0 = Timer();
    for (int i = 0; i < passes; ++i) {
        view->refresh();
        (void)view->grab();
    }
    std::printf("  the capability view's refresh() and grab() at %dx%d: %.3f ms (mean of %d)\n", view->width(),
                view->height(), (Timer() - g0) / passes * 1e3, passes);
    raw = kept;
    ResetReadingStats();
    button->setChecked(false);
    QApplication::processEvents();
}

// The window cases, in a process of their own: the main window as the panel
// program builds it, on the offscreen platform, the loops started as Run and
// Video do.
int WindowChild(int argc, char **argv, const Options &o)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    char dir[] = "/tmp/loop_rate.XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    auto *window = new MainWindow;
    StartOptions start;
    start.tcp = o.simTcpPort > 0;
    start.host = "127.0.0.1";
    start.tcpPort = o.simTcpPort;
    start.settingsDir = dir;
    const int started = StartUp(start);
    window->binding()->flushNow();
    window->layout()->activate();
    window->resize(780, 548);
    window->show();
    QApplication::processEvents();
    if (started != 1)
        Handshake(0);

    bench::Responder responder;
    const int bareFd = bench::ConnectLoopback(responder.port());
    if (!ConnectPanelTcp(responder.port()))
        return 1;
    if (o.runs('2')) {
        WindowRounds(o, window, bareFd, false);
        // Once more with the large readout in place of the measurement view and the pages.
        if (auto *big = window->findChild<QPushButton *>(QStringLiteral("MAIN_BTNBigReadout"))) {
            big->setChecked(true);
            QApplication::processEvents();
            std::printf("  (the same with the large readout shown)");
            WindowRounds(o, window, bareFd, false);
            big->setChecked(false);
            QApplication::processEvents();
        }
        // And with the capability view shown.
        if (auto *capability = window->findChild<QPushButton *>(QStringLiteral("MAIN_BTNCapability"))) {
            capability->setChecked(true);
            QApplication::processEvents();
            std::printf("  (the same with the capability view shown)");
            WindowRounds(o, window, bareFd, false);
            capability->setChecked(false);
            QApplication::processEvents();
        }
    }
    if (o.runs('6'))
        WindowRounds(o, window, bareFd, true);

    if (o.runs('2')) {
        WindowPasses(window, QSize(780, 548), 0.4);
        WindowPasses(window, QSize(1920, 1080), 1.5);
        CapabilityPasses(window, QSize(780, 548), 0.4);
        window->resize(780, 548);
        QApplication::processEvents();
        // And one round of event processing with nothing to do, as a wait runs it.
        const int idleRounds = 5000;
        const double e0 = Timer();
        for (int i = 0; i < idleRounds; ++i)
            ProcessSystemEvents();
        std::printf("  one idle round of event processing with the window: %.1f us\n",
                    (Timer() - e0) / idleRounds * 1e6);

        std::printf("   heap allocations with the window (the mirror and the repaints included), cycles 1000..6000\n");
        CountAllocations(PushRUN);
    }

    ::close(bareFd);
    CloseLink();
    delete window;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
#endif

void WindowCase(const Options &o, const Sim &sim)
{
#ifdef MXZ_BENCH_GUI
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string cycles = std::to_string(o.cycles), rounds = std::to_string(o.rounds),
                          port = std::to_string(sim.tcpPort);
        const std::string only = o.only.empty() ? "26" : o.only;
        ::execl("/proc/self/exe", "loop_rate", "--window-child", "--cycles", cycles.c_str(), "--rounds",
                rounds.c_str(), "--sim-tcp", port.c_str(), "--only", only.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("  the window case failed (status %d)\n", status);
#else
    (void)o;
    (void)sim;
    std::printf("\n2, 6. the loops with the main window: skipped, this build has no window (MXZ_BUILD_GUI off)\n");
#endif
}

bool ParseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--cycles" && hasValue)
            o.cycles = std::max(100L, std::atol(argv[++i]));
        else if (a == "--rounds" && hasValue)
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sim" && hasValue)
            o.sim = argv[++i];
        else if (a == "--cli" && hasValue)
            o.cli = argv[++i];
        else if (a == "--cli-format" && hasValue)
            o.cliFormat = argv[++i];
        else if (a == "--sim-tcp" && hasValue)
            o.simTcpPort = std::atoi(argv[++i]);
        else if (a == "--only" && hasValue)
            o.only = argv[++i];
        else if (a == "--window-child")
            o.windowChild = true;
        else
            return false;
    }
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    g_mainThread = pthread_self();
    g_trace = std::getenv("LOOP_RATE_TRACE") != nullptr;
    if (g_trace) {
        void *warm[2];
        ::backtrace(warm, 2);   // loads the unwinder before anything is counted
    }
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: loop_rate [--cycles N] [--rounds R] [--sim PATH] [--cli PATH] "
                             "[--cli-format tsv|csv|jsonl] [--only DIGITS]\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    SetPopupHandler(nullptr);
#ifdef MXZ_BENCH_GUI
    if (o.windowChild)
        return WindowChild(argc, argv, o);
#endif

    QCoreApplication app(argc, argv);
    // No window in this process: its loops wait as mx-zelph-cli's do, on the link's descriptor.
    SetWaitsServeEvents(false);
    Session().records.Reset();
    InitCatalogueLists();
    InitSettingsLists();
    CtrlRef(pPA, MAIN_STATUS);

    Sim &sim = g_sim;
    std::atexit([] { StopSim(g_sim); });
    const std::string simPath = o.sim.empty() ? DefaultSimPath() : o.sim;
    if (!StartSim(simPath, sim))
        std::printf("(simulator %s not started: no handshake, no serial line)\n", simPath.c_str());
    Handshake(sim.tcpPort);
    std::printf("loop_rate: %ld cycles per round, %d rounds; PIXELS %d; rounds alternate bare client / panel\n",
                o.cycles, o.rounds, static_cast<int>(Session().records.hwinfo.PIXELS));

    if (o.runs('1'))
        HeadlessMeasurement(o);
    if (o.runs('2') || o.runs('6'))
        WindowCase(o, sim);
    if (o.runs('3'))
        Video(o);
    if (o.runs('4'))
        SlowResponder(o);
    if (o.runs('5'))
        PacedSerial(o, sim);
    if (o.runs('7'))
        CommandLine(o, sim);
    if (o.runs('8'))
        Publish(o, sim);
    StopSim(sim);
    return 0;
}

// The publisher's notifications to the service manager (sd_notify) and the
// credentials the unit loaded for it. The watchdog's interval is read when the
// publisher says it is ready (or on the first ServiceAlive before that), so that
// the loop's many calls cost a flag and a clock read.
#include "cli/plantservice.h"

#include <systemd/sd-daemon.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

// What a notification said, for the line that names why it did not arrive.
enum Note : unsigned { NOTE_READY = 1, NOTE_STATUS = 2, NOTE_WATCHDOG = 4, NOTE_STOPPING = 8, NOTE_WATCHDOG_USEC = 16 };

constexpr std::size_t STATUS_MAX = 512;
constexpr uint64_t HALF_INTERVAL_MAX_USEC = 86400ull * 1000000;

std::atomic<bool> g_watchdogRead {false};
std::atomic<bool> g_watchdogOn {false};
std::atomic<int64_t> g_kickEvery {0};   // nanoseconds: half of WATCHDOG_USEC
std::atomic<int64_t> g_nextKick {0};    // steady nanoseconds
// Notes whose failure was said, until one of them arrives again.
std::atomic<unsigned> g_failureSaid {0};

std::mutex g_statusMutex;
std::string g_lastStatus;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A failure is said once, and again only after a notification of that kind arrived.
void Failed(Note note, const char *what, int error)
{
    if ((g_failureSaid.fetch_or(note) & note) != 0)
        return;
    std::fprintf(stderr, "mx-zelph-cli: %s: %s\n", what, std::strerror(error));
}

void Notify(Note note, const char *what, const std::string &message)
{
    // Outside the service manager there is nobody to tell (sd_notify would say the same).
    const char *socket = std::getenv("NOTIFY_SOCKET");
    if (!socket || !*socket)
        return;
    const int r = sd_notify(0, message.c_str());
    if (r < 0)
        Failed(note, what, -r);
    else if (r > 0)
        g_failureSaid.fetch_and(~static_cast<unsigned>(note));
}

void ReadWatchdog()
{
    uint64_t usec = 0;
    const int r = sd_watchdog_enabled(0, &usec);
    if (r < 0)
        Failed(NOTE_WATCHDOG_USEC, "the service manager's watchdog setting (WATCHDOG_USEC, WATCHDOG_PID) is not understood",
               -r);
    else
        g_failureSaid.fetch_and(~static_cast<unsigned>(NOTE_WATCHDOG_USEC));
    const bool on = r > 0 && usec > 0;
    // The variable comes from outside: half of it, at most a day, fits the nanoseconds.
    const uint64_t halfUsec = std::min<uint64_t>(usec / 2, HALF_INTERVAL_MAX_USEC);
    const int64_t every = on ? static_cast<int64_t>(halfUsec * 1000) : 0;
    g_kickEvery.store(every);
    g_nextKick.store(NowNs() + every);
    g_watchdogOn.store(on);
    g_watchdogRead.store(true);
}

// One line of text: control characters become blanks, and a long text is cut
// where a UTF-8 character begins.
std::string StatusLine(const std::string &status)
{
    std::string s = status.substr(0, STATUS_MAX + 1);
    if (s.size() > STATUS_MAX) {
        std::size_t end = STATUS_MAX;
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
        s.resize(end);
    }
    for (char &c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = ' ';
    }
    return s;
}

} // namespace

void ServiceReady(const std::string &status)
{
    ReadWatchdog();
    const std::string line = StatusLine(status);
    std::lock_guard<std::mutex> lock(g_statusMutex);
    g_lastStatus = line;
    Notify(NOTE_READY, "cannot tell the service manager that the publisher is ready", "READY=1\nSTATUS=" + line);
}

void ServiceStatus(const std::string &status)
{
    const std::string line = StatusLine(status);
    std::lock_guard<std::mutex> lock(g_statusMutex);
    if (line == g_lastStatus)
        return;
    g_lastStatus = line;
    Notify(NOTE_STATUS, "cannot tell the service manager the publisher's status", "STATUS=" + line);
}

void ServiceAlive()
{
    if (!g_watchdogRead.load(std::memory_order_acquire))
        ReadWatchdog();
    if (!g_watchdogOn.load(std::memory_order_relaxed))
        return;
    const int64_t now = NowNs();
    int64_t next = g_nextKick.load(std::memory_order_relaxed);
    if (now < next)
        return;
    // One caller kicks, however many pass here at once.
    if (!g_nextKick.compare_exchange_strong(next, now + g_kickEvery.load(std::memory_order_relaxed)))
        return;
    Notify(NOTE_WATCHDOG, "cannot tell the service manager's watchdog that the publisher is alive", "WATCHDOG=1");
}

void ServiceStopping() { Notify(NOTE_STOPPING, "cannot tell the service manager that the publisher is stopping", "STOPPING=1"); }

std::string ServiceCredentialsFile()
{
    const char *dir = std::getenv("CREDENTIALS_DIRECTORY");
    if (!dir || !*dir)
        return {};
    const std::string path = std::string(dir) + "/mqtt";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Blank: the unit's fallback when no credentials file is installed. One
    // that cannot be read is handed on, so that its reader names the cause.
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return path;
    char c = 0;
    while (in.get(c)) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return path;
    }
    return {};
}

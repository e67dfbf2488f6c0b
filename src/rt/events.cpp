// Event processing, waits, the clock and the wait cursor.
#include "rt/rt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
std::function<double()> g_timerHook;
std::function<void(int)> g_waitHook;
std::function<void(bool)> g_waitCursorHook;
bool g_waitsServeEvents = true;
volatile std::sig_atomic_t g_stopSignalled = 0;

// The wake descriptor: an eventfd made before any wait can need it (a signal
// handler must not make it), counted up by WakeWaits and emptied by the waiter.
int WakeFd()
{
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}
const int g_wakeFdAtStart = WakeFd();

void DrainWake()
{
    uint64_t count = 0;
    while (::read(WakeFd(), &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// In an event loop the wake descriptor is one more source of events: a wake
// ends the event loop's block as it ends a poll().
void WatchWakeInEventLoop()
{
    static QSocketNotifier *notifier = nullptr;
    if (notifier || !QCoreApplication::instance() || WakeFd() < 0)
        return;
    notifier = new QSocketNotifier(WakeFd(), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { DrainWake(); });
}
} // namespace

void SetWaitsServeEvents(bool serve) { g_waitsServeEvents = serve; }
bool WaitsServeEvents() { return g_waitsServeEvents; }

void WakeWaits()
{
    const uint64_t one = 1;
    const int fd = g_wakeFdAtStart;
    if (fd >= 0) {
        // Only a full counter refuses: a wake is then pending anyway.
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
}

void SignalStop()
{
    g_stopSignalled = 1;
    WakeWaits();
}
bool StopSignalled() { return g_stopSignalled != 0; }
void ClearStopSignal() { g_stopSignalled = 0; }

DescriptorWait WaitOnDescriptor(int fd, int ms)
{
    pollfd p[2] = {{WakeFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    const nfds_t n = fd >= 0 ? 2 : 1;
    const int ready = ::poll(p, n, ms < 0 ? 0 : ms);
    if (ready < 0)   // a signal came (its handler says what it wants) or the set is wrong
        return errno == EINTR ? DescriptorWait::Woken : DescriptorWait::HungUp;
    if (ready == 0)
        return DescriptorWait::TimedOut;
    if (n == 2 && (p[1].revents & POLLIN))
        return DescriptorWait::Readable;
    if (n == 2 && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
        return DescriptorWait::HungUp;
    DrainWake();
    return DescriptorWait::Woken;
}

void ProcessSystemEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForNextEvent(int ms)
{
    if (ms < 1)
        ms = 1;
    if (g_waitHook) {
        g_waitHook(ms);
        return;
    }
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    // A single-shot precise timer bounds the block; any other event (socket
    // readiness, user input) ends it earlier. A callback run by this wait may
    // wait itself, so each nesting depth has its own timer.
    static std::vector<QTimer *> wakes;
    static std::size_t depth = 0;
    if (wakes.size() <= depth) {
        auto *t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        wakes.push_back(t);
    }
    WatchWakeInEventLoop();
    QTimer *wake = wakes[depth];
    ++depth;
    wake->start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wake->stop();
    --depth;
}

double Timer()
{
    if (g_timerHook)
        return g_timerHook();
    using namespace std::chrono;
    static const steady_clock::time_point origin = steady_clock::now();
    return duration<double>(steady_clock::now() - origin).count();
}

void SetTimerHook(std::function<double()> hook) { g_timerHook = std::move(hook); }
void SetWaitHook(std::function<void(int)> hook) { g_waitHook = std::move(hook); }

void Delay(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void DelayWithEventProcessing(double seconds)
{
    const double end = Timer() + seconds;
    for (;;) {
        ProcessSystemEvents();
        double left = end - Timer();
        if (left <= 0)
            break;
        WaitForNextEvent(left > 0.01 ? 10 : static_cast<int>(left * 1000.0) + 1);
    }
}

static std::string FormatNow(const char *fmt)
{
    std::time_t t = std::time(nullptr);
    std::tm tmv{};
    localtime_r(&t, &tmv);
    char buf[32];
    std::strftime(buf, sizeof buf, fmt, &tmv);
    return buf;
}

std::string DateStr() { return FormatNow("%m-%d-%Y"); }
std::string TimeStr() { return FormatNow("%H:%M:%S"); }

void SetWaitCursorHook(std::function<void(bool)> hook) { g_waitCursorHook = std::move(hook); }
void SetWaitCursor(bool on)
{
    if (g_waitCursorHook)
        g_waitCursorHook(on);
}

std::string GetProjectDir()
{
    if (!QCoreApplication::instance())
        return "./";
    return QCoreApplication::applicationDirPath().toStdString() + "/";
}

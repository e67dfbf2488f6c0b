// Event processing, waits, the clock and the wait cursor.
#include "rt/rt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {
std::function<double()> g_timerHook;
std::function<void(int)> g_waitHook;
std::function<void(bool)> g_waitCursorHook;
} // namespace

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

// The publisher's notifications to the service manager, received on a datagram
// socket of the test's own that stands where systemd's NOTIFY_SOCKET would be,
// and the credentials file the unit hands over.
#include "cli/plantservice.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Datagram {
    std::string text;
    // Steady seconds: it was sent after `from` and before `to` (the call that sent it).
    double from;
    double to;
};

class PlantService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("notify").toStdString();
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(path_.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd_, 0) << std::strerror(errno);
        ASSERT_EQ(::bind(fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0) << std::strerror(errno);
        ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
        ::unsetenv("WATCHDOG_USEC");
        ::unsetenv("WATCHDOG_PID");
    }
    void TearDown() override
    {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        ::unsetenv("WATCHDOG_PID");
        if (fd_ >= 0)
            ::close(fd_);
    }
    static void Watchdog(const char *usec, long pid)
    {
        ::setenv("WATCHDOG_USEC", usec, 1);
        ::setenv("WATCHDOG_PID", std::to_string(pid).c_str(), 1);
    }
    // What arrived so far (sending is done when the call returns), sent after `from`.
    void Drain(std::vector<Datagram> &into, double from)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0)
                return;
            into.push_back({std::string(buffer, static_cast<std::size_t>(n)), from, Now()});
        }
    }
    std::vector<Datagram> Drained()
    {
        std::vector<Datagram> d;
        Drain(d, 0);
        return d;
    }
    // ServiceAlive in a tight loop for `seconds`; what arrived meanwhile, and how many calls were made.
    std::vector<Datagram> AliveFor(double seconds, long &calls)
    {
        std::vector<Datagram> d;
        calls = 0;
        const double end = Now() + seconds;
        for (double from = Now(); from < end; from = Now()) {
            ServiceAlive();
            ++calls;
            Drain(d, from);
        }
        return d;
    }

    QTemporaryDir dir_;
    std::string path_;
    int fd_ = -1;
};

TEST_F(PlantService, WatchdogIsKickedAtHalfItsIntervalHoweverOftenTheLoopPasses)
{
    Watchdog("200000", static_cast<long>(::getpid()));
    const double ready = Now();
    ServiceReady("starting");
    const std::vector<Datagram> first = Drained();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text, "READY=1\nSTATUS=starting");

    long calls = 0;
    const std::vector<Datagram> kicks = AliveFor(0.5, calls);
    EXPECT_GT(calls, 1000) << "the loop was not tight";
    // Every 0.1 s over 0.5 s: about 5, never one per call, and more than a
    // kick every full interval would give (2).
    EXPECT_GE(kicks.size(), 3u);
    EXPECT_LE(kicks.size(), 6u);
    // The longest each gap can have been is at least half the interval.
    double before = ready;
    for (const Datagram &k : kicks) {
        EXPECT_EQ(k.text, "WATCHDOG=1");
        EXPECT_GE(k.to - before, 0.0999) << "a kick came sooner than half the watchdog's interval";
        before = k.from;
    }
}

// The watchdog's variables without a watchdog for this process: nothing is kicked.
TEST_F(PlantService, NoWatchdogNoKick)
{
    struct Case {
        const char *what;
        const char *usec;   // nullptr: not set
        long pid;
    };
    const Case cases[] = {
        {"no WATCHDOG_USEC", nullptr, 0},
        {"the watchdog of another process (WATCHDOG_PID)", "200000", static_cast<long>(::getpid()) + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unsetenv("WATCHDOG_USEC");
        ::unsetenv("WATCHDOG_PID");
        if (c.usec)
            Watchdog(c.usec, c.pid);
        ServiceReady(c.what);
        const std::vector<Datagram> first = Drained();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].text, std::string("READY=1\nSTATUS=") + c.what);
        long calls = 0;
        EXPECT_TRUE(AliveFor(0.25, calls).empty());
    }
}

TEST_F(PlantService, StatusIsSentWhenItChangesAsOneLine)
{
    ServiceReady("starting");
    ServiceStatus("starting");
    ServiceStatus("broker connected (MQTT 5)\nsensor connected");
    ServiceStatus("broker connected (MQTT 5)\nsensor connected");
    ServiceStatus("broker refused: not authorised");
    ServiceStopping();
    // A cause longer than a status line holds is cut, not in the middle of a character.
    const std::string longCause = std::string(511, 'a') + "\xC3\xA9" + "tail";
    ServiceStatus(longCause);

    std::vector<std::string> texts;
    for (const Datagram &d : Drained())
        texts.push_back(d.text);
    const std::vector<std::string> expected = {
        "READY=1\nSTATUS=starting",
        "STATUS=broker connected (MQTT 5) sensor connected",
        "STATUS=broker refused: not authorised",
        "STOPPING=1",
        "STATUS=" + std::string(511, 'a'),
    };
    EXPECT_EQ(texts, expected);
}

TEST_F(PlantService, OutsideTheServiceManagerTheCallsDoNothing)
{
    ::unsetenv("NOTIFY_SOCKET");
    Watchdog("200000", static_cast<long>(::getpid()));
    ::testing::internal::CaptureStderr();
    ServiceReady("starting");
    ServiceStatus("sensor connected");
    long calls = 0;
    const std::vector<Datagram> arrived = AliveFor(0.25, calls);
    ServiceStopping();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(arrived.empty());
    EXPECT_TRUE(Drained().empty());
}

// A socket that is not there: said on standard error, once for each kind of
// notification, not on every call.
TEST_F(PlantService, UndeliveredNotificationsAreSaidOnce)
{
    ServiceReady("starting");   // delivered: no failure said before
    ServiceStatus("up");
    ASSERT_EQ(Drained().size(), 2u);
    const std::string missing = dir_.filePath("nobody").toStdString();
    ::setenv("NOTIFY_SOCKET", missing.c_str(), 1);

    ::testing::internal::CaptureStderr();
    ServiceReady("starting again");
    ServiceStatus("sensor connected");
    ServiceStatus("sensor lost");
    ServiceStatus("sensor connected");
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string cause = std::strerror(ENOENT);
    EXPECT_EQ(err, "mx-zelph-cli: cannot tell the service manager that the publisher is ready: " + cause +
                       "\nmx-zelph-cli: cannot tell the service manager the publisher's status: " + cause + "\n");
}

TEST(PlantServiceCredentials, TheUnitsCredentialIsFoundWhenItHoldsOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string file = folder + "/mqtt";
    struct Case {
        const char *what;
        bool variable;       // CREDENTIALS_DIRECTORY set
        const char *content; // nullptr: no file
        bool found;
    };
    const Case cases[] = {
        {"not under the service manager", false, "plant\nsecret\n", false},
        {"no credential mqtt", true, nullptr, false},
        {"the unit's fallback without a credentials file", true, "\n", false},
        {"an empty file", true, "", false},
        {"user and password", true, "plant\nsecret\n", true},
        {"a user without a password, no line end", true, "plant", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(file.c_str());
        if (c.content)
            std::ofstream(file, std::ios::binary) << c.content;
        if (c.variable)
            ::setenv("CREDENTIALS_DIRECTORY", folder.c_str(), 1);
        else
            ::unsetenv("CREDENTIALS_DIRECTORY");
        EXPECT_EQ(ServiceCredentialsFile(), c.found ? file : std::string());
    }
    ::unsetenv("CREDENTIALS_DIRECTORY");
}

} // namespace

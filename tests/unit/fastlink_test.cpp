// Exchanges back to back over TCP against a peer that answers at once (a
// thread of this program, not the event loop): events still run between and
// inside the waits, and exit_flag raised by one of them still ends the wait.
#include "link/session.h"
#include "linkfixture.h"

#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {
// Answers every 8-byte request at once with a measurement reply.
class InstantPeer {
public:
    InstantPeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(listener_, 1) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
        std::vector<uint8_t> payload(36);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<uint8_t>(i * 5 + 1);
        reply_ = fake::Frame(8, 0, payload);
        thread_ = std::thread([this]() { Serve(); });
    }
    ~InstantPeer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void Serve()
    {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0)
            return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        uint8_t req[8];
        std::size_t got = 0;
        for (;;) {
            const ssize_t r = ::read(fd, req + got, sizeof req - got);
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
            if (got < sizeof req)
                continue;
            got = 0;
            // The panel may have closed its end meanwhile: no SIGPIPE for that.
            if (::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply_.size()))
                break;
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::vector<uint8_t> reply_;
    std::thread thread_;
};

class FastLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetPanelState();
        ASSERT_GT(peer.port(), 0);
        Session().linkState.comtype = COMTYPE_TCP;
        Session().linkState.szIPhostName = "127.0.0.1";
        Session().linkState.tcpport = peer.port();
        ASSERT_EQ(InitTCP_IP(), 1) << Session().szStatus;
    }
    void TearDown() override
    {
        CloseLink();
        Session().loopFlags.exit_flag = 0;
        ProcessSystemEvents();
    }
    static int Measure()
    {
        FillTxBuf(8, 0, nullptr, 0);
        return DataExchange(8);
    }

    InstantPeer peer;
};
} // namespace

TEST_F(FastLinkTest, EventsRunDuringBackToBackExchanges)
{
    int posted = 0, ticks = 0, exchanges = 0;
    QTimer::singleShot(0, [&]() { ++posted; });
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&]() { ++ticks; });
    tick.start(1);
    const double t0 = Timer();
    while (Timer() - t0 < 0.1) {
        ASSERT_EQ(Measure(), 1) << Session().szStatus;
        ASSERT_EQ(Session().linkState.head.order, 8);
        ASSERT_EQ(Session().linkState.head.len, 36);
        ++exchanges;
    }
    tick.stop();
    EXPECT_EQ(posted, 1);
    // A 1 ms timer over 100 ms of exchanges: a wide margin below the ~100 it could reach.
    EXPECT_GE(ticks, 5) << exchanges << " exchanges";
}

TEST_F(FastLinkTest, ExitFlagRaisedByAnEventEndsTheRunningLoop)
{
    std::string &szStatus = Session().szStatus;
    // The loop runs before the flag is raised (armed after the first exchange,
    // which on a loaded machine may itself take longer than the timer).
    ASSERT_EQ(Measure(), 1);
    QTimer::singleShot(20, []() { Session().loopFlags.exit_flag = 1; });
    szStatus = "kept";
    int rc = 1, exchanges = 0;
    const double t0 = Timer();
    while (rc == 1 && Timer() - t0 < 5.0) {
        rc = Measure();
        ++exchanges;
        if (rc == 1)
            szStatus = "kept";
    }
    EXPECT_EQ(rc, -1) << "still exchanging after " << exchanges << " exchanges";
    EXPECT_EQ(szStatus, "kept");   // an abandoned wait writes no text
    // While the flag stands every exchange fails at once.
    EXPECT_EQ(Measure(), -1);
}

// The request/reply exchange over TCP and over a serial line (pseudo-terminal),
// against a scripted fake sensor: acceptance, error replies, time-outs, pieces,
// a closed connection, abandoned waits, oversized lengths and nested exchanges.
#include "link/session.h"
#include "linkfixture.h"

#include <QTimer>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {
constexpr const char *HEADER_BAD = "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!";

std::vector<uint8_t> Payload(std::size_t n)
{
    std::vector<uint8_t> p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

int Ask(uint8_t order, uint16_t param = 0)
{
    FillTxBuf(order, param, nullptr, 0);
    return DataExchange(8);
}
} // namespace

using ExchangeTest = LinkTest;

TEST_P(ExchangeTest, AcceptsHeaderAndPayload)
{
    LinkState &linkState = Session().linkState;
    std::string &szStatus = Session().szStatus;
    const auto payload = Payload(512);
    ReplyAlways(Bytes(fake::Frame(9, 0x1201, payload)));
    szStatus = "untouched";
    ASSERT_EQ(Ask(9, 1), 1) << szStatus;
    EXPECT_EQ(linkState.head.order, 9);
    EXPECT_EQ(linkState.head.param, 0x1201);
    EXPECT_EQ(linkState.head.len, 512);
    EXPECT_EQ(std::memcmp(linkState.szReadBuf + 8, payload.data(), payload.size()), 0);
    EXPECT_EQ(szStatus, "untouched");
    ASSERT_EQ(sensor->requests.size(), 1u);
    EXPECT_EQ(sensor->requests[0].order, 9);
    EXPECT_EQ(sensor->requests[0].param, 1);

    // A reply without payload: no data frame is read, its CRC byte is not tested.
    ReplyAlways(Bytes(fake::Header(5, 77, 0, 0x00)));
    ASSERT_EQ(Ask(5), 1) << szStatus;
    EXPECT_EQ(linkState.head.param, 77);
    EXPECT_EQ(linkState.head.len, 0);
}

TEST_P(ExchangeTest, ErrorRepliesAndBadFrames)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> reply;
        const char *status;
    };
    auto badPayloadCrc = fake::Frame(8, 0, Payload(36));
    badPayloadCrc[8] ^= 0xFF;
    auto badSync = fake::Header(8, 0, 0, 0xAA);
    badSync[0] = 0x56;
    badSync[7] = fake::Crc8(badSync.data(), 7);
    const Case cases[] = {
        {"invalid order", fake::Header(0, 1, 0, 0xAA), "INVALIDE ORDER NUMBER!"},
        {"comm error", fake::Header(0, 2, 0, 0xAA), "COMM ERROR! YOU MAY REDUCE BAUDRATE!"},
        {"other error keeps the text", fake::Header(0, 7, 0, 0xAA), "previous"},
        // An error reply with a length: its payload is not waited for (it never comes).
        {"error reply with a length", fake::Header(0, 1, 36, 0x12), "INVALIDE ORDER NUMBER!"},
        {"bad payload CRC", badPayloadCrc, "ATTENTION! RECEIVED DATA FRAME IS INCORRECT!"},
        {"wrong sync byte", badSync, HEADER_BAD},
    };
    for (const Case &c : cases) {
        ReplyAlways(Bytes(c.reply));
        Session().szStatus = "previous";
        const double t0 = Timer();
        EXPECT_EQ(Ask(8), -1) << c.what;
        EXPECT_EQ(Session().szStatus, c.status) << c.what;
        EXPECT_LT(Timer() - t0, 1.0) << c.what << ": failed without waiting for a time-out";
    }
}

TEST_P(ExchangeTest, TimeOutWithoutReply)
{
    ReplyAlways(Bytes({}));
    const double t0 = Timer();
    const std::clock_t cpu0 = std::clock();
    EXPECT_EQ(Ask(5), -1);
    const double took = Timer() - t0;
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    EXPECT_EQ(Session().szStatus, "TIMEOUT!");
    // The wait blocks between passes instead of spinning a core.
    EXPECT_LT(cpu, 0.5 * took) << "cpu seconds " << cpu;
    std::printf("wait of %.3f s used %.3f s of processor time\n", took, cpu);
    if (GetParam() == TestLink::Tcp) {
        EXPECT_GE(took, 2.0);
        EXPECT_LT(took, 4.0);
    } else {
        // 1.5 s of waiting, then the final read waits up to another 1.5 s.
        EXPECT_GE(took, 1.5);
        EXPECT_LT(took, 5.0);
    }
}

TEST_P(ExchangeTest, HeaderWithoutPayloadTimesOut)
{
    ReplyAlways(Bytes(fake::Header(8, 0, 36, 0x12)));
    const double t0 = Timer();
    EXPECT_EQ(Ask(8), -1);
    EXPECT_EQ(Session().szStatus, "TIMEOUT!");
    EXPECT_GE(Timer() - t0, GetParam() == TestLink::Tcp ? 2.0 : 1.5);
}

TEST_P(ExchangeTest, DataArrivingAtTheTimeOutWins)
{
    // The clock jumps past every time-out in the very pass in which the reply
    // has arrived: the data wins and the exchange goes on.
    ReplyAlways(Bytes(fake::Frame(8, 0, Payload(36))));
    SetTimerHook([]() { return Session().linkState.dataSizeRec >= 8 ? 1000.0 : 0.0; });
    FillTxBuf(8, 0, nullptr, 0);
    const int rc = DataExchange(8);
    SetTimerHook(nullptr);
    EXPECT_EQ(rc, 1) << Session().szStatus;
}

TEST_P(ExchangeTest, AbandonedWaitReturnsAtOnce)
{
    ReplyAlways(Bytes({}));
    QTimer::singleShot(100, []() { Session().loopFlags.exit_flag = 1; });
    Session().szStatus = "kept";
    const double t0 = Timer();
    EXPECT_EQ(Ask(5), -1);
    EXPECT_LT(Timer() - t0, 1.0);
    EXPECT_EQ(Session().szStatus, "kept");
}

TEST_P(ExchangeTest, OversizedLengthIsAnIncorrectHeader)
{
    // 4089 bytes announced and sent: the buffer holds 4088 after the header.
    auto reply = fake::Header(9, 0, 4089, 0);
    const auto body = Payload(4089);
    reply.insert(reply.end(), body.begin(), body.end());
    ReplyAlways(Bytes(reply));
    EXPECT_EQ(Ask(9), -1);
    EXPECT_EQ(Session().szStatus, HEADER_BAD);
    EXPECT_LE(Session().linkState.dataSizeRec, 4096);

    // The largest length that fits is still taken.
    ReplyAlways(Bytes(fake::Frame(9, 0, Payload(4088))));
    EXPECT_EQ(Ask(9), 1) << Session().szStatus;
    EXPECT_EQ(Session().linkState.head.len, 4088);
}

TEST_P(ExchangeTest, NestedExchangeIsRefused)
{
    LinkState &linkState = Session().linkState;
    std::string &szStatus = Session().szStatus;
    // While the first request waits, a callback tries to start a second one.
    sensor->setHandler([](const fake::Request &r) {
        return fake::Reply{fake::Frame(r.order, 0, Payload(36)), 300, {}, 0, false};
    });
    int nested = 0;
    std::string nestedStatus, nestedLine;
    uint8_t writeBufBefore[16];
    szStatus = "waiting";
    QTimer::singleShot(50, [&]() {
        std::memcpy(writeBufBefore, linkState.szWriteBuf, sizeof writeBufBefore);
        FillTxBuf(11, 0, nullptr, 0);
        nested = DataExchange(8);
        nestedStatus = szStatus;
        nestedLine = GetCtrlValString(pPA, MAIN_STATUS);
        EXPECT_EQ(std::memcmp(writeBufBefore, linkState.szWriteBuf, sizeof writeBufBefore), 0);
    });
    EXPECT_EQ(Ask(8), 1) << szStatus;
    EXPECT_EQ(linkState.head.order, 8);
    EXPECT_EQ(nested, -1);
    EXPECT_EQ(nestedLine, EXCHANGE_BUSY_TEXT);
    EXPECT_EQ(nestedStatus, "waiting") << "the waiting exchange keeps its text";
    ASSERT_EQ(sensor->requests.size(), 1u);
    // The next exchange runs normally.
    EXPECT_EQ(Ask(11), 1) << szStatus;
}

TEST_P(ExchangeTest, EchoCheckStoresSerialNumber)
{
    sensor->setHandler([](const fake::Request &r) {
        return fake::Reply{fake::Header(r.order, 4609, 0, 0xAA), 0, {}, 0, false};
    });
    EXPECT_EQ(CheckComLine(), 1);
    EXPECT_EQ(Session().records.hwinfo.SER_NO, 4609);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Echo Check - Line Ok!");
    EXPECT_EQ(Session().szStatus, "Echo Check - Line Ok!\n");

    sensor->setHandler([](const fake::Request &) { return fake::Reply{fake::Header(0, 2, 0, 0xAA), 0, {}, 0, false}; });
    EXPECT_EQ(CheckComLine(), 0);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "read error - not sync byte 0x55!");
    const std::string log = GetCtrlValString(pConn, CONN_STATUS);
    EXPECT_NE(log.find("Echo Check - Line Ok!\n"), std::string::npos);
    EXPECT_NE(log.find("read error - not sync byte 0x55!\n"), std::string::npos);
}

TEST_P(ExchangeTest, RepliesInPiecesAndLate)
{
    LinkState &linkState = Session().linkState;
    // The header completes shortly before its time-out, the payload after the time
    // the header wait had: the payload wait runs on its own clock.
    const bool tcp = GetParam() == TestLink::Tcp;
    const auto payload = Payload(36);
    const auto frame = fake::Frame(8, 6, payload);
    const int delayMs = tcp ? 800 : 500;   // header complete at 1.5 s (TCP, limit 2.0) or 1.1 s (serial, 1.5)
    const int gapMs = tcp ? 700 : 600;     // payload at 2.2 s or 1.7 s: after the header's limit
    sensor->setHandler([&](const fake::Request &) { return fake::Reply{frame, delayMs, {3, 8}, gapMs, false}; });
    ASSERT_EQ(Ask(8), 1) << Session().szStatus;
    EXPECT_EQ(linkState.head.param, 6);
    EXPECT_EQ(std::memcmp(linkState.szReadBuf, frame.data(), frame.size()), 0);

    // Many small pieces without a pause.
    sensor->setHandler([&](const fake::Request &) { return fake::Reply{frame, 0, {1, 2, 5, 7, 9, 20, 43}, 5, false}; });
    ASSERT_EQ(Ask(8), 1) << Session().szStatus;
    EXPECT_EQ(std::memcmp(linkState.szReadBuf + 8, payload.data(), payload.size()), 0);
}

TEST_P(ExchangeTest, PayloadCompletingAtTheTimeOutWins)
{
    // The header comes at once, the payload later; the clock jumps past the payload
    // time-out in the very pass in which the payload has become complete.
    const bool tcp = GetParam() == TestLink::Tcp;
    const auto frame = fake::Frame(8, 0, Payload(36));
    sensor->setHandler([&](const fake::Request &) { return fake::Reply{frame, 0, {8}, 100, false}; });
    SetTimerHook([tcp]() {
        const bool payloadWait = Session().linkState.head.len == 36;
        const bool complete = Session().linkState.dataSizeRec >= (tcp ? 8 + 36 : 36);
        return payloadWait && complete ? 1000.0 : 0.0;
    });
    FillTxBuf(8, 0, nullptr, 0);
    const int rc = DataExchange(8);
    SetTimerHook(nullptr);
    EXPECT_EQ(rc, 1) << Session().szStatus;
}

TEST_P(ExchangeTest, UnaskedRecorderFramesAreSkipped)
{
    LinkState &linkState = Session().linkState;
    std::string &szStatus = Session().szStatus;
    // A sensor in RS-232-Mode 1 sends recorder frames (order 18) on its own; one that
    // comes while a reply is awaited is not the reply.
    const auto rec = fake::Frame(18, 0, Payload(12));
    const auto reply = fake::Frame(8, 0x21, Payload(36));
    std::vector<uint8_t> both = rec;
    both.insert(both.end(), reply.begin(), reply.end());
    std::vector<uint8_t> twoAndReply = rec;
    twoAndReply.insert(twoAndReply.end(), rec.begin(), rec.end());
    twoAndReply.insert(twoAndReply.end(), reply.begin(), reply.end());
    const fake::Reply cases[] = {
        {both, 0, {}, 0, false},                  // together in one write
        {both, 0, {rec.size()}, 300, false},      // the reply 300 ms after the recorder frame
        {twoAndReply, 0, {5, 20, 30}, 50, false}, // two recorder frames in pieces
    };
    for (const fake::Reply &c : cases) {
        ReplyAlways(c);
        szStatus = "kept";
        ASSERT_EQ(Ask(8), 1) << szStatus;
        EXPECT_EQ(linkState.head.order, 8);
        EXPECT_EQ(linkState.head.param, 0x21);
        EXPECT_EQ(linkState.head.len, 36);
        EXPECT_EQ(std::memcmp(linkState.szReadBuf, reply.data(), reply.size()), 0);
        EXPECT_EQ(szStatus, "kept");
    }
}

TEST_P(ExchangeTest, NestedWaitsKeepTheirOwnClocks)
{
    // A callback inside the exchange's wait waits itself, and inside that wait another
    // one waits: each ends by its own clock, and the reply that came meanwhile is taken.
    ReplyAlways(fake::Reply{fake::Frame(8, 0, Payload(36)), 300, {}, 0, false});
    double middle = 0, inner = 0;
    QTimer::singleShot(50, [&]() {
        QTimer::singleShot(100, [&]() {
            const double t = Timer();
            DelayWithEventProcessing(0.2);
            inner = Timer() - t;
        });
        const double t = Timer();
        DelayWithEventProcessing(0.6);
        middle = Timer() - t;
    });
    const double t0 = Timer();
    EXPECT_EQ(Ask(8), 1) << Session().szStatus;
    const double outer = Timer() - t0;
    EXPECT_GE(inner, 0.2);
    EXPECT_GE(middle, 0.6);
    EXPECT_GE(outer, 0.65);
    EXPECT_LT(outer, 1.5) << "the exchange did not wait on after the nested waits";
}

INSTANTIATE_TEST_SUITE_P(Links, ExchangeTest, ::testing::Values(TestLink::Tcp, TestLink::Serial), LinkName);

// ---------------------------------------------------------------- TCP only

using TcpExchangeTest = LinkTest;

TEST_P(TcpExchangeTest, ReplyInPiecesIsJoined)
{
    const auto payload = Payload(36);
    auto frame = fake::Frame(8, 3, payload);
    sensor->setHandler([frame](const fake::Request &) {
        return fake::Reply{frame, 0, {3, 8, 20}, 30, false};
    });
    ASSERT_EQ(Ask(8), 1) << Session().szStatus;
    EXPECT_EQ(Session().linkState.head.param, 3);
    EXPECT_EQ(std::memcmp(Session().linkState.szReadBuf, frame.data(), frame.size()), 0);
}

TEST_P(TcpExchangeTest, ServerClosingTheConnection)
{
    sensor->setHandler([](const fake::Request &) { return fake::Reply{{}, 0, {}, 0, true}; });
    EXPECT_EQ(Ask(5), -1);
    EXPECT_EQ(Session().linkState.tcpcon, 0);
    EXPECT_EQ(Session().linkState.g_hconversation, 0u);
    // The next exchange fails by time-out.
    EXPECT_EQ(Ask(5), -1);
    EXPECT_EQ(Session().szStatus, "TIMEOUT!");
}

TEST_P(TcpExchangeTest, ClosedConnectionText)
{
    ASSERT_EQ(Ask(5), 1) << Session().szStatus;   // the sensor has taken the connection
    sensor->closeClient();
    for (int i = 0; i < 50 && Session().linkState.tcpcon; ++i)
        WaitForNextEvent(10), ProcessSystemEvents();
    EXPECT_EQ(Session().szStatus, "SERVER HAS CLOSED CONNECTION!");
    EXPECT_EQ(Session().linkState.tcpcon, 0);
}

TEST_P(TcpExchangeTest, LateReplyIsNotTakenForTheNextOne)
{
    // The first reply comes after the time-out; the second request gets its own reply.
    int n = 0;
    sensor->setHandler([&n](const fake::Request &r) {
        ++n;
        return fake::Reply{fake::Header(r.order, static_cast<uint16_t>(n), 0, 0xAA), n == 1 ? 2300 : 0, {}, 0, false};
    });
    EXPECT_EQ(Ask(5), -1);
    DelayWithEventProcessing(0.5);
    ASSERT_EQ(Ask(5), 1) << Session().szStatus;
    EXPECT_EQ(Session().linkState.head.param, 2);
}

TEST_P(TcpExchangeTest, LateReplyStillInTheSocketIsDiscarded)
{
    // The first reply arrives after its time-out and lies in the socket, unread by any
    // event, when the next request is sent at once.
    int n = 0;
    sensor->setHandler([&n](const fake::Request &r) {
        ++n;
        return fake::Reply{n == 1 ? std::vector<uint8_t>{} : fake::Header(r.order, 2, 0, 0xAA), 0, {}, 0, false};
    });
    EXPECT_EQ(Ask(5), -1);
    sensor->sendNow(fake::Header(5, 1, 0, 0xAA));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // no event runs meanwhile
    ASSERT_EQ(Ask(5), 1) << Session().szStatus;
    EXPECT_EQ(Session().linkState.head.param, 2);
}

TEST_P(TcpExchangeTest, UnreadBytesStayBounded)
{
    LinkState &linkState = Session().linkState;
    // A peer that keeps sending is held back once one receive buffer's worth waits unread.
    ASSERT_EQ(Ask(5), 1) << Session().szStatus;   // the sensor has taken the connection
    sensor->sendNow(std::vector<uint8_t>(8u << 20, 0x55));
    for (int i = 0; i < 50; ++i)
        WaitForNextEvent(10), ProcessSystemEvents();
    EXPECT_EQ(linkState.dataSizeRec, 4096) << "the client callback filled the receive buffer";
    EXPECT_LE(ClientTCPInQLen(linkState.g_hconversation), 4096);
    EXPECT_EQ(linkState.tcpcon, 1);
}

TEST_P(TcpExchangeTest, UnaskedFrameDoesNotRestartTheTimeOut)
{
    ReplyAlways(fake::Reply{fake::Frame(18, 0, Payload(12)), 1500, {}, 0, false});
    const double t0 = Timer();
    EXPECT_EQ(Ask(8), -1);
    const double took = Timer() - t0;
    EXPECT_EQ(Session().szStatus, "TIMEOUT!");
    EXPECT_GE(took, 2.0);
    EXPECT_LT(took, 3.0) << "the wait began again after the recorder frame";
}

INSTANTIATE_TEST_SUITE_P(Links, TcpExchangeTest, ::testing::Values(TestLink::Tcp), LinkName);

// The table of link operations that the serial port and the TCP client fill:
// every operation present, each reaching its transport, and a link that is not
// open answering so (the exchange's waits rely on the negative results).
#include "rt/rt.h"

#include <gtest/gtest.h>

#include <deque>

namespace {
struct Table {
    const char *name;
    const LinkOps &ops;
};
const Table TABLES[] = {{"serial", SERIAL_LINK_OPS}, {"tcp", TCP_LINK_OPS}};

// A serial port that records what the table asked of it.
class RecordingPort : public ComPortOps {
public:
    static std::deque<uint8_t> input;
    static int flushedIn, flushedOut, closed, written, lineBits;
    int open(const std::string &, long) override { return 0; }
    void close() override { ++closed; }
    void setTimeout(double) override {}
    int inQLen() override { return static_cast<int>(input.size()); }
    int outQLen() override { return 0; }
    int read(uint8_t *buf, int n) override
    {
        int k = 0;
        for (; k < n && !input.empty(); ++k) {
            buf[k] = input.front();
            input.pop_front();
        }
        return k;
    }
    int write(const uint8_t *, int n) override { return written += n, n; }
    void flushIn() override { ++flushedIn; }
    void flushOut() override { ++flushedOut; }
    int comStat() override { return lineBits; }
};
std::deque<uint8_t> RecordingPort::input;
int RecordingPort::flushedIn = 0, RecordingPort::flushedOut = 0, RecordingPort::closed = 0,
    RecordingPort::written = 0, RecordingPort::lineBits = 0;
} // namespace

TEST(LinkOps, BothTransportsFillEveryOperation)
{
    for (const Table &t : TABLES) {
        EXPECT_TRUE(t.ops.pending) << t.name;
        EXPECT_TRUE(t.ops.read) << t.name;
        EXPECT_TRUE(t.ops.write) << t.name;
        EXPECT_TRUE(t.ops.flushInput) << t.name;
        EXPECT_TRUE(t.ops.waitReadable) << t.name;
        EXPECT_TRUE(t.ops.lineErrors) << t.name;
        EXPECT_TRUE(t.ops.close) << t.name;
    }
    EXPECT_EQ(SERIAL_LINK_OPS.kind, LINK_SERIAL);
    EXPECT_EQ(TCP_LINK_OPS.kind, LINK_TCP);
    // Serial bytes wait in the port until read; TCP bytes go to the client callback.
    EXPECT_FALSE(SERIAL_LINK_OPS.handsOver);
    EXPECT_TRUE(TCP_LINK_OPS.handsOver);
}

TEST(LinkOps, SerialTableReachesThePort)
{
    SetComPortFactory([]() { return new RecordingPort; });
    ASSERT_EQ(OpenComConfig(9, "", 115200, 0, 8, 1, 4096, 4096), 0);
    RecordingPort::input = {1, 2, 3, 4, 5};
    RecordingPort::lineBits = COM_ERR_PARITY;
    const LinkOps &ops = SERIAL_LINK_OPS;
    EXPECT_EQ(ops.pending(9), 5);
    uint8_t buf[3] = {};
    EXPECT_EQ(ops.read(9, buf, 3, 0), 3);
    EXPECT_EQ(buf[2], 3);
    EXPECT_EQ(ops.pending(9), 2);
    const uint8_t request[8] = {};
    EXPECT_EQ(ops.write(9, request, 8, 0), 8);
    EXPECT_EQ(RecordingPort::written, 8);
    // Before a request both queues are emptied: a late reply and an unsent request.
    EXPECT_GE(ops.flushInput(9), 0);
    EXPECT_EQ(RecordingPort::flushedIn, 1);
    EXPECT_EQ(RecordingPort::flushedOut, 1);
    EXPECT_EQ(ops.lineErrors(9), COM_ERR_PARITY);
    // Serial bytes come as events: no wait on the port alone.
    EXPECT_LT(ops.waitReadable(9, 1), 0);
    EXPECT_EQ(ops.close(9), 0);
    EXPECT_EQ(RecordingPort::closed, 1);
    EXPECT_LT(ops.pending(9), 0) << "closed";
    SetComPortFactory(nullptr);
}

TEST(LinkOps, ALinkThatIsNotOpenSaysSo)
{
    const uint8_t byte = 0x55;
    for (const Table &t : TABLES) {
        const unsigned none = 200;   // no port opened under this number, no conversation with this handle
        EXPECT_LT(t.ops.pending(none), 0) << t.name;
        EXPECT_LT(t.ops.write(none, &byte, 1, 10), 0) << t.name;
        EXPECT_LT(t.ops.waitReadable(none, 1), 0) << t.name << ": the caller waits for events instead";
        EXPECT_LT(t.ops.close(none), 0) << t.name;
        EXPECT_EQ(t.ops.lineErrors(none), 0) << t.name;
    }
}

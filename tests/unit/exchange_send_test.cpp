// A request that the open link could not send fails the exchange: bytes that wait
// in the link (a late reply, or noise that looks like one) are not taken for
// the reply to a request the sensor never got.
#include "linkfixture.h"

#include "link/commands.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// A serial port that holds a valid echo reply and refuses every write; its
// input is not emptied before the request, as on a line where the reply of
// an earlier request arrives after the flush.
class RefusingPort : public ComPortOps {
public:
    static std::deque<uint8_t> input;
    static int writes;
    int open(const std::string &, long) override { return 0; }
    void close() override {}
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
    int write(const uint8_t *, int) override { return ++writes, -4; }
    void flushIn() override {}
    void flushOut() override {}
    int comStat() override { return 0; }
};
std::deque<uint8_t> RefusingPort::input;
int RefusingPort::writes = 0;

constexpr int PORT = 11;

TEST(ExchangeSend, UnsentRequestFailsEvenWithAReplyWaiting)
{
    ResetPanelState();
    SetComPortFactory([]() { return new RefusingPort; });
    ASSERT_EQ(OpenComConfig(PORT, "", 115200, 0, 8, 1, FRAME_BUF_SIZE, FRAME_BUF_SIZE), 0);
    linkState.comtype = COMTYPE_RS232;
    linkState.rs232port = PORT;
    linkState.rs232con = 1;

    // The echo reply, as the sensor sends it: the request's own header.
    FillTxBuf(ORD_ECHO, 0, nullptr, 0);
    RefusingPort::input.assign(szWriteBuf, szWriteBuf + HEADER_SIZE);
    RefusingPort::writes = 0;

    EXPECT_EQ(DataExchange(HEADER_SIZE), -1);
    EXPECT_EQ(RefusingPort::writes, 1);
    EXPECT_EQ(szStatus, "TIMEOUT!");

    CloseLink();
    SetComPortFactory(nullptr);
}

} // namespace

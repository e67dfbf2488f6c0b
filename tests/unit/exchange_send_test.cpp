// A request that the open link could not send fails the exchange: bytes that wait
// in the link (a late reply, or noise that looks like one) are not taken for
// the reply to a request the sensor never got.
#include "link/session.h"
#include "linkfixture.h"

#include "link/commands.h"
#include "pieceport.h"

#include <gtest/gtest.h>

namespace {

// A serial port that refuses every write; its input is not emptied before the
// request, as on a line where the reply of an earlier request arrives after
// the flush.
class RefusingPort : public PiecePort {
public:
    RefusingPort() : PiecePort(false) {}
    int write(const uint8_t *, int) override { return ++writes, -4; }
    int writes = 0;
};

constexpr int PORT = 11;

TEST(ExchangeSend, UnsentRequestFailsEvenWithAReplyWaiting)
{
    LinkState &linkState = Session().linkState;
    ResetPanelState();
    RefusingPort *port = nullptr;
    SetComPortFactory([&port]() { return port = new RefusingPort; });
    ASSERT_EQ(OpenComConfig(PORT, "", 115200, 0, 8, 1, FRAME_BUF_SIZE, FRAME_BUF_SIZE), 0);
    linkState.comtype = COMTYPE_RS232;
    linkState.rs232port = PORT;
    linkState.rs232con = 1;
    ASSERT_NE(port, nullptr);

    // The echo reply, as the sensor sends it: the request's own header.
    FillTxBuf(ORD_ECHO, 0, nullptr, 0);
    port->arrive(linkState.szWriteBuf, HEADER_SIZE);

    EXPECT_EQ(DataExchange(HEADER_SIZE), -1);
    EXPECT_EQ(port->writes, 1);
    EXPECT_EQ(Session().szStatus, "TIMEOUT!");

    CloseLink();
    SetComPortFactory(nullptr);
}

} // namespace

// Frames and CRC-8: the worked examples byte for byte and the header acceptance rules.
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Copies the first n bytes of the session's write buffer, so each case compares exactly as many
// bytes as its expected frame holds: 8 for a bare header, 16 for the header with its 8-byte
// payload.
std::vector<uint8_t> Written(std::size_t n) { return std::vector<uint8_t>(Session().linkState.szWriteBuf, Session().linkState.szWriteBuf + n); }

// Zeroes the whole read buffer before copying, so no byte of an earlier, longer case is left
// behind the new header.
void PutHeader(std::vector<uint8_t> h)
{
    LinkState &linkState = Session().linkState;
    std::memset(linkState.szReadBuf, 0, sizeof linkState.szReadBuf);
    std::memcpy(linkState.szReadBuf, h.data(), h.size());
}

// Appends the CRC over bytes 0 to 6 as byte 7, so a case built with it is wrong only in the field
// it changes.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> first7)
{
    first7.push_back(crc8Update(first7.data(), 0, 7, crc8Array));
    return first7;
}
} // namespace

TEST(Crc8, TableAndKnownValues)
{
    EXPECT_EQ(crc8Array[0], 0x00);
    EXPECT_EQ(crc8Array[1], 0x5E);
    EXPECT_EQ(crc8Array[2], 0xBC);
    EXPECT_EQ(crc8Array[255], 0x35);
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(crc8Update(abc, 0, 3, crc8Array), 0xDE);
    // Over zero bytes the result is 0xAA, the same data CRC the worked frames below carry for an
    // empty payload.
    EXPECT_EQ(crc8Update(abc, 0, 0, crc8Array), 0xAA);
    // The start index is honoured: "bc" inside "abc".
    const uint8_t bc[] = {'b', 'c'};
    EXPECT_EQ(crc8Update(abc, 1, 2, crc8Array), crc8Update(bc, 0, 2, crc8Array));
}

TEST(Crc8, WholeTableMatchesTheBitwiseComputation)
{
    // Entry i is the CRC of the single byte i with start value 0: reflected polynomial 0x8C.
    for (int i = 0; i < 256; ++i) {
        // Shifts the byte right eight times and folds in 0x8C whenever the bit shifted out is 1;
        // all 256 table entries must agree with this.
        uint8_t crc = static_cast<uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint8_t>((crc & 1) ? (crc >> 1) ^ 0x8C : crc >> 1);
        EXPECT_EQ(crc8Array[i], crc) << "entry " << i;
    }
}

TEST(FillTxBuf, WorkedExamples)
{
    LinkState &linkState = Session().linkState;
    struct Case {
        uint8_t order;
        uint16_t param;
        std::vector<uint8_t> payload;
        std::vector<uint8_t> expected;
    } cases[] = {
        {5, 0, {}, {0x55, 0x05, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x3C}},
        {7, 0, {}, {0x55, 0x07, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x52}},
        {9, 1, {}, {0x55, 0x09, 0x01, 0x00, 0x00, 0x00, 0xAA, 0x8C}},
        {12, 2, {0x00, 0x40, 0, 0, 0, 0, 0, 0},
         {0x55, 0x0C, 0x02, 0x00, 0x08, 0x00, 0x51, 0x58, 0x00, 0x40, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // An empty payload is passed as a null pointer with length 0.
        FillTxBuf(c.order, c.param, c.payload.empty() ? nullptr : c.payload.data(),
                  static_cast<uint16_t>(c.payload.size()));
        EXPECT_EQ(Written(c.expected.size()), c.expected) << "order " << int(c.order);
        EXPECT_EQ(linkState.head.sync, 0x55);
        EXPECT_EQ(linkState.head.order, c.order);
        // Parameter and length go out low byte first: in the payload case, param 2 is written as
        // 0x02 0x00 at bytes 2 and 3, and len 8 as 0x08 0x00 at bytes 4 and 5.
        EXPECT_EQ(linkState.head.param, c.param);
        EXPECT_EQ(linkState.head.len, c.payload.size());
        EXPECT_EQ(linkState.head.dcrc, c.expected[6]);
        EXPECT_EQ(linkState.head.hcrc, c.expected[7]);
        // A complete header checks to 0.
        EXPECT_EQ(crc8Update(linkState.szWriteBuf, 0, 8, crc8Array), 0);
    }
}

TEST(CheckHeaderCRC, AcceptsAndRejects)
{
    // The outputs are preset to 0xEE so the test can see which of them the call overwrote.
    uint8_t order = 0xEE, dcrc = 0xEE;
    uint16_t param = 0xEEEE, len = 0xEEEE;

    // Parameter bytes 01 12 are the number 4609.
    PutHeader(WithCrc({0x55, 0x07, 0x01, 0x12, 0x48, 0x00, 0x33}));
    // Bytes 4 and 5 (0x48, 0x00) give length 72, and byte 6 gives the data CRC 0x33.
    ASSERT_EQ(CheckHeaderCRC(&order, &param, &len, &dcrc), 1);
    EXPECT_EQ(order, 7);
    EXPECT_EQ(param, 4609);
    EXPECT_EQ(len, 72);
    EXPECT_EQ(dcrc, 0x33);

    // The wrong-CRC case ends in 0x53, one off the 0x52 that FillTxBuf computes for the same
    // order-7 header.
    struct Bad {
        const char *what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"wrong sync with a correct CRC", WithCrc({0x54, 0x07, 0, 0, 0, 0, 0xAA})},
        {"wrong CRC", {0x55, 0x07, 0, 0, 0, 0, 0xAA, 0x53}},
        {"garbled error reply", {0x55, 0x00, 0x01, 0, 0, 0, 0xAA, 0x00}},
        {"length one past the buffer", WithCrc({0x55, 0x08, 0, 0, 0xF9, 0x0F, 0x12})},
        {"length 0xFFFF", WithCrc({0x55, 0x08, 0, 0, 0xFF, 0xFF, 0x12})},
        {"all zero (cleared buffer)", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Bad &b : bad) {
        // The status is set to a marker first, so the expected text proves that this very call
        // wrote it.
        Session().szStatus = "before";
        order = 0xEE;
        PutHeader(b.bytes);
        EXPECT_EQ(CheckHeaderCRC(&order, &param, &len, &dcrc), -1) << b.what;
        EXPECT_EQ(Session().szStatus, "ATTENTION! RECEIVED HEADER FRAME IS INCORRECT!") << b.what;
        EXPECT_EQ(order, 0xEE) << b.what << ": outputs keep their values";
    }

    // The largest length the buffer holds after the header is still accepted.
    PutHeader(WithCrc({0x55, 0x08, 0, 0, 0xF8, 0x0F, 0x12}));
    // 0x0FF8 is 4088 and is accepted, while 0x0FF9, one more at 4089, was refused above.
    EXPECT_EQ(CheckHeaderCRC(&order, &param, &len, &dcrc), 1);
    EXPECT_EQ(len, 4088);
}

// frame_test.cpp — the simulator's CRC-8, header encoding and request
// reassembly, held against the protocol's worked bytes.
#include <gtest/gtest.h>

#include <string>

#include "frame.h"
#include "harness.h"

using mxsim::crc8;
using mxsim::encodeFrame;
using mxsim::RequestParser;
using simtest::Bytes;

namespace {

// Lets the tests leave out the payload, which defaults to empty.
Bytes frameOf(uint8_t order, uint16_t param, const Bytes& payload = {}) {
    return encodeFrame(order, param, payload);
}

// Layout: sync 0x55, order, param and length low byte first, the payload CRC (0xAA for an empty
// payload), then the CRC of the first seven bytes.
TEST(SimFrame, WorkedExampleBytes) {
    EXPECT_EQ(frameOf(5, 0), (Bytes{0x55, 0x05, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x3C}));
    EXPECT_EQ(frameOf(7, 0), (Bytes{0x55, 0x07, 0x00, 0x00, 0x00, 0x00, 0xAA, 0x52}));
    EXPECT_EQ(frameOf(9, 1), (Bytes{0x55, 0x09, 0x01, 0x00, 0x00, 0x00, 0xAA, 0x8C}));
    // calibration store: slope 16384, offset 0
    EXPECT_EQ(frameOf(12, 2, Bytes{0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
              (Bytes{0x55, 0x0C, 0x02, 0x00, 0x08, 0x00, 0x51, 0x58, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    const std::string abc = "abc";
    // A check value for crc8 over a known ASCII string with the default start value.
    EXPECT_EQ(crc8(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()), 0xDE);
}

TEST(SimFrame, CrcProperties) {
    // Empty input returns the start value untouched, which by default is 0xAA.
    EXPECT_EQ(crc8(nullptr, 0), 0xAA);
    // single bytes from start value 0 are the classic table entries
    const uint8_t one = 1, two = 2, ff = 0xFF, zero = 0;
    // The third argument replaces the start value. From 0, a zero byte stays 0.
    EXPECT_EQ(crc8(&zero, 1, 0), 0x00);
    EXPECT_EQ(crc8(&one, 1, 0), 0x5E);
    EXPECT_EQ(crc8(&two, 1, 0), 0xBC);
    EXPECT_EQ(crc8(&ff, 1, 0), 0x35);
    // any complete header checks to 0, and the payload CRC matches an independent computation
    Bytes payload(300);
    // i*7+3 wraps mod 256 into a varied pattern. 300 bytes (0x012C) also put a nonzero high byte
    // into the length field.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
    const Bytes f = frameOf(182, 0x1234, payload);
    EXPECT_EQ(crc8(f.data(), 8), 0);
    EXPECT_EQ(f[6], simtest::refCrc8(payload.data(), payload.size()));
    EXPECT_EQ(f[4] | (f[5] << 8), 300);
    EXPECT_EQ(f[2] | (f[3] << 8), 0x1234);
}

struct Collected {
    std::vector<RequestParser::Event> events;
};

// Feeds the stream `piece` bytes at a time and checks that each piece is taken whole. Events are
// drained after every piece, so each frame is collected as soon as it completes.
Collected feedAll(RequestParser& p, const Bytes& bytes, std::size_t piece) {
    Collected c;
    for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
        const std::size_t n = std::min(piece, bytes.size() - pos);
        EXPECT_EQ(p.feed(bytes.data() + pos, n), n);
        RequestParser::Event ev;
        while (p.next(ev)) c.events.push_back(ev);
    }
    return c;
}

TEST(SimFrame, ParserJoinsPiecesAndSeparatesPipelinedRequests) {
    Bytes stream = simtest::request(8);
    const Bytes withPayload = simtest::request(1, 0, Bytes(54, 0x11));
    stream.insert(stream.end(), withPayload.begin(), withPayload.end());
    const Bytes third = simtest::request(24, 0x1100);
    stream.insert(stream.end(), third.begin(), third.end());

    // Byte-at-a-time, 5-byte and all-at-once feeding must give the same three requests, with
    // nothing left buffered.
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, stream.size()}) {
        RequestParser p;
        const Collected c = feedAll(p, stream, piece);
        ASSERT_EQ(c.events.size(), 3u) << "piece size " << piece;
        EXPECT_EQ(c.events[0].request.order, 8);
        EXPECT_EQ(c.events[1].request.order, 1);
        EXPECT_EQ(c.events[1].request.payload, Bytes(54, 0x11));
        EXPECT_EQ(c.events[2].request.param, 0x1100);
        EXPECT_EQ(p.buffered(), 0u);
    }
}

// Each damaged frame is followed by a good order-5 request. The parser must report exactly one
// error and drop the good frame too.
TEST(SimFrame, ParserRejectsDamagedFrames) {
    struct Case {
        const char* name;
        Bytes bytes;
        RequestParser::Kind kind;
    };
    Bytes badCrc = simtest::request(8);
    badCrc[7] ^= 0x01;
    Bytes badSync = simtest::request(8);
    badSync[0] = 0x54;
    // The header CRC is recomputed, so only the sync byte is at fault.
    badSync[7] = simtest::refCrc8(badSync.data(), 7);  // CRC right, sync wrong
    Bytes badPayload = simtest::request(1, 0, Bytes(54, 0x22));
    // Byte 20 lies inside the payload (the header is bytes 0 to 7), so only the payload CRC check
    // can catch it.
    badPayload[20] ^= 0x80;
    const Case cases[] = {
        {"bad header crc", badCrc, RequestParser::Kind::BadHeaderCrc},
        {"bad sync", badSync, RequestParser::Kind::BadSync},
        {"bad payload crc", badPayload, RequestParser::Kind::BadPayloadCrc},
    };
    for (const auto& c : cases) {
        RequestParser p;
        Bytes stream = c.bytes;
        const Bytes after = simtest::request(5);
        stream.insert(stream.end(), after.begin(), after.end());
        p.feed(stream.data(), stream.size());
        RequestParser::Event ev;
        ASSERT_TRUE(p.next(ev)) << c.name;
        EXPECT_EQ(ev.kind, c.kind) << c.name;
        // the line is out of step: what came with the damaged frame is dropped
        EXPECT_FALSE(p.next(ev)) << c.name;
        EXPECT_EQ(p.buffered(), 0u) << c.name;
    }
}

TEST(SimFrame, ParserRefusesOversizeLengthWithoutWaitingForPayload) {
    // a header announcing 513 bytes is judged on its eight bytes alone
    Bytes h = simtest::request(182, 0x1000, Bytes(513, 0));
    // The header keeps its length of 513 and its CRCs, but the payload bytes are cut away.
    h.resize(8);
    RequestParser p;
    p.feed(h.data(), h.size());
    RequestParser::Event ev;
    ASSERT_TRUE(p.next(ev));
    EXPECT_EQ(ev.kind, RequestParser::Kind::TooLong);
    EXPECT_EQ(ev.raw.size(), 8u);

    // 512 is the largest accepted payload
    const Bytes ok = simtest::request(182, 0x1000, Bytes(512, 0x5A));
    p.feed(ok.data(), ok.size());
    ASSERT_TRUE(p.next(ev));
    EXPECT_EQ(ev.kind, RequestParser::Kind::Request);
    EXPECT_EQ(ev.request.payload.size(), 512u);
}

// feed returns how many bytes it took. That is capped at kRxBufferSize, and once the buffer is
// full it takes none.
TEST(SimFrame, ParserNeverTakesMoreThanItsBuffer) {
    RequestParser p;
    Bytes flood(mxsim::kRxBufferSize + 100, 0x55);
    const std::size_t took = p.feed(flood.data(), flood.size());
    EXPECT_EQ(took, mxsim::kRxBufferSize);
    EXPECT_EQ(p.feed(flood.data(), 10), 0u);
    RequestParser::Event ev;
    ASSERT_TRUE(p.next(ev));  // 55 55 ... is no valid header
    EXPECT_NE(ev.kind, RequestParser::Kind::Request);
    EXPECT_EQ(p.buffered(), 0u);
}

}  // namespace

// faults_test.cpp — the fault rule language, which requests a rule picks,
// and the altered replies as a receiver sees them.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <fstream>

#include "faults.h"
#include "harness.h"

using namespace mxsim;
using simtest::Bytes;

namespace {

// Each good case lists every field the parser must set. An order or param of -1 stands for "any",
// and when the text leaves out the numbers the action defaults fill them in: split gives 3 and 20,
// and huge-length gives 65535.
TEST(SimFaults, RulesParse) {
    struct Case {
        const char* text;
        int order, param;
        FaultWhen when;
        unsigned k;
        FaultAction action;
        unsigned a, b;
    };
    const Case good[] = {
        {"order 8 nth 3 timeout", 8, -1, FaultWhen::Nth, 3, FaultAction::NoReply, 0, 0},
        {"any delay 250", -1, -1, FaultWhen::Always, 0, FaultAction::Delay, 250, 0},
        {"order 7 error 2", 7, -1, FaultWhen::Always, 0, FaultAction::Error, 2, 0},
        {"order 8 every 2 error 1 16", 8, -1, FaultWhen::Every, 2, FaultAction::Error, 1, 16},
        {"order 24 param 0x1100 from 2 truncate 16", 24, 0x1100, FaultWhen::From, 2, FaultAction::Truncate, 16, 0},
        {"order 9 split", 9, -1, FaultWhen::Always, 0, FaultAction::Split, 3, 20},
        {"order 9 split 1 5", 9, -1, FaultWhen::Always, 0, FaultAction::Split, 1, 5},
        {"order 2 huge-length", 2, -1, FaultWhen::Always, 0, FaultAction::HugeLength, 65535, 0},
        {"first 2 close   # trailing comment", -1, -1, FaultWhen::First, 2, FaultAction::Close, 0, 0},
        {"order 10 reply-order 11", 10, -1, FaultWhen::Always, 0, FaultAction::ReplyOrder, 11, 0},
        {"order 5 bad-sync", 5, -1, FaultWhen::Always, 0, FaultAction::BadSync, 0, 0},
    };
    for (const auto& c : good) {
        FaultRule r;
        std::string err;
        // ASSERT stops the test at the first rule that fails to parse, so the field checks below
        // never read a half-filled rule.
        ASSERT_TRUE(parseFaultRule(c.text, r, err)) << c.text << ": " << err;
        EXPECT_EQ(r.order, c.order) << c.text;
        EXPECT_EQ(r.param, c.param) << c.text;
        EXPECT_EQ(r.when, c.when) << c.text;
        EXPECT_EQ(r.k, c.k) << c.text;
        EXPECT_EQ(r.action, c.action) << c.text;
        EXPECT_EQ(r.a, c.a) << c.text;
        EXPECT_EQ(r.b, c.b) << c.text;
    }
    // These must fail: an order above 255, a word where a number belongs, nth 0, a count with no
    // number, no action, an unknown action, a delay that is missing, negative or too large, an
    // extra number after timeout or truncate, split 0, and an error value above 16 bits.
    const char* bad[] = {
        "order 256 timeout",     "order x timeout", "order 8 nth 0 timeout", "order 8 nth timeout",
        "order 8",               "order 8 explode", "order 8 delay",         "order 8 delay -5",
        "order 8 timeout 3",     "order 8 split 0", "order 8 error 70000",   "order 8 truncate 1 2",
        "order 8 delay 99999999",
    };
    for (const char* text : bad) {
        FaultRule r;
        std::string err;
        EXPECT_FALSE(parseFaultRule(text, r, err)) << text;
        // Every refusal must also leave a message in err.
        EXPECT_FALSE(err.empty()) << text;
    }
    // A line holding only a comment returns false with err left empty, which sets "no rule here"
    // apart from "bad rule". An over-long line is a real error and fills err.
    FaultRule r;
    std::string err;
    EXPECT_FALSE(parseFaultRule("   # only a comment", r, err));
    EXPECT_TRUE(err.empty());
    EXPECT_FALSE(parseFaultRule(std::string(300, 'x'), r, err));
    EXPECT_FALSE(err.empty());
}

// The failing line is reported as ":4:", counted from one with the comment and blank lines
// included.
TEST(SimFaults, FileErrorsNameTheLine) {
    const std::string path = simtest::tempPath("faults");
    std::ofstream(path) << "# faults\norder 8 nth 2 timeout\n\norder 9 wobble\n";
    std::vector<FaultRule> rules;
    std::string err;
    EXPECT_FALSE(loadFaultFile(path, rules, err));
    EXPECT_NE(err.find(":4:"), std::string::npos) << err;
    // A plain ofstream truncates, so this replaces the whole file with two good rules.
    std::ofstream(path) << "order 8 nth 2 timeout\nany delay 10\n";
    ASSERT_TRUE(loadFaultFile(path, rules, err)) << err;
    EXPECT_EQ(rules.size(), 2u);
    std::remove(path.c_str());
}

// Parses a rule or records a test failure. On failure the test keeps running with whatever
// parseFaultRule left in r.
FaultRule rule(const char* text) {
    FaultRule r;
    std::string err;
    EXPECT_TRUE(parseFaultRule(text, r, err)) << text << ": " << err;
    return r;
}

// A rule's counter advances only on requests its order and param selectors accept. When several
// rules match, the one added first wins.
TEST(SimFaults, RulesCountOnlyTheRequestsTheySelect) {
    FaultSet set;
    set.add(rule("order 8 nth 3 timeout"));
    set.add(rule("order 8 every 2 delay 5"));
    set.add(rule("order 24 param 4352 first 1 close"));
    std::vector<std::string> fired;
    const uint8_t orders[] = {8, 5, 8, 8, 8, 24, 24};
    const uint16_t params[] = {0, 0, 0, 0, 0, 4352, 4352};
    // Trace: the first order 8 is the first match for both rules, so nothing fires. Order 5
    // matches neither. The second 8 is an even hit for "every 2", and the third is the nth 3 of
    // rule one, which is listed first. The fourth 8 is even again. The first 24 with param 4352
    // closes, and the second finds "first 1" used up.
    for (std::size_t i = 0; i < 7; ++i) {
        const FaultRule* r = set.match(orders[i], params[i]);
        fired.push_back(r ? faultActionName(r->action) : "-");
    }
    // 8 #1: none; 5: none; 8 #2: every 2; 8 #3: nth 3 (first rule wins); 8 #4: every 2; 24: close once
    const std::vector<std::string> expected = {"-", "-", "delay", "timeout", "delay", "close", "-"};
    EXPECT_EQ(fired, expected);
    // Param 0 does not satisfy the param 4352 selector, so order 24 alone is not enough.
    EXPECT_EQ(set.match(24, 0), nullptr) << "param selector";
}

// Reads a transmission the way a receiver would.
struct Seen {
    // True when the CRC over all eight header bytes, its own CRC byte included, comes out 0.
    bool headerOk;
    uint8_t sync, order;
    uint16_t param, length;
    bool payloadOk;
    // Counts every byte after the header, whatever the length field claims, so extra or missing
    // bytes can be seen.
    std::size_t bytesAfterHeader;
};
// Joins the chunks in order and ignores their delays and close flags. Fewer than eight bytes
// leaves every field zero or false.
Seen look(const std::vector<Chunk>& chunks) {
    Bytes all;
    for (const auto& c : chunks) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    Seen s{};
    if (all.size() < 8) return s;
    s.headerOk = simtest::refCrc8(all.data(), 8) == 0;
    s.sync = all[0];
    s.order = all[1];
    s.param = simtest::u16(all, 2);
    s.length = simtest::u16(all, 4);
    s.bytesAfterHeader = all.size() - 8;
    // The payload counts as good only when exactly `length` bytes follow and their CRC equals
    // header byte 6.
    s.payloadOk = s.bytesAfterHeader == s.length && simtest::refCrc8(all.data() + 8, s.length) == all[6];
    return s;
}

// The same 36-byte order-8 reply goes through planReply once per action. Passing nullptr yields
// the reply unaltered.
TEST(SimFaults, AlteredRepliesAsAReceiverSeesThem) {
    Reply rep;
    rep.order = 8;
    rep.param = 0;
    rep.payload = Bytes(36, 0x42);

    const Seen normal = look(planReply(rep, nullptr));
    EXPECT_TRUE(normal.headerOk && normal.payloadOk);
    EXPECT_EQ(normal.sync, 0x55);

    FaultRule r = rule("timeout");
    // A timeout plans no chunks at all.
    EXPECT_TRUE(planReply(rep, &r).empty());

    r = rule("bad-header-crc");
    EXPECT_FALSE(look(planReply(rep, &r)).headerOk);

    // The payload CRC byte is wrong, but the header CRC is computed over it as sent, so the header
    // still checks.
    r = rule("bad-payload-crc");
    Seen s = look(planReply(rep, &r));
    EXPECT_TRUE(s.headerOk);
    EXPECT_EQ(s.bytesAfterHeader, 36u);
    EXPECT_FALSE(s.payloadOk);

    r = rule("bad-sync");
    s = look(planReply(rep, &r));
    EXPECT_TRUE(s.headerOk) << "the CRC is right, only the sync byte is wrong";
    EXPECT_NE(s.sync, 0x55);

    // An error reply carries order 0 and the error code in param. The second number becomes a
    // 16-byte payload with consistent CRCs.
    r = rule("error 2 16");
    s = look(planReply(rep, &r));
    EXPECT_TRUE(s.headerOk && s.payloadOk);
    EXPECT_EQ(s.order, 0);
    EXPECT_EQ(s.param, 2);
    EXPECT_EQ(s.length, 16);

    // The header claims 65535 bytes, and payloadOk shows that that many bytes really follow, with
    // a matching CRC.
    r = rule("huge-length");
    s = look(planReply(rep, &r));
    EXPECT_TRUE(s.headerOk && s.payloadOk);
    EXPECT_EQ(s.length, 65535);

    // The header still announces the full 36 bytes, but nothing follows it.
    r = rule("header-only");
    s = look(planReply(rep, &r));
    EXPECT_TRUE(s.headerOk);
    EXPECT_EQ(s.length, 36);
    EXPECT_EQ(s.bytesAfterHeader, 0u);

    // Truncation rewrites the length and the payload CRC to match the 16 bytes kept.
    r = rule("truncate 16");
    s = look(planReply(rep, &r));
    EXPECT_TRUE(s.headerOk && s.payloadOk);
    EXPECT_EQ(s.length, 16);

    r = rule("reply-order 11");
    s = look(planReply(rep, &r));
    EXPECT_TRUE(s.headerOk && s.payloadOk);
    EXPECT_EQ(s.order, 11);

    // 8 header bytes plus 36 payload bytes make 44. That is eight pieces of 5 and a last piece of
    // 4. The first piece goes out at once and the next one after 30 ms.
    r = rule("split 5 30");
    const auto parts = planReply(rep, &r);
    ASSERT_EQ(parts.size(), 9u);  // 44 bytes in pieces of 5
    EXPECT_EQ(parts[0].delayMs, 0u);
    EXPECT_EQ(parts[1].delayMs, 30u);
    EXPECT_EQ(parts.back().bytes.size(), 4u);
    EXPECT_TRUE(look(parts).payloadOk);

    r = rule("close");
    const auto closing = planReply(rep, &r);
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_TRUE(closing[0].close);

    // Twenty noise bytes with no 0x55 among them, so a receiver hunting for a sync byte finds no
    // false frame start.
    r = rule("garbage 20");
    const auto junk = planReply(rep, &r);
    ASSERT_EQ(junk.size(), 1u);
    EXPECT_FALSE(junk[0].close);
    ASSERT_EQ(junk[0].bytes.size(), 20u);
    EXPECT_EQ(std::count(junk[0].bytes.begin(), junk[0].bytes.end(), 0x55), 0);  // never a sync byte

    // A delayed reply is one chunk holding the intact frame, with the wait recorded in delayMs.
    r = rule("delay 120");
    const auto later = planReply(rep, &r);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].delayMs, 120u);
    EXPECT_TRUE(look(later).payloadOk);
}

}  // namespace

// process_test.cpp — the mx-sensor-sim program as a peer sees it: round trips
// over TCP and the pseudo-terminal, faults seen by a raw client, triggers,
// the request log, the state file, pacing and signals.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "harness.h"

using namespace simtest;
using Clock = std::chrono::steady_clock;

namespace {

// Every simulator started through args() or startTcp gets these options, so a test that hangs
// still has its simulator stop after 30 seconds.
const std::vector<std::string> kBase = {"--max-runtime", "30", "--die-with-parent"};

// The test's own options go after kBase, so kBase always comes first on the command line.
std::vector<std::string> args(std::initializer_list<std::string> extra) {
    std::vector<std::string> a = kBase;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// Elapsed whole milliseconds on the steady clock, truncated toward zero; the tests use it only for
// lower bounds on delays.
long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<Ms>(Clock::now() - t).count());
}

struct TcpSim : ::testing::Test {
    SimProcess sim;
    RawClient client;
    // Port 0 lets the system choose a free port, which the simulator prints in its banner and
    // tcpPort() returns. An ASSERT that fails here ends only this helper, so the test body still
    // runs after it.
    void startTcp(std::vector<std::string> extra) {
        std::vector<std::string> a = kBase;
        a.push_back("--tcp");
        a.push_back("127.0.0.1:0");
        a.insert(a.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.start(a));
        ASSERT_EQ(sim.tcpHost(), "127.0.0.1");
        ASSERT_NE(sim.tcpPort(), 0);
        ASSERT_TRUE(client.connectTcp(sim.tcpHost(), sim.tcpPort()));
    }
};

TEST_F(TcpSim, RoundTripsAndTheRequestLog) {
    const std::string log = tempPath("log");
    startTcp({"--log", log, "--serial-no", "1234"});

    // Order 5 echoes the serial number set by --serial-no in its parameter, not the 0 the request
    // sent.
    Frame echo = transact(client, request(5));
    ASSERT_TRUE(echo.headerOk && echo.payloadOk);
    EXPECT_EQ(echo.order, 5);
    EXPECT_EQ(echo.param, 1234);

    const Frame fw = transact(client, request(7));
    ASSERT_TRUE(fw.payloadOk);
    EXPECT_GE(fw.length, 72);
    // Only the first 8 characters are compared, because the rest of the identification text
    // depends on the model.
    EXPECT_EQ(std::string(fw.payload.begin(), fw.payload.begin() + 8), "K-ORB-MX");

    const Frame raw = transact(client, request(8));
    ASSERT_TRUE(raw.payloadOk);
    EXPECT_EQ(raw.length, 36);
    // Offset 6 of the 36-byte raw record holds the edge count.
    EXPECT_EQ(u16(raw.payload, 6), 2) << "the default scene shows two edges";

    Frame pset = transact(client, request(2));
    ASSERT_EQ(pset.length, 54);
    Bytes changed = pset.payload;
    // Bytes 0 and 1 form the first field, little-endian: 0x012C is 300.
    changed[0] = 0x2C;  // Power 300
    changed[1] = 0x01;
    // Order 1 writes the RAM record and gets an empty reply of the same order. The read-back with
    // order 2 shows that the write took effect.
    EXPECT_EQ(transact(client, request(1, 0, changed)).order, 1);
    EXPECT_EQ(transact(client, request(2)).payload, changed);

    // Parameter 0x1100 is the XFLASH word address of the calibration page, and the reply carries
    // 24 bytes of it.
    const Frame cal = transact(client, request(24, 0x1100));
    EXPECT_EQ(cal.length, 24);
    // With this parameter as its guard, order 194 returns a 512-byte block.
    const Frame block = transact(client, request(194, 0xA55A));
    EXPECT_EQ(block.length, 512);

    const auto lines = readLines(log);
    // The log has one line per request, numbered from 1 in the order sent: 5, 7, 8, 2, 1, 2, 24,
    // 194.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "1 tcp1 order=5 param=0 len=0 payload=");
    // The fifth line is the order-1 write. Its payload is logged as uppercase hex with two digits
    // per byte, which the lambda rebuilds.
    EXPECT_EQ(lines[4], "5 tcp1 order=1 param=0 len=54 payload=" +
                            [&] {
                                std::string h;
                                char b[3];
                                for (uint8_t x : changed) {
                                    std::snprintf(b, sizeof b, "%02X", x);
                                    h += b;
                                }
                                return h;
                            }());
    // The parameter is logged in decimal, so 0x1100 appears as 4352.
    EXPECT_EQ(lines[6], "7 tcp1 order=24 param=4352 len=0 payload=");
    std::remove(log.c_str());
}

TEST_F(TcpSim, FaultsAsARawClientSeesThem) {
    // order 8 ignores its parameter, so the parameter picks the fault here
    const std::string rules = tempPath("rules");
    // Each rule matches order 8 with one parameter value, so a single connection can set off every
    // fault in turn. Parameter 10 is sent last because that rule ends the connection.
    std::ofstream(rules) << "# one fault per parameter value\n"
                            "order 8 param 1 timeout\n"
                            "order 8 param 2 delay 400\n"
                            "order 8 param 3 error 1\n"
                            "order 8 param 4 bad-header-crc\n"
                            "order 8 param 5 bad-payload-crc\n"
                            "order 8 param 6 bad-sync\n"
                            "order 8 param 7 huge-length\n"
                            "order 8 param 8 header-only\n"
                            "order 8 param 9 split 4 40\n"
                            "order 8 param 11 truncate 12\n"
                            "order 8 param 12 reply-order 18\n"
                            "order 8 param 13 nth 2 timeout\n"
                            "order 8 param 10 close\n";
    const std::string log = tempPath("log");
    startTcp({"--faults", rules, "--log", log});

    // no reply, and the sensor still answers the next request
    ASSERT_TRUE(client.send(request(8, 1)));
    // After 400 ms of silence for the dropped reply, the plain request that follows shows the
    // session still answers.
    EXPECT_TRUE(client.readFor(Ms(400)).empty());
    EXPECT_TRUE(transact(client, request(8)).payloadOk);

    auto t0 = Clock::now();
    Frame f = transact(client, request(8, 2));
    // The reply must take at least the configured 400 ms, minus a 20 ms margin.
    EXPECT_GE(msSince(t0), 380);
    EXPECT_TRUE(f.payloadOk);

    f = transact(client, request(8, 3));
    EXPECT_TRUE(f.headerOk);
    // The error rule answers with order 0 and the error code 1 in the parameter.
    EXPECT_EQ(f.order, 0);
    EXPECT_EQ(f.param, 1);

    f = transact(client, request(8, 4));
    EXPECT_FALSE(f.headerOk);
    // Draining the payload keeps the stream aligned, so the next transact reads a fresh header.
    client.readFor(Ms(100));  // the payload that followed the damaged header

    f = transact(client, request(8, 5));
    EXPECT_TRUE(f.headerOk);
    EXPECT_EQ(f.payload.size(), 36u);
    EXPECT_FALSE(f.payloadOk);

    ASSERT_TRUE(client.send(request(8, 6)));
    Bytes h = client.readN(8, Ms(1000));
    ASSERT_EQ(h.size(), 8u);
    // The header CRC still checks to zero and only the sync byte differs, so a client has to test
    // sync on its own.
    EXPECT_EQ(refCrc8(h.data(), 8), 0);
    EXPECT_NE(h[0], 0x55);
    client.readFor(Ms(100));

    ASSERT_TRUE(client.send(request(8, 7)));
    h = client.readN(8, Ms(1000));
    ASSERT_EQ(h.size(), 8u);
    // Bytes 4 and 5 of the header carry the announced length. All 65535 bytes really follow, and
    // reading them keeps the stream aligned for the next request.
    EXPECT_EQ(u16(h, 4), 65535);
    EXPECT_EQ(client.readN(65535, Ms(5000)).size(), 65535u) << "the announced bytes do follow";

    ASSERT_TRUE(client.send(request(8, 8)));
    h = client.readN(8, Ms(1000));
    ASSERT_EQ(h.size(), 8u);
    EXPECT_EQ(u16(h, 4), 36);
    EXPECT_TRUE(client.readFor(Ms(300)).empty()) << "the header comes without its payload";

    ASSERT_TRUE(client.send(request(8, 9)));
    t0 = Clock::now();
    // 44 bytes is the 8-byte header plus the 36-byte raw payload. A 25 ms wait catches only the
    // first 4-byte piece.
    const Bytes first = client.readN(44, Ms(25));
    EXPECT_EQ(first.size(), 4u) << "only the first piece is there at once";
    Bytes rest = client.readN(40, Ms(2000));
    EXPECT_EQ(first.size() + rest.size(), 44u);
    EXPECT_GE(msSince(t0), 350);

    f = transact(client, request(8, 11));
    EXPECT_TRUE(f.payloadOk);
    // The truncated reply still passes its payload CRC, so the header announces the shortened
    // length of 12.
    EXPECT_EQ(f.length, 12);

    f = transact(client, request(8, 12));
    EXPECT_TRUE(f.payloadOk);
    EXPECT_EQ(f.order, 18);

    // With nth 2, the first and third requests with parameter 13 are answered and only the second
    // is dropped.
    EXPECT_TRUE(transact(client, request(8, 13)).payloadOk);
    ASSERT_TRUE(client.send(request(8, 13)));
    EXPECT_TRUE(client.readFor(Ms(300)).empty()) << "nth 2 hits the second request only";
    EXPECT_TRUE(transact(client, request(8, 13)).payloadOk);

    ASSERT_TRUE(client.send(request(8, 10)));
    // The close rule ends the TCP connection instead of replying.
    EXPECT_TRUE(client.closedWithin(Ms(1000)));

    const std::string logged = readFile(log);
    // A faulted request is logged with fault= and the rule's name after its payload.
    EXPECT_NE(logged.find("order=8 param=1 len=0 payload= fault=timeout"), std::string::npos);
    EXPECT_NE(logged.find("order=8 param=10 len=0 payload= fault=close"), std::string::npos);
    std::remove(rules.c_str());
    std::remove(log.c_str());
}

TEST_F(TcpSim, DamagedRequestsAreRefusedNotCopied) {
    const std::string log = tempPath("log");
    // --frame-timeout 200 limits how long a partial request is held; the 400 ms sleep below is
    // longer than that.
    startTcp({"--log", log, "--frame-timeout", "200"});

    // a header announcing more than any request buffer: refused on its own
    Bytes big = request(182, 0x1000, Bytes(600, 0));
    // Only the 8-byte header goes out. It announces 600 bytes, and the error 2 reply comes before
    // any payload is sent.
    big.resize(8);
    ASSERT_TRUE(client.send(big));
    Frame f = readFrame(client, Ms(500));
    EXPECT_EQ(f.order, 0);
    EXPECT_EQ(f.param, 2);

    Bytes bad = request(5);
    // Inverting the last header byte makes the 8 bytes no longer check to zero.
    bad[7] ^= 0xFF;
    f = transact(client, bad);
    EXPECT_EQ(f.order, 0);
    EXPECT_EQ(f.param, 2);

    // a header whose payload never comes is forgotten after the frame time-out
    Bytes partial = request(1, 0, Bytes(54, 1));
    // 20 bytes is the header plus 12 of the 54 announced payload bytes, which the log reports as
    // held=20.
    partial.resize(20);
    ASSERT_TRUE(client.send(partial));
    std::this_thread::sleep_for(Ms(400));
    f = transact(client, request(5));
    EXPECT_EQ(f.order, 5);

    const std::string logged = readFile(log);
    // The logged bytes begin with the sync byte 0x55 and then B6, which is 182 in hex.
    EXPECT_NE(logged.find("reject=too-long bytes=55B6"), std::string::npos) << logged;
    EXPECT_NE(logged.find("reject=bad-header-crc"), std::string::npos);
    EXPECT_NE(logged.find("reject=incomplete held=20"), std::string::npos);
    std::remove(log.c_str());
}

TEST_F(TcpSim, TriggeredFramesInSerialOutputMode1) {
    // With RS-232-Mode=1 the sensor sends frames on its own, one every 100 ms.
    startTcp({"--set", "RS-232-Mode=1", "--trigger-period", "100"});
    uint16_t lastParam = 0;
    for (int i = 0; i < 3; ++i) {
        const Frame f = readFrame(client, Ms(1000));
        ASSERT_TRUE(f.payloadOk) << i;
        EXPECT_EQ(f.order, 18);
        EXPECT_EQ(f.length, 12);
        // The parameter of each order-18 frame must rise strictly from one frame to the next.
        EXPECT_GT(f.param, lastParam);
        lastParam = f.param;
    }
}

TEST_F(TcpSim, Sigusr1FiresOneTriggerOnlyInMode1) {
    startTcp({});
    sim.signal(SIGUSR1);
    // In mode 0 the signal produces no output at all.
    EXPECT_TRUE(client.readFor(Ms(300)).empty()) << "mode 0: the sensor only answers";

    Frame pset = transact(client, request(2));
    ASSERT_EQ(pset.length, 54);
    // This changes only the RAM copy through order 1, and mode 1 takes effect without a restart.
    pset.payload[34] = 1;  // RS-232-Mode
    ASSERT_EQ(transact(client, request(1, 0, pset.payload)).order, 1);
    sim.signal(SIGUSR1);
    const Frame f = readFrame(client, Ms(1000));
    EXPECT_TRUE(f.payloadOk);
    EXPECT_EQ(f.order, 18);
    // The first trigger after start carries the count 1 in its parameter.
    EXPECT_EQ(f.param, 1);
    EXPECT_TRUE(client.readFor(Ms(300)).empty()) << "one signal, one frame";
}

TEST_F(TcpSim, SighupReadsTheFaultFileAgain) {
    const std::string rules = tempPath("rules");
    std::ofstream(rules) << "# nothing yet\n";
    startTcp({"--faults", rules});
    EXPECT_EQ(transact(client, request(5)).order, 5);
    std::ofstream(rules) << "order 5 error 7\n";
    sim.signal(SIGHUP);
    Frame f = transact(client, request(5));
    // Up to 40 retries 50 ms apart, about 2 seconds, wait for the signal to reload the rules.
    for (int i = 0; i < 40 && f.order != 0; ++i) {  // the signal is taken in its own time
        std::this_thread::sleep_for(Ms(50));
        f = transact(client, request(5));
    }
    EXPECT_EQ(f.order, 0);
    // The reloaded rule answers order 5 with error 7.
    EXPECT_EQ(f.param, 7);
    std::remove(rules.c_str());
}

TEST_F(TcpSim, ModelOptionsReachTheReplies) {
    startTcp({"--model", "K-ORB-MX-75-CL", "--fw-version", "399", "--serial-no", "42", "--adc-range", "256",
              "--firmware-text", "K-ORB-VN.2.3 A B"});
    const Frame hw = transact(client, request(10));
    ASSERT_TRUE(hw.payloadOk);
    EXPECT_EQ(u32(hw.payload, 0), 402072u);
    EXPECT_EQ(u32(hw.payload, 4), 800887u);
    EXPECT_EQ(u16(hw.payload, 8), 42);
    EXPECT_EQ(u16(hw.payload, 10), 399);
    // Offset 14 reports the pixel count of the chosen model.
    EXPECT_EQ(u16(hw.payload, 14), 9216);
    // Offset 20 carries the --adc-range value, and every one of the 256 video points below must
    // stay under it.
    EXPECT_EQ(u16(hw.payload, 20), 256);
    const Frame fw = transact(client, request(7));
    EXPECT_EQ(std::string(fw.payload.begin(), fw.payload.begin() + 16), "K-ORB-VN.2.3 A B");
    // A 16-character text still gives an 80-byte reply.
    EXPECT_EQ(fw.length, 80);
    const Frame video = transact(client, request(9));
    for (std::size_t i = 0; i < 256; ++i) ASSERT_LT(u16(video.payload, 2 * i), 256) << i;
}

TEST(SimProcess, StateSurvivesARestart) {
    const std::string state = tempPath("state");
    Bytes eeprom;
    {
        SimProcess sim;
        ASSERT_TRUE(sim.start(args({"--tcp", "127.0.0.1:0", "--state", state})));
        RawClient c;
        ASSERT_TRUE(c.connectTcp(sim.tcpHost(), sim.tcpPort()));
        eeprom = transact(c, request(4)).payload;
        ASSERT_EQ(eeprom.size(), 54u);
        eeprom[0] = 0x7B;  // Power 123
        eeprom[1] = 0x00;
        // Order 3 writes the EEPROM copy, which the state file keeps across the restart.
        ASSERT_EQ(transact(c, request(3, 0, eeprom)).order, 3);
        // Order 12 mode 2 stores a calibration: the bytes 00 80 07 00 read little-endian as slope
        // 491520, and F4 01 00 00 as offset 500. The second process checks both values.
        ASSERT_EQ(transact(c, request(12, 2, {0x00, 0x80, 0x07, 0x00, 0xF4, 0x01, 0x00, 0x00})).order, 12);
        ASSERT_EQ(transact(c, request(1, 0, Bytes(54, 0))).order, 1);  // RAM only: lost on restart
        sim.signal(SIGTERM);
        // SIGTERM must give exit status 0 before the second process loads the same state file.
        ASSERT_EQ(sim.wait(Ms(3000)), 0);
    }
    SimProcess sim;
    ASSERT_TRUE(sim.start(args({"--tcp", "127.0.0.1:0", "--state", state})));
    RawClient c;
    ASSERT_TRUE(c.connectTcp(sim.tcpHost(), sim.tcpPort()));
    EXPECT_EQ(transact(c, request(4)).payload, eeprom);
    // The all-zero RAM write is gone, because RAM is loaded from the EEPROM at start.
    EXPECT_EQ(transact(c, request(2)).payload, eeprom) << "RAM starts from the EEPROM";
    const Frame cal = transact(c, request(24, 0x1100));
    EXPECT_EQ(u32(cal.payload, 12), 491520u);
    EXPECT_EQ(u32(cal.payload, 16), 500u);
    std::remove(state.c_str());
}

TEST(SimProcess, StopsOnSignalsAndAtTheRunTimeLimit) {
    for (int sig : {SIGTERM, SIGINT}) {
        SimProcess sim;
        ASSERT_TRUE(sim.start(args({"--tcp", "127.0.0.1:0"})));
        RawClient c;
        ASSERT_TRUE(c.connectTcp(sim.tcpHost(), sim.tcpPort()));
        sim.signal(sig);
        EXPECT_EQ(sim.wait(Ms(3000)), 0) << "signal " << sig;
        EXPECT_TRUE(c.closedWithin(Ms(1000)));
    }
    SimProcess sim;
    const auto t0 = Clock::now();
    // Without kBase, this --max-runtime of 0.5 s is the only limit: the process exits 0 after at
    // least 450 ms.
    ASSERT_TRUE(sim.start({"--tcp", "127.0.0.1:0", "--max-runtime", "0.5"}));
    EXPECT_EQ(sim.wait(Ms(5000)), 0);
    EXPECT_GE(msSince(t0), 450);
}

TEST(SimProcess, BadCommandLinesAndBusyPortsFail) {
    const std::vector<std::vector<std::string>> bad = {
        {"--pixels", "0"},          {"--model", "K-ORB-XX"},     {"--fault", "order 8 explode"},
        {"--tcp", "nohostport"},    {"--baud", "4800"},           {"--set", "Nonsense=1"},
        {"--set", "Power=70000"},   {"--frobnicate"},             {"--hw-guard", "-1"},
        // a line serves TCP only, keeps no state file, and its numbers stay in range
        {"--line", "0"},            {"--line", "2", "--pty"},     {"--line", "2", "--state", "x.state"},
        {"--line", "2", "--baud-pacing"}, {"--line", "3", "--serial-no", "65534"},
        {"--line", "3", "--tcp", "127.0.0.1:65534"},
    };
    for (const auto& b : bad) {
        SimProcess sim;
        std::vector<std::string> a = {"--max-runtime", "5"};
        a.insert(a.end(), b.begin(), b.end());
        // The first and last words of the case label any failure.
        EXPECT_FALSE(sim.start(a, Ms(2000))) << b[0] << " " << b.back();
        EXPECT_EQ(sim.wait(Ms(2000)), 2) << b[0] << " " << b.back();
    }
    const std::string rules = tempPath("rules"), state = tempPath("state");
    // A file that cannot be parsed is refused when it is read, with the same exit status 2 as a
    // bad command line.
    std::ofstream(rules) << "order 8 nth 1 timeout\norder 9 sometimes\n";
    // This EEPROM record holds 2 bytes instead of 54.
    std::ofstream(state) << "mx-sensor-sim state 1\neeprom-pset 0102\n";
    for (const auto& b : std::vector<std::vector<std::string>>{{"--faults", rules}, {"--state", state}}) {
        SimProcess sim;
        EXPECT_FALSE(sim.start(args({"--tcp", "127.0.0.1:0", b[0], b[1]}), Ms(2000))) << b[0];
        EXPECT_EQ(sim.wait(Ms(2000)), 2) << b[0];
    }
    std::remove(rules.c_str());
    std::remove(state.c_str());

    SimProcess first;
    ASSERT_TRUE(first.start(args({"--tcp", "127.0.0.1:0"})));
    SimProcess second;
    // Binding the port the first simulator holds fails with exit status 1, not 2.
    EXPECT_FALSE(second.start(args({"--tcp", "127.0.0.1:" + std::to_string(first.tcpPort())}), Ms(2000)));
    EXPECT_EQ(second.wait(Ms(2000)), 1);
}

TEST(SimLine, SensorsOnConsecutivePortsEachWithItsOwnState) {
    SimProcess sim;
    ASSERT_TRUE(sim.start(args({"--line", "3", "--tcp", "127.0.0.1:0", "--serial-no", "500", "--reply-delay", "1"})));
    const std::vector<uint16_t> ports = sim.tcpPorts();
    ASSERT_EQ(ports.size(), 3u);
    std::vector<RawClient> clients(3);
    for (std::size_t i = 0; i < 3; ++i) {
        // The ports follow the first one by 1 and 2.
        EXPECT_EQ(ports[i], ports[0] + i);
        ASSERT_TRUE(clients[i].connectTcp(sim.tcpHost(), ports[i]));
    }
    // all three asked at once, each answers with its own serial number
    for (auto& c : clients) ASSERT_TRUE(c.send(request(5)));
    for (std::size_t i = 0; i < 3; ++i) {
        const Frame echo = readFrame(clients[i], Ms(2000));
        ASSERT_TRUE(echo.headerOk);
        // Serial numbers count up from --serial-no: 500, 501, 502.
        EXPECT_EQ(echo.param, 500 + i);
    }
    const Frame fw = transact(clients[2], request(7));
    EXPECT_NE(std::string(fw.payload.begin(), fw.payload.end()).find("S/N00502"), std::string::npos);

    // a parameter written to one sensor stays there; each measures its own scene
    Bytes pset = transact(clients[0], request(2)).payload;
    ASSERT_EQ(pset.size(), 54u);
    const Bytes before = pset;
    pset[0] = 0x2C;  // Power 300
    pset[1] = 0x01;
    ASSERT_EQ(transact(clients[0], request(1, 0, pset)).order, 1);
    EXPECT_EQ(transact(clients[0], request(2)).payload, pset);
    // Sensor 1 still holds the record sensor 0 had before its write.
    EXPECT_EQ(transact(clients[1], request(2)).payload, before);
    const Frame m1 = transact(clients[1], request(8)), m2 = transact(clients[2], request(8));
    ASSERT_TRUE(m1.payloadOk && m2.payloadOk);
    EXPECT_EQ(u16(m1.payload, 6), 2);
    // Each sensor's scene uses a different seed, so the raw records differ.
    EXPECT_NE(m1.payload, m2.payload) << "another seed, another object";
}

TEST(SimPty, RoundTripAndBaudRateChange) {
    const std::string log = tempPath("log");
    SimProcess sim;
    ASSERT_TRUE(sim.start(args({"--pty", "--log", log})));
    // The path must start with /dev/pts/.
    ASSERT_EQ(sim.ptyPath().rfind("/dev/pts/", 0), 0u) << sim.ptyPath();
    RawClient line;
    ASSERT_TRUE(line.openSerial(sim.ptyPath(), 115200));
    Frame f = transact(line, request(5));
    EXPECT_EQ(f.order, 5);
    EXPECT_TRUE(transact(line, request(9)).payloadOk);

    // switch to 9600: answered at the old rate, then the old rate is deaf
    f = transact(line, request(190, 0));
    EXPECT_EQ(f.order, 190);
    ASSERT_TRUE(line.send(request(5)));
    // The request sent at the old rate gets no reply and is logged as baud-mismatch.
    EXPECT_TRUE(line.readFor(Ms(300)).empty());
    ASSERT_TRUE(line.setBaud(9600));
    f = transact(line, request(5));
    EXPECT_EQ(f.order, 5);
    EXPECT_NE(readFile(log).find("pty reject=baud-mismatch"), std::string::npos);

    // a client that comes back later finds the line as it was
    line.close();
    // The new rate stays after the client closes, so reopening at 9600 works.
    ASSERT_TRUE(line.openSerial(sim.ptyPath(), 9600));
    EXPECT_EQ(transact(line, request(7)).order, 7);
    std::remove(log.c_str());
}

TEST(SimPty, PacingCostsTheTimeOfTheLine) {
    auto timeVideo = [](int baud) {
        SimProcess sim;
        // --baud-pacing makes each reply take the time its bytes need at the given rate.
        EXPECT_TRUE(sim.start(args({"--pty", "--baud-pacing", "--baud", std::to_string(baud)})));
        RawClient line;
        EXPECT_TRUE(line.openSerial(sim.ptyPath(), baud));
        const auto t0 = Clock::now();
        const Frame f = transact(line, request(9), Ms(3000));
        EXPECT_TRUE(f.payloadOk) << baud;
        return msSince(t0);
    };
    // 8 + 520 bytes of 10 bits each
    const long slow = timeVideo(9600);
    // 528 bytes × 10 bits is 5280 bits: 550 ms at 9600 and about 46 ms at 115200. The upper bounds
    // leave room for scheduling.
    EXPECT_GE(slow, 540);
    EXPECT_LT(slow, 1200);
    const long fast = timeVideo(115200);
    EXPECT_GE(fast, 45);
    EXPECT_LT(fast, 400);
}

}  // namespace

// Two sensor sessions in one process, each on its own simulated sensor: what
// one session reads, counts and meets stays in it, also when the other
// sensor's bytes or its close arrive while the first one's exchange waits.
#include "link/session.h"
#include "modelstate.h"
#include "simprocess.h"

#include "app/handshake.h"
#include "link/commands.h"
#include "link/transport.h"
#include "measure/measure.h"
#include "model/paramrequests.h"

#include <vector>

namespace {

class TwoSessionsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetModelState(); }
    void TearDown() override
    {
        for (SensorSession *s : {&a, &b}) {
            UseSession use(*s);
            CloseLink();
        }
        simA.stop();
        simB.stop();
    }

    // Connects the session to the simulator and runs the handshake in it.
    static void Connect(SensorSession &session, const SimProcess &sim)
    {
        UseSession use(session);
        session.linkState.comtype = COMTYPE_TCP;
        session.linkState.szIPhostName = sim.host();
        session.linkState.tcpport = sim.port();
        ASSERT_EQ(OpenLink(), 1) << session.szStatus;
        ASSERT_EQ(InitDataExchange(), 1) << session.szStatus;
    }

    SimProcess simA, simB;
    SensorSession a, b;
};

TEST_F(TwoSessionsTest, EachSessionHoldsItsOwnSensor)
{
    ASSERT_TRUE(simA.start({"--model", "K-ORB-MX-50", "--serial-no", "1111", "--set", "Power=700"})) << simA.error();
    ASSERT_TRUE(simB.start({"--model", "K-ORB-MX-12", "--serial-no", "2222", "--set", "Power=300"})) << simB.error();
    Connect(a, simA);
    Connect(b, simB);
    if (HasFatalFailure())
        return;

    // The identification and the model-dependent values are each session's own.
    EXPECT_EQ(a.linkState.health.serialNo, 1111);
    EXPECT_EQ(b.linkState.health.serialNo, 2222);
    EXPECT_EQ(a.linkState.health.model, "K-ORB-MX-50");
    EXPECT_EQ(b.linkState.health.model, "K-ORB-MX-12");
    EXPECT_EQ(a.records.hwinfo.PIXELS, 6144);
    EXPECT_EQ(b.records.hwinfo.PIXELS, 2048);
    EXPECT_NE(a.szFirmwareVersion, b.szFirmwareVersion);

    // Reads alternate between the sensors; each record and count stays apart.
    const uint64_t readingsA = a.linkState.health.readings;
    const uint64_t readingsB = b.linkState.health.readings;
    for (int round = 0; round < 5; ++round) {
        {
            UseSession use(a);
            const RecordRead<PSET> read = ReadPSET(RAM);
            ASSERT_TRUE(read.ok()) << a.szStatus;
            EXPECT_EQ(read.record.Power, 700);
            ASSERT_EQ(GetRAW(), 1) << a.szStatus;
            NoteReading();
        }
        {
            UseSession use(b);
            const RecordRead<PSET> read = ReadPSET(RAM);
            ASSERT_TRUE(read.ok()) << b.szStatus;
            EXPECT_EQ(read.record.Power, 300);
            for (int i = 0; i < 2; ++i) {
                ASSERT_EQ(GetRAW(), 1) << b.szStatus;
                NoteReading();
            }
        }
    }
    EXPECT_EQ(a.linkState.health.readings - readingsA, 5u);
    EXPECT_EQ(b.linkState.health.readings - readingsB, 10u);
    EXPECT_EQ(a.records.pset.Power, 700);
    EXPECT_EQ(b.records.pset.Power, 300);
    // The last request each link sent is its own.
    EXPECT_EQ(a.linkState.head.order, ORD_RAW);
    EXPECT_EQ(b.linkState.szWriteBuf[1], ORD_RAW);
}

TEST_F(TwoSessionsTest, TheOtherSensorsCloseLandsInItsOwnSession)
{
    // A answers slowly, so that B's close arrives while A's exchange waits.
    ASSERT_TRUE(simA.start({"--reply-delay", "400"})) << simA.error();
    ASSERT_TRUE(simB.start({})) << simB.error();
    Connect(a, simA);
    Connect(b, simB);
    if (HasFatalFailure())
        return;

    simB.stop();
    {
        UseSession use(a);
        ASSERT_EQ(GetRAW(), 1) << a.szStatus;
    }
    // B learnt of its sensor's close; A's link, status and health are untouched.
    EXPECT_TRUE(b.linkState.health.peerClosed);
    EXPECT_EQ(b.linkState.tcpcon, 0);
    EXPECT_EQ(b.szStatus, "SERVER HAS CLOSED CONNECTION!");
    EXPECT_FALSE(a.linkState.health.peerClosed);
    EXPECT_EQ(a.linkState.tcpcon, 1);
    EXPECT_TRUE(a.linkState.health.lastExchangeOk);
    EXPECT_EQ(a.szStatus, "Transmission successful - Line Ok!");
    {
        UseSession use(b);
        EXPECT_FALSE(LinkIsOpen());
        EXPECT_EQ(GetRAW(), -1);
    }
    {
        UseSession use(a);
        EXPECT_TRUE(LinkIsOpen());
        EXPECT_EQ(GetRAW(), 1) << a.szStatus;
    }
}

std::vector<uint16_t> g_takenA;
void TakeA(const RAW &reading) { g_takenA.push_back(reading.M_VALUE); }
void StopAfterTen()
{
    if (g_takenA.size() >= 10)
        Session().loopFlags.stop_flag = StopFlag::Stopped;
}

TEST_F(TwoSessionsTest, ALoopRunsOnItsOwnSession)
{
    ASSERT_TRUE(simA.start({"--object", "1000:50", "--noise", "0"})) << simA.error();
    ASSERT_TRUE(simB.start({"--object", "4000:50", "--noise", "0"})) << simB.error();
    Connect(a, simA);
    Connect(b, simB);
    if (HasFatalFailure())
        return;
    {
        UseSession use(b);
        ASSERT_EQ(GetRAW(), 1) << b.szStatus;
    }
    const RAW rawB = b.records.raw;
    const uint64_t readingsB = b.linkState.health.readings;

    // The measurement loop runs on A and hands A's readings to A's consumer.
    g_takenA.clear();
    a.loopConsumers.reading = TakeA;
    a.loopConsumers.cycle = StopAfterTen;
    {
        UseSession use(a);
        PushRUN();
    }
    ASSERT_EQ(g_takenA.size(), 10u) << a.szStatus;
    for (uint16_t value : g_takenA)
        EXPECT_EQ(value, a.records.raw.M_VALUE);
    EXPECT_NE(a.records.raw.M_VALUE, rawB.M_VALUE);
    EXPECT_GE(a.linkState.health.readings, 10u);
    EXPECT_EQ(a.loopsRunning, 0);

    // B has no consumer, took no reading and kept its record and loop state.
    EXPECT_EQ(b.loopConsumers.reading, nullptr);
    EXPECT_EQ(b.linkState.health.readings, readingsB);
    EXPECT_EQ(b.records.raw.M_VALUE, rawB.M_VALUE);
    EXPECT_EQ(b.loopFlags.stop_flag, StopFlag::Stopped);
}

} // namespace

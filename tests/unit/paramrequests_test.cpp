// Reading and writing the parameter record against a scripted sensor.
#include "link/session.h"
#include "modelstate.h"
#include "model/paramrequests.h"
#include "model/transfer.h"
#include "scriptedpopups.h"

#include <QTemporaryDir>

#include <cstring>
#include <fstream>

namespace {

std::vector<uint8_t> Encoded(const PSET &p)
{
    std::vector<uint8_t> v(PSET_SIZE);
    EncodePSET(p, v.data());
    return v;
}

class ParamRequestTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ResetModelGlobals();
        Session().records.hwinfo.PIXELS = 2048;
        sensorRecord.Power = 800;
        sensorRecord.Eval_Mode = 9;   // repaired to 4 when shown
        sensorRecord.Teach_Value = 1234;
        sensorRecord.Para26 = 0xCAFE;
        for (int i = 0; i < 256; ++i)
            PutU16(curve.data() + 2 * i, static_cast<uint16_t>(300 + i));
    }
    // Answers the parameter reads with sensorRecord, the threshold read with curve
    // (or not at all), everything else with an empty reply.
    void Serve(bool thresholdAnswers = true)
    {
        sensor->setHandler([this, thresholdAnswers](const fake::Request &r) {
            fake::Reply reply{fake::Frame(r.order, 0, {}), 0, {}, 0, false};
            if (r.order == 2 || r.order == 4)
                reply.bytes = fake::Frame(r.order, 0, Encoded(sensorRecord));
            else if (r.order == 9)
                reply.bytes = thresholdAnswers ? fake::Frame(9, 1, curve) : std::vector<uint8_t>{};
            return reply;
        });
    }
    std::vector<int> Orders() const
    {
        std::vector<int> v;
        for (const auto &r : sensor->requests)
            v.push_back(r.order);
        return v;
    }

    PSET sensorRecord;
    std::vector<uint8_t> curve = std::vector<uint8_t>(512);
};

} // namespace

TEST_P(ParamRequestTest, SendWritesTheRecordToRamOrEeprom)
{
    DeviceRecords &records = Session().records;
    Serve();
    records.pset.Teach_Value = 999;
    records.pset.Para25 = 0x5555;
    for (auto [t, order] : {std::pair{RAM, 1}, {EEPROM, 3}, {DATFILE, 1}}) {
        sensor->requests.clear();
        Session().szStatus.clear();
        PushSEND(t);
        ASSERT_EQ(sensor->requests.size(), 1u) << t;
        EXPECT_EQ(sensor->requests[0].order, order) << t;
        EXPECT_EQ(sensor->requests[0].param, 0);
        EXPECT_EQ(sensor->requests[0].payload, Encoded(records.pset)) << t;
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Transmission successful - Line Ok!");
    }
    ReplyAlways(Bytes({}));
    const PSET before = records.pset;
    PushSEND(RAM);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Transmission error [SEND]!");
    EXPECT_EQ(std::memcmp(&before, &records.pset, sizeof records.pset), 0);
}

TEST_P(ParamRequestTest, ReadGetAndSendHandOverTheRecordAsAValue)
{
    DeviceRecords &records = Session().records;
    Serve();
    records.pset.Power = 111;
    SetCtrlVal(pPara2, PARA2_SLIDEpower, 111);

    // A read hands back the record as the sensor holds it, and changes nothing else.
    const RecordRead<PSET> read = ReadPSET(EEPROM);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(Orders(), std::vector<int>{4});
    EXPECT_EQ(read.record.Power, 800);
    EXPECT_EQ(read.record.Eval_Mode, 9);
    EXPECT_EQ(records.pset.Power, 111);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 111);

    // Get hands back the record as shown: repaired, and the session's now.
    const RecordRead<PSET> got = GetPSET(RAM);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.record.Eval_Mode, 4);
    EXPECT_EQ(std::memcmp(&got.record, &records.pset, sizeof got.record), 0);

    // Send writes the record it is given, whatever the session holds.
    PSET other = records.pset;
    other.Power = 432;
    sensor->requests.clear();
    ASSERT_TRUE(SendPSET(other, RAM));
    ASSERT_EQ(sensor->requests.size(), 1u);
    EXPECT_EQ(sensor->requests[0].payload, Encoded(other));
    EXPECT_EQ(records.pset.Power, 800);

    ReplyAlways(Bytes({}));
    EXPECT_EQ(ReadPSET(RAM).outcome, ReadOutcome::Failed);
    EXPECT_EQ(GetPSET(RAM).outcome, ReadOutcome::Failed);
    EXPECT_FALSE(SendPSET(other, RAM));
    EXPECT_EQ(records.pset.Power, 800);
}

TEST_P(ParamRequestTest, GetReadsShowsAndFetchesTheThresholdWhenIdle)
{
    DeviceRecords &records = Session().records;
    Serve();
    SetCtrlAttribute(pPA, MAIN_VIDEOGRAPH, ATTR_VISIBLE, 0);
    SetCtrlAttribute(pPA, MAIN_ROLLGRAPH, ATTR_VISIBLE, 1);
    PushGET(RAM);
    EXPECT_EQ(Orders(), (std::vector<int>{2, 9}));
    EXPECT_EQ(sensor->requests[1].param, 1);
    EXPECT_EQ(records.pset.Power, 800);
    EXPECT_EQ(records.pset.Eval_Mode, 4);
    EXPECT_EQ(records.pset.Para26, 0xCAFE);
    EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_NEDITTeach), 1234);
    EXPECT_EQ(records.thdArrayEE[0], 300);
    EXPECT_EQ(records.thdArrayDYN[255], 555);
    // The view stays on the readings: no profile was asked for.
    EXPECT_FALSE(Visible(pPA, MAIN_VIDEOGRAPH));
    EXPECT_TRUE(Visible(pPA, MAIN_ROLLGRAPH));
    // The status line ends with the threshold read's text.
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Transmission successful  - Line Ok!");
}

TEST_P(ParamRequestTest, GetInsideALoopOrWithATeachPendingReadsOnlyTheRecord)
{
    Serve();
    // (stop_flag, teach_flag): a running loop, then an idle panel with a teach pending.
    for (auto [stop, teach, t, order] : {std::tuple{StopFlag::Running, 0, EEPROM, 4}, {StopFlag::Stopped, 1, RAM, 2}}) {
        sensor->requests.clear();
        Session().loopFlags.stop_flag = stop;
        Session().loopFlags.teach_flag = teach;
        PushGET(t);
        EXPECT_EQ(Orders(), std::vector<int>{order});
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Parameter-frame received! - Line Ok!");
        EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 800);
    }
}

TEST_P(ParamRequestTest, GetFromFileAndFailures)
{
    DeviceRecords &records = Session().records;
    Serve();
    records.pset.Power = 321;
    PushGET(DATFILE);
    EXPECT_TRUE(sensor->requests.empty());
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Parameter-frame received from file!");
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 321);

    // No reply: record and panel stay as they were.
    ReplyAlways(Bytes({}));
    records.pset.Power = 111;
    PushGET(RAM);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Timeout-RS-232...");
    EXPECT_EQ(records.pset.Power, 111);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 321);

    // The record arrives but the threshold read fails: the record is shown, the curve kept.
    Serve(false);
    std::fill(records.thdArrayEE, records.thdArrayEE + VIDEO_POINTS, 42);
    PushGET(RAM);
    EXPECT_EQ(records.pset.Power, 800);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 800);
    EXPECT_EQ(records.thdArrayEE[10], 42);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS),
              GetParam() == TestLink::Tcp ? "TCP-Server-error!" : "Timeout RS232-Line!");
}

// The window's Send checks the record the pages collected before anything goes
// out: a value the sensor may not hold is named in the status line and no write
// request is made; a loaded file with such a value is not taken in the first place.
TEST_P(ParamRequestTest, WindowSendRefusesARecordTheSensorMayNotHold)
{
    DeviceRecords &records = Session().records;
    LoopFlags &loopFlags = Session().loopFlags;
    Serve();
    InstallTransferCallbacks();
    ScriptedPopups popups;
    const PSET valid = records.pset;
    const auto press = [](int control) {
        CallCtrlCallback(pPA, control, EVENT_LEFT_CLICK);
        CallCtrlCallback(pPA, control, EVENT_COMMIT);
    };
    const auto status = [] { return GetCtrlValString(pPA, MAIN_STATUS); };

    const struct {
        const char *what;
        void (*put)(PSET &);   // what stands on the pages (or in a field no control shows)
        int target;
        const char *refusal;   // nullptr: sent
    } cases[] = {
        {"valid, RAM", [](PSET &) {}, RAM, nullptr},
        {"valid, EEPROM", [](PSET &) {}, EEPROM, nullptr},
        {"choice outside its list", [](PSET &p) { p.CCD_Operation_Mode = 65535; }, RAM,
         "Parameter-frame not sent! CCD-Operation-Mode: 65535 is not one of 0..1"},
        {"window begins after its end", [](PSET &p) { p.Eval_Begin = 1500; p.Eval_End = 100; }, EEPROM,
         "Parameter-frame not sent! Eval-Begin: 1500 is not within 1..100 (the evaluation window may not begin after "
         "its end, Eval-End 100)"},
        {"field no control shows", [](PSET &p) { p.Video_Thd_Auto = 5; }, RAM,
         "Parameter-frame not sent! Video-Thd-Auto: 5 is not within 10..950"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PSET p = valid;
        c.put(p);
        records.pset = p;
        ShowParameters(p, records.cal);
        records.target = c.target;
        sensor->requests.clear();
        press(MAIN_BTNSend);
        if (!c.refusal) {
            EXPECT_EQ(Orders(), std::vector<int>{c.target == EEPROM ? 3 : 1});
            EXPECT_EQ(status(), "Transmission successful - Line Ok!");
            continue;
        }
        EXPECT_TRUE(Orders().empty());
        EXPECT_EQ(status(), c.refusal);
        // Sending before closing the window is refused alike.
        EXPECT_FALSE(SendParametersNow());
        EXPECT_TRUE(Orders().empty());
        // Under a running loop nothing is left pending for the loop to send.
        loopFlags.stop_flag = StopFlag::Running;
        loopFlags.send_flag = 1;
        press(MAIN_BTNSend);
        EXPECT_EQ(loopFlags.send_flag, 0);
        loopFlags.stop_flag = StopFlag::Stopped;
    }

    // Get from a file with a value outside its list: refused, the pages keep the
    // valid record, and Send then sends that one.
    QTemporaryDir dir;
    const std::string path = dir.filePath("p.ini").toStdString();
    std::ofstream(path, std::ios::binary) << "[PARAMETER]\r\nPower = 700\r\nCCD-Operation-Mode = 65535\r\n";
    records.pset = valid;
    ShowParameters(valid, records.cal);
    records.target = DATFILE;
    popups.fileAnswers = {path};
    press(MAIN_BTNGet);
    EXPECT_EQ(status(), "Parameter not read from file! CCD-Operation-Mode: 65535 is not one of 0..1");
    EXPECT_EQ(std::memcmp(&records.pset, &valid, sizeof valid), 0);
    records.target = RAM;
    sensor->requests.clear();
    press(MAIN_BTNSend);
    ASSERT_EQ(Orders(), std::vector<int>{1});
    EXPECT_EQ(sensor->requests[0].payload, Encoded(valid));
}

INSTANTIATE_TEST_SUITE_P(Links, ParamRequestTest, ::testing::Values(TestLink::Tcp, TestLink::Serial), LinkName);

// The recorder against a scripted sensor: polled and triggered recording, the
// record file byte for byte, and what a failed write or a bad frame does.
#include "link/session.h"
#include "textfile.h"
#include "files/recordfile.h"
#include "measure/measure.h"
#include "modelstate.h"
#include "recorder/recorder.h"
#include "scriptedpopups.h"

#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace {

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> v;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find("\r\n", start)) != std::string::npos; start = nl + 2)
        v.push_back(text.substr(start, nl - start));
    return v;
}

std::vector<uint8_t> RawPayload(uint16_t value)
{
    RAW r;
    r.M_VALUE = value;
    r.E_LEFT = 10;
    r.E_RIGHT = static_cast<uint16_t>(10 + value);
    r.EDGES = 2;
    r.M_VAL_um = static_cast<uint32_t>(-5);   // written as a signed number
    std::vector<uint8_t> v(RAW_SIZE);
    EncodeRAW(r, v.data());
    return v;
}

class RecorderTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ResetModelGlobals();
        InstallRecorderCallbacks();
        ASSERT_TRUE(dir.isValid());
        rec_fname = dir.filePath("RECORD.DAT").toStdString();
        Session().records.cal.UM_OFFSET = 500;
        Session().records.cal.UMSLOPE_x16384 = 491520;   // 30 µm per pixel
        SetCtrlVal(pRec, REC_NUMsample, 5);
        SetCtrlVal(pRec, REC_NUMinctime, 0.2);
        SetCtrlVal(pRec, REC_DROPrs232mode, 0);
        Session().records.pset.RS232_Mode = 0;
        sampleTimes.clear();
        SetRecordSampleHook([](long) { sampleTimes.push_back(Timer()); });
        sensor->setHandler([this](const fake::Request &r) {
            ++polled;
            return fake::Reply{fake::Frame(r.order, 0, RawPayload(static_cast<uint16_t>(700 + polled))), 0, {}, 0, false};
        });
    }
    void TearDown() override
    {
        SetRecordSampleHook(nullptr);
        LinkTest::TearDown();
    }
    void Start() { CallCtrlCallback(pRec, REC_CBTNStartRecord, EVENT_COMMIT); }
    std::string RecorderStatus() const { return GetCtrlValString(pRec, REC_STATUS); }

    QTemporaryDir dir;
    ScriptedPopups popups;
    int polled = 0;
    static std::vector<double> sampleTimes;
};
std::vector<double> RecorderTest::sampleTimes;

TEST_P(RecorderTest, PolledRecordingWritesTheFileAndSpacesSamplesByTheInterval)
{
    const double start = Timer();
    Start();
    EXPECT_EQ(RecorderStatus(), "DATA-RECORDER COMPLETED!");
    EXPECT_EQ(GetCtrlAttributeInt(pRec, REC_STATUS, ATTR_TEXT_COLOR), MakeColor(0, 102, 255));
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Data-Recorder completed successfully!");
    EXPECT_EQ(Session().loopFlags.stop_flag, StopFlag::Stopped);
    EXPECT_EQ(GetCtrlValInt(pRec, REC_COUNT), 5);
    ASSERT_EQ(sampleTimes.size(), 5u);
    // Never before the interval has passed since the previous request: the
    // n-th request goes out n intervals after the start at the earliest, and
    // its sample is taken when the reply is in (a reply's own delay may vary,
    // so two samples may lie closer together than two requests).
    for (std::size_t i = 0; i < sampleTimes.size(); ++i)
        EXPECT_GE(sampleTimes[i] - start, 0.2 * static_cast<double>(i + 1)) << i;

    const std::string file = ReadFile(rec_fname);
    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0].substr(0, 6), "Date:\t");
    EXPECT_EQ(lines[0].size(), 16u);
    EXPECT_EQ(lines[1].substr(0, 6), "Time:\t");
    EXPECT_EQ(lines[2], "Time-Increment[s]:\t0.2");
    EXPECT_EQ(lines[3], "Number of Samples:\t5");
    EXPECT_EQ(lines[4], "Offset-Value [\xB5m]:\t500");
    EXPECT_EQ(lines[5], "Slope-Value [\xB5m/pixel]:\t30");
    EXPECT_EQ(lines[6], "TIME\t\tM-VALUE\tE-LEFT\tE-RIGHT\tEDGES\tM-VAL[um]");
    EXPECT_EQ(lines[7].substr(8), "\t701\t10\t711\t2\t-5");
    EXPECT_EQ(lines[11].substr(8), "\t705\t10\t715\t2\t-5");
    EXPECT_EQ(file.size(), file.find("-5\r\n", file.size() - 4) + 4);   // ends with a whole line

    // The page shows the figures of the file just written.
    EXPECT_NE(GetCtrlValString(pRec, REC_STATS).find("M-VALUE: count=5 mean=703.000"), std::string::npos);
}

TEST_P(RecorderTest, RunRecordingTakesItsValuesAndSaysHowItEnded)
{
    // The request's values, not the page's (5 samples every 0.2 s to rec_fname).
    RecordingRequest request;
    request.file = dir.filePath("values.dat").toStdString();
    request.samples = 3;
    request.interval = 0.1;
    const RecordingResult done = RunRecording(request);
    EXPECT_EQ(done.end, RecordingEnd::Completed);
    EXPECT_EQ(done.count, 3);
    EXPECT_EQ(done.status, "DATA-RECORDER COMPLETED!");
    const std::vector<std::string> lines = Lines(ReadFile(request.file));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2], "Time-Increment[s]:\t0.1");
    EXPECT_EQ(lines[3], "Number of Samples:\t3");

    popups.confirmAnswers = {0};
    const RecordingResult declined = RunRecording(request);
    EXPECT_EQ(declined.end, RecordingEnd::Declined);
    EXPECT_EQ(declined.count, 0);
    EXPECT_EQ(declined.status, "");

    popups.confirmAnswers = {1};
    ReplyAlways(Bytes({}));
    const RecordingResult failed = RunRecording(request);
    EXPECT_EQ(failed.end, RecordingEnd::Failed);
    EXPECT_EQ(failed.count, 0);
    EXPECT_EQ(failed.status, "DATA-REC. ERROR - TIMEOUT!");
}

TEST_P(RecorderTest, OverwriteDeclinedLeavesEverythingAndTimeoutFails)
{
    {
        std::ofstream(rec_fname) << "keep me";
    }
    popups.confirmAnswers = {0};
    Start();
    EXPECT_EQ(ReadFile(rec_fname), "keep me");
    EXPECT_TRUE(sensor->requests.empty());
    EXPECT_FALSE(Dimmed(pPA, MAIN_BTNRun));
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.shown[0].text, "File already exist - overwrite ?");

    // Confirmed, then the sensor stops answering: failed, the header stays.
    popups.confirmAnswers = {1};
    ReplyAlways(Bytes({}));
    Start();
    EXPECT_EQ(RecorderStatus(), "DATA-REC. ERROR - TIMEOUT!");
    EXPECT_EQ(GetCtrlAttributeInt(pRec, REC_STATUS, ATTR_TEXT_COLOR), VAL_RED);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Data-Recorder error - rs232 timeout!");
    EXPECT_EQ(Lines(ReadFile(rec_fname)).size(), 7u);
    EXPECT_EQ(Session().loopFlags.stop_flag, StopFlag::Stopped);
}

TEST_P(RecorderTest, ALineThatCannotBeWrittenEndsTheRecordingAndIsNotCounted)
{
    SetCtrlVal(pRec, REC_NUMsample, 10);
    // The file disappears after two samples: the third line has nowhere to go.
    SetRecordSampleHook([](long count) {
        if (count == 2)
            std::remove(rec_fname.c_str());
    });
    Start();
    EXPECT_EQ(GetCtrlValInt(pRec, REC_COUNT), 2);
    EXPECT_EQ(RecorderStatus().rfind("DATA-REC. ERROR - CANNOT WRITE " + rec_fname, 0), 0u) << RecorderStatus();
    EXPECT_EQ(GetCtrlAttributeInt(pRec, REC_STATUS, ATTR_TEXT_COLOR), VAL_RED);
    EXPECT_NE(GetCtrlValString(pPA, MAIN_STATUS).find(rec_fname), std::string::npos);
    EXPECT_EQ(Session().loopFlags.stop_flag, StopFlag::Stopped);

    // A file that cannot be made fails at the header already, before any request.
    rec_fname = dir.filePath("missing/RECORD.DAT").toStdString();
    sensor->requests.clear();
    Start();
    EXPECT_TRUE(sensor->requests.empty());
    EXPECT_EQ(RecorderStatus().rfind("DATA-REC. ERROR - CANNOT WRITE " + rec_fname, 0), 0u) << RecorderStatus();
}

TEST_P(RecorderTest, TriggeredFramesAreRecordedAndBadOnesDropped)
{
    Session().records.pset.RS232_Mode = 1;
    SetCtrlVal(pRec, REC_DROPrs232mode, 1);
    SetCtrlVal(pRec, REC_NUMsample, 2);
    std::vector<uint8_t> corrupt = fake::Frame(18, 0, RawPayload(900));
    corrupt[HEADER_SIZE + 3] ^= 0xFF;                 // payload check fails
    std::vector<uint8_t> badHeader = fake::Frame(18, 0, RawPayload(901));
    badHeader[7] ^= 0x01;                              // header check fails
    std::vector<uint8_t> huge = fake::Header(18, 0, 0xFFFF, 0);   // longer than the buffer
    // Sent one after another while the recorder listens.
    const std::vector<std::vector<uint8_t>> frames = {fake::Frame(18, 0, {}), corrupt, badHeader, huge,
                                                      fake::Frame(18, 0, RawPayload(801)),
                                                      fake::Frame(18, 0, RawPayload(802))};
    int at = 50;
    for (const auto &f : frames) {
        sensor->sendUnasked(fake::Reply{f, at, {}, 0, false});
        at += 150;
    }
    QTimer::singleShot(5000, [] { Session().loopFlags.stop_flag = StopFlag::Stopped; });   // a recorder that stopped listening ends here
    Start();
    EXPECT_EQ(RecorderStatus(), "DATA-RECORDER COMPLETED!");
    EXPECT_TRUE(sensor->requests.empty());   // nothing is asked in this mode
    const std::vector<std::string> lines = Lines(ReadFile(rec_fname));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[2], "Time-Increment[s]:\t0");
    EXPECT_EQ(lines[7].substr(8), "\t801\t10\t811\t2\t-5");
    EXPECT_EQ(lines[8].substr(8), "\t802\t10\t812\t2\t-5");
}

// Good frames queued behind a bad header (or behind stray bytes) in the same
// burst are recorded: the recorder searches the next sync byte instead of
// dropping what is queued.
TEST_P(RecorderTest, GoodFramesBehindABadHeaderAreKept)
{
    Session().records.pset.RS232_Mode = 1;
    SetCtrlVal(pRec, REC_DROPrs232mode, 1);
    SetCtrlVal(pRec, REC_NUMsample, 3);
    std::vector<uint8_t> badHeader = fake::Frame(18, 0, RawPayload(901));
    badHeader[7] ^= 0x01;                                  // header check fails
    std::vector<uint8_t> burst = {0x00, 0x55, 0x13};       // stray bytes, a false start among them
    for (const auto &part : {badHeader, fake::Frame(18, 0, RawPayload(801)), fake::Frame(18, 0, RawPayload(802)),
                             fake::Frame(5, 0, {}), fake::Frame(18, 0, RawPayload(803))})
        burst.insert(burst.end(), part.begin(), part.end());
    sensor->sendUnasked(fake::Reply{burst, 50, {}, 0, false});
    // A recorder that lost the frames ends here; the timer goes with the test,
    // so that it cannot stop the next test's recording.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { Session().loopFlags.stop_flag = StopFlag::Stopped; });
    guard.start(3000);
    Start();
    EXPECT_EQ(RecorderStatus(), "DATA-RECORDER COMPLETED!");
    const std::vector<std::string> lines = Lines(ReadFile(rec_fname));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[7].substr(8), "\t801\t10\t811\t2\t-5");
    EXPECT_EQ(lines[8].substr(8), "\t802\t10\t812\t2\t-5");
    EXPECT_EQ(lines[9].substr(8), "\t803\t10\t813\t2\t-5");
}

TEST_P(RecorderTest, StopButtonEndsTheRecording)
{
    SetCtrlVal(pRec, REC_NUMsample, 1000);
    SetRecordSampleHook([](long count) {
        if (count == 3)
            CallCtrlCallback(pRec, REC_PICBTNStopRecord, EVENT_COMMIT);
    });
    Start();
    EXPECT_EQ(RecorderStatus(), "DATA-RECORDER STOPPED!");
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Data-Recorder stopped!");
    EXPECT_EQ(Lines(ReadFile(rec_fname)).size(), 10u);
    EXPECT_FALSE(Dimmed(pRec, REC_CBTNStartRecord));
}

INSTANTIATE_TEST_SUITE_P(Links, RecorderTest, ::testing::Values(TestLink::Tcp, TestLink::Serial), LinkName);

TEST(RecordFile, StatsOfAKnownFileAndRefusalOfOthers)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.dat").toStdString();
    std::string text = RecordFileHeader("12-16-2026", "10:00:00", 0.5, 4, 0, 1.0);
    for (const char *line : {"10:00:01\t2\t1\t3\t2\t10\r\n", "10:00:02\t4\t1\t5\t2\t20\r\n",
                             "10:00:03\t4\t1\t5\t2\t-30\r\n", "10:00:04\t6\t1\t7\t2\t40\r\n"})
        text += line;
    std::ofstream(path, std::ios::binary) << text;
    std::vector<ColumnStats> stats;
    std::string error;
    ASSERT_TRUE(ReadRecordStats(path, stats, error)) << error;
    ASSERT_EQ(stats.size(), 5u);
    EXPECT_EQ(stats[0].count, 4);
    EXPECT_DOUBLE_EQ(stats[0].mean, 4.0);
    EXPECT_NEAR(stats[0].stddev, std::sqrt(8.0 / 3.0), 1e-12);
    EXPECT_EQ(stats[0].range, 4.0);
    EXPECT_DOUBLE_EQ(stats[4].mean, 10.0);
    EXPECT_EQ(stats[4].min, -30.0);
    EXPECT_EQ(FormatColumnStats(stats[1]), "E-LEFT: count=4 mean=1.000 stddev=0.000 min=1 max=1 range=0");

    struct Bad {
        std::string content;
        std::string where;
    };
    const Bad bad[] = {
        {"Date:\t12-16-2026\r\n", "line 2"},                              // header cut short
        {"Hello\r\n", "line 1"},                                           // not a record file
        {text + "10:00:05\t1\t2\r\n", "line 12"},                          // missing fields
        {text + "10:00:05\t1\tx\t3\t2\t0\r\n", "line 12"},                 // not a number
    };
    for (const Bad &b : bad) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << b.content;
        EXPECT_FALSE(ReadRecordStats(path, stats, error)) << b.where;
        EXPECT_NE(error.find(b.where), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(RecordFile, DurationDisplays)
{
    ResetControlStore();
    CalcRecTime(2 * 86400 + 3 * 3600 + 4 * 60 + 5);
    EXPECT_EQ(GetCtrlValInt(pRec, REC_DAYS), 2);
    EXPECT_EQ(GetCtrlValInt(pRec, REC_HOURS), 3);
    EXPECT_EQ(GetCtrlValInt(pRec, REC_MINUTES), 4);
    EXPECT_EQ(GetCtrlValInt(pRec, REC_SECONDS), 5);
}

} // namespace

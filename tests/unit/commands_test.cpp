// The command functions: what they send, what they store, their status texts
// and results on success and on failure, on both link types.
#include "link/session.h"
#include "modelstate.h"

#include "link/commands.h"
#include "model/paramrequests.h"
#include "model/settings.h"

#include <QTimer>

#include <chrono>
#include <cstring>
#include <functional>

namespace {
// The sensor answers each order with its own code and the given payload.
fake::Reply Answer(uint8_t order, std::vector<uint8_t> payload = {}, uint16_t param = 0)
{
    // The reply echoes the request's order, so the command takes it as its own answer; param goes
    // into the frame header, which FirmwareIdentification uses to carry a serial number.
    return fake::Reply{fake::Frame(order, param, payload), 0, {}, 0, false};
}
// Refuse answers with a header and no payload; the commands tested with it report a failed
// exchange and return their failResult.
fake::Reply Refuse() { return fake::Reply{fake::Header(0, 7, 0, 0xAA), 0, {}, 0, false}; }

// The expected failure texts depend on the link, and the fixture is parameterized by link type, so
// each test runs once on TCP and once on RS-232.
bool Tcp() { return Session().linkState.comtype == COMTYPE_TCP; }

// Every function that sends one request, with the result it gives on failure.
struct Command {
    const char *name;
    std::function<int()> call;
    int failResult;
};
// BLOCK holds 24 distinct bytes, so a payload sent out of order or cut short shows up in the
// comparison; it has the same content as calBytes in PatternTextsAndResults.
const uint8_t BLOCK[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
// PushGET and PushSEND give no result here, so their lambdas return -1 to match failResult; for
// those two commands only the texts and records are checked.
const Command COMMANDS[] = {
    {"teach", PushTEACH, -1},
    {"reset", PushRESET, -1},
    {"vthd ram", [] { return WriteVideoDataToRAM(410); }, -1},
    {"vthd ee", [] { return WriteVideoDataToEE(77); }, -1},
    {"calib xf", [] { return WriteCalibDataToXF(BLOCK, 24); }, -1},
    {"calib stop", [] { return ActivateCalibration(0); }, 0},
    {"calib start", [] { return ActivateCalibration(1); }, 0},
    {"calib save", [] { return ActivateCalibration(2); }, 0},
    {"xf read", [] { return ReadCalibDataFromXF(Session().records.datbuf, 24); }, -1},
    {"xf erase", [] { return ClearXFLASHpage(0x1000); }, -1},
    {"xf write", [] { return WriteXFLASH(0x1200, BLOCK, 24); }, -1},
    {"raw", GetRAW, -1},
    {"video", [] { return GetDATA(1); }, -1},
    {"firmware", GetVERSIONInfo, -1},
    {"hardware info", GetHARDWAREInfo, 0},
    {"parameter read", [] { PushGET(RAM); return -1; }, -1},
    {"parameter write", [] { PushSEND(EEPROM); return -1; }, -1},
    {"echo", CheckComLine, 0},
    {"handshake", InitDataExchange, 0},
};

// A linear search by name returns nullptr when no command has that name; callers assert on that
// before calling through the pointer.
const Command *FindCommand(const std::string &name)
{
    for (const Command &c : COMMANDS)
        if (name == c.name)
            return &c;
    return nullptr;
}
} // namespace

using CommandsTest = LinkTest;

TEST_P(CommandsTest, PatternTextsAndResults)
{
    const uint8_t calBytes[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // For each command the case gives the order, param and payload size of its single request, the
    // text and result after a full answer, one error text per link, and the result when the sensor
    // refuses.
    struct Case {
        const char *name;
        std::function<int()> call;
        uint8_t order;
        uint16_t param;
        std::size_t payload;
        const char *ok;
        int okResult;
        const char *errRs232;
        const char *errTcp;
        int failResult;
    } cases[] = {
        {"teach", PushTEACH, 6, 0, 0, "TEACH new setpoint value ... -> Ok!", 0,
         "Teach-Error:Timeout RS232-Line!", "Teach-Error:Timeout TCP-Server-error!", -1},
        {"reset", PushRESET, 11, 0, 0, "RESET analog/digital output ... -> Ok!", 0,
         "Reset-Error:Timeout RS232-Line!", "Reset-Error:Timeout TCP-Server-error!", -1},
        {"vthd ram", [] { return WriteVideoDataToRAM(410); }, 13, 410, 0, "SAVE video-threshold to RAM ... -> Ok!", 0,
         "VTHD-Write-Error:Timeout RS232-Line!", "VTHD-Write-Error:Timeout TCP-Server-error!", -1},
        {"vthd ee", [] { return WriteVideoDataToEE(77); }, 14, 77, 0, "SAVE video-threshold to EEPROM ... -> Ok!", 0,
         "VTHD-Write-Error:Timeout RS232-Line!", "VTHD-Write-Error:Timeout TCP-Server-error!", -1},
        {"calib xf", [&] { return WriteCalibDataToXF(calBytes, 24); }, 23, 0x1100, 24,
         "WRITE calibration-data to XFLASH ... -> Ok!", 1, "CALIB-Write-Error:Timeout RS232-Line!",
         "CALIB-Write-Error:Timeout TCP-Server-error!", -1},
        {"calib stop", [] { return ActivateCalibration(0); }, 12, 0, 0, "STOP calibration ... -> Ok!", 1,
         "Timeout RS232-Line!", "Timeout TCP-Server-error!", 0},
        {"calib start", [] { return ActivateCalibration(1); }, 12, 1, 0, "START calibration ... -> Ok!", 1,
         "Timeout RS232-Line!", "Timeout TCP-Server-error!", 0},
        {"calib save", [] { return ActivateCalibration(2); }, 12, 2, 8, "SAVE calibration ... -> Ok!", 1,
         "Timeout RS232-Line!", "Timeout TCP-Server-error!", 0},
        {"xf read", [] { return ReadCalibDataFromXF(Session().records.datbuf, 24); }, 24, 0x1100, 0,
         "Read XFLASH-ADDR: 0x1100 ... Bytes OK: 24", 1, "XFLASH-Write-Error:Timeout RS232-Line!",
         "XFLASH-Write-Error:Timeout TCP-Server-error!", -1},
        {"xf write", [&] { return WriteXFLASH(0x1200, calBytes, 24); }, 182, 0x1200, 24, "Write XFLASH OK Addr=0x1200", 1,
         "Write XFLASH Error Addr=0x1200", "Write XFLASH Error Addr=0x1200", -1},
    };
    for (const Case &c : cases) {
        // The list is cleared so the size check below counts only this case's request.
        sensor->requests.clear();
        // Order 24 is the XFLASH read, which fills 24 bytes, so it gets a 24-byte answer; every
        // other order gets an empty payload.
        sensor->setHandler([](const fake::Request &r) { return Answer(r.order, std::vector<uint8_t>(r.order == 24 ? 24 : 0)); });
        EXPECT_EQ(c.call(), c.okResult) << c.name;
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), c.ok) << c.name;
        // ASSERT rather than EXPECT, because the following lines index requests[0].
        ASSERT_EQ(sensor->requests.size(), 1u) << c.name;
        EXPECT_EQ(sensor->requests[0].order, c.order) << c.name;
        EXPECT_EQ(sensor->requests[0].param, c.param) << c.name;
        EXPECT_EQ(sensor->requests[0].payload.size(), c.payload) << c.name;

        // The same command runs again against a sensor that refuses, to check its failure result
        // and the link-specific status line.
        sensor->setHandler([](const fake::Request &) { return Refuse(); });
        EXPECT_EQ(c.call(), c.failResult) << c.name;
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), Tcp() ? c.errTcp : c.errRs232) << c.name;
    }
}

TEST_P(CommandsTest, TeachStoresTheSetPoint)
{
    // UMSLOPE_x16384 = 16384*8 makes the scale factor 8, so the millimetre field should show
    // Teach_Value*8/1000.
    Session().records.cal.UMSLOPE_x16384 = 16384 * 8;
    // The payload {0x34, 0x02} is read little-endian as 0x0234 = 564, and 564*8/1000 gives the
    // 4.512 mm checked below.
    sensor->setHandler([](const fake::Request &r) { return Answer(r.order, {0x34, 0x02}); });
    // The Teach button of a stopped panel: the sensor's set-point in the record
    // and in the teach input, its millimetres and the bar graph's cursor.
    ASSERT_EQ(Session().loopFlags.stop_flag, StopFlag::Stopped);
    // The handler is called the way the panel calls it on a commit, which requires a stopped loop
    // as asserted just above.
    CC_ButtonTeach(pPara1, PARA1_ButtonTeach, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(Session().records.pset.Teach_Value, 0x234);
    EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_NEDITTeach), 0x234);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPara1, PARA1_TEACH_MM), 0x234 * 8 / 1000.0);
    ASSERT_GE(CtrlRef(pPA, MAIN_BARGRAPH).cursors.size(), 1u);
    EXPECT_DOUBLE_EQ(CtrlRef(pPA, MAIN_BARGRAPH).cursors[0].x, 0x234);
    EXPECT_DOUBLE_EQ(CtrlRef(pPA, MAIN_BARGRAPH).cursors[0].y, 0.75);

    // A reply without payload gives 0.
    sensor->setHandler([](const fake::Request &r) { return Answer(r.order); });
    // An empty payload still counts as success and stores 0.
    EXPECT_EQ(PushTEACH(), 0);
    EXPECT_EQ(Session().records.pset.Teach_Value, 0);

    // A failed teach leaves the value alone.
    Session().records.pset.Teach_Value = 99;
    // A refused teach returns -1, and the value 99 set just before must survive it.
    sensor->setHandler([](const fake::Request &) { return Refuse(); });
    EXPECT_EQ(PushTEACH(), -1);
    EXPECT_EQ(Session().records.pset.Teach_Value, 99);
}

TEST_P(CommandsTest, CalibrationSavePayload)
{
    // Slope 16384 (factor 1) and offset -5 are sent as two little-endian 32-bit values: 16384
    // becomes 00 40 00 00, and -5 becomes FB FF FF FF in two's complement.
    Session().records.cal.UMSLOPE_x16384 = 16384;
    Session().records.cal.UM_OFFSET = -5;
    EXPECT_EQ(ActivateCalibration(2), 1);
    ASSERT_EQ(sensor->requests.size(), 1u);
    const std::vector<uint8_t> expected = {0x00, 0x40, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(sensor->requests[0].payload, expected);
}

TEST_P(CommandsTest, MeasurementAndVideoRequests)
{
    // The raw bytes 0xF0, 0xF1, ... are all distinct, so the round trip through EncodeRAW below
    // shows that every field landed in order.
    std::vector<uint8_t> rawBytes(36);
    for (std::size_t i = 0; i < rawBytes.size(); ++i)
        rawBytes[i] = static_cast<uint8_t>(0xF0 + i);
    std::vector<uint8_t> video(512);
    // Each pair (i, 1) is read little-endian as 256 + i, so index 5 must hold 261.
    for (std::size_t i = 0; i < 256; ++i) {
        video[2 * i] = static_cast<uint8_t>(i);
        video[2 * i + 1] = 1;
    }
    // Order 8 is the raw request; every other order gets the video block.
    sensor->setHandler([&](const fake::Request &r) { return Answer(r.order, r.order == 8 ? rawBytes : video); });
    EXPECT_EQ(GetRAW(), 1);
    EXPECT_EQ(Session().szStatus, "Transmission successful - Line Ok!");
    uint8_t back[36];
    EncodeRAW(Session().records.raw, back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 36), rawBytes);

    // The sentinel 4242 shows that GetDATA(1) fills only vtbuf, while GetDATA(0) further down
    // overwrites adbuf.
    Session().records.adbuf[5] = 4242;
    EXPECT_EQ(GetDATA(1), 1);
    EXPECT_EQ(Session().szStatus, "Transmission successful  - Line Ok!");
    EXPECT_EQ(Session().records.vtbuf[5], 256 + 5);
    EXPECT_EQ(Session().records.adbuf[5], 4242) << "parameter 1 leaves the profile alone";
    EXPECT_EQ(sensor->requests.back().order, 9);
    EXPECT_EQ(sensor->requests.back().param, 1);
    EXPECT_TRUE(sensor->requests.back().payload.empty());
    EXPECT_EQ(GetDATA(0), 1);
    EXPECT_EQ(Session().records.adbuf[5], 256 + 5);

    // Failures keep the records and stop a running loop.
    sensor->setHandler([](const fake::Request &) { return Refuse(); });
    // The loop is set running before each failure, so the Stopped checks prove that the failure
    // itself stopped it.
    Session().loopFlags.stop_flag = StopFlag::Running;
    EXPECT_EQ(GetRAW(), -1);
    EXPECT_EQ(Session().loopFlags.stop_flag, StopFlag::Stopped);
    EXPECT_EQ(Session().szStatus, Tcp() ? "TCP-Server-error!" : "Timeout RS232-Line!");
    // 0xF1F0 comes from the first two raw bytes 0xF0, 0xF1 of the earlier good read, which the
    // failed read must not overwrite.
    EXPECT_EQ(Session().records.raw.E_LEFT, 0xF1F0);
    Session().loopFlags.stop_flag = StopFlag::Running;
    EXPECT_EQ(GetDATA(1), -1);
    EXPECT_EQ(Session().loopFlags.stop_flag, StopFlag::Stopped);
    EXPECT_EQ(Session().records.vtbuf[5], 256 + 5);
}

TEST_P(CommandsTest, FirmwareIdentification)
{
    struct Case {
        std::string text;
        std::size_t payload;
        std::string firmware;
        std::string version;
    } cases[] = {
        {"AAA.BBB.CCC DDD EEE", 72, "AAA.BBB.CCC DDD EEE", "AAA.BBB   DDD"},
        {"K-ORB-MX.50.V405 REL-405 2026", 72, "K-ORB-MX.50.V405 REL-405 2026", "K-ORB-MX.50   REL-405"},
        {"NODOTS", 72, "NODOTS", "NODOTS.   "},
        {std::string(80, 'x'), 80, std::string(71, 'x'), std::string(71, 'x')},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> payload(c.payload, 0);
        // Bytes after the text stay zero, so shorter texts end inside the payload.
        std::memcpy(payload.data(), c.text.data(), std::min(c.text.size(), payload.size()));
        // Param 4609 in the reply header must end up as the hardware serial number.
        sensor->setHandler([payload](const fake::Request &r) { return Answer(r.order, payload, 4609); });
        // On success the result is the payload length, 72 or 80 here.
        EXPECT_EQ(GetVERSIONInfo(), static_cast<int>(c.payload)) << c.text;
        EXPECT_EQ(Session().szFirmwareVersion, c.firmware);
        EXPECT_EQ(Session().szVersion, c.version);
        EXPECT_EQ(Session().szStatus, Session().szVersion);
        EXPECT_EQ(Session().records.hwinfo.SER_NO, 4609);
    }
    // A failure keeps the texts.
    sensor->setHandler([](const fake::Request &) { return Refuse(); });
    // After a refused read the version text must be the one left by the last good case.
    const std::string before = Session().szVersion;
    EXPECT_EQ(GetVERSIONInfo(), -1);
    EXPECT_EQ(Session().szStatus, "Timeout - reading firmware info!");
    EXPECT_EQ(Session().szVersion, before);
    EXPECT_NE(GetCtrlValString(pConn, CONN_STATUS).find("Waiting for firmware info ...\n"), std::string::npos);
}

TEST_P(CommandsTest, FailureTextsByTimeOutAndByErrorReply)
{
    // The text each function leaves when the sensor does not answer and when it
    // refuses (an error reply that writes its own text first). `line` is the status
    // line (nullptr: not drawn by the function), `status` is szStatus.
    struct Case {
        const char *name;
        const char *lineRs232, *lineTcp;
        const char *statusRs232, *statusTcp;
    } cases[] = {
        {"teach", "Teach-Error:Timeout RS232-Line!", "Teach-Error:Timeout TCP-Server-error!", nullptr, nullptr},
        {"reset", "Reset-Error:Timeout RS232-Line!", "Reset-Error:Timeout TCP-Server-error!", nullptr, nullptr},
        {"vthd ram", "VTHD-Write-Error:Timeout RS232-Line!", "VTHD-Write-Error:Timeout TCP-Server-error!", nullptr, nullptr},
        {"vthd ee", "VTHD-Write-Error:Timeout RS232-Line!", "VTHD-Write-Error:Timeout TCP-Server-error!", nullptr, nullptr},
        {"calib xf", "CALIB-Write-Error:Timeout RS232-Line!", "CALIB-Write-Error:Timeout TCP-Server-error!", nullptr, nullptr},
        {"calib stop", "Timeout RS232-Line!", "Timeout TCP-Server-error!", nullptr, nullptr},
        {"calib start", "Timeout RS232-Line!", "Timeout TCP-Server-error!", nullptr, nullptr},
        {"calib save", "Timeout RS232-Line!", "Timeout TCP-Server-error!", nullptr, nullptr},
        {"xf read", "XFLASH-Write-Error:Timeout RS232-Line!", "XFLASH-Write-Error:Timeout TCP-Server-error!", nullptr, nullptr},
        // The erase only shows its error text: szStatus keeps the page text.
        {"xf erase", "Erase-Error:Timeout RS232-Line!", "Erase-Error:Timeout TCP-Server-error!", "Erase XFLASH-PAGE0",
         "Erase XFLASH-PAGE0"},
        {"xf write", "Write XFLASH Error Addr=0x1200", "Write XFLASH Error Addr=0x1200", nullptr, nullptr},
        {"raw", nullptr, nullptr, "Timeout RS232-Line!", "TCP-Server-error!"},
        {"video", nullptr, nullptr, "Timeout RS232-Line!", "TCP-Server-error!"},
        {"firmware", nullptr, nullptr, "Timeout - reading firmware info!", "Timeout - reading firmware info!"},
        {"hardware info", nullptr, nullptr, "Timeout-RS-232...", "Timeout-RS-232..."},
        {"parameter read", "Timeout-RS-232...", "Timeout-RS-232...", nullptr, nullptr},
        {"parameter write", "Transmission error [SEND]!", "Transmission error [SEND]!", nullptr, nullptr},
        {"echo", "read error - not sync byte 0x55!", "read error - not sync byte 0x55!",
         "read error - not sync byte 0x55!\n", "read error - not sync byte 0x55!\n"},
    };
    // Time-outs on a fast clock; the serial port's final read waits only briefly.
    SetComTime(Session().linkState.rs232port, 0.05);
    // fastClock reports 50 times the real elapsed seconds, so a time-out passes 50 times sooner
    // than in real time.
    const auto origin = std::chrono::steady_clock::now();
    const auto fastClock = [origin]() {
        return 50.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
    };
    for (const Case &c : cases) {
        const Command *cmd = FindCommand(c.name);
        ASSERT_NE(cmd, nullptr) << c.name;
        for (bool timeOut : {true, false}) {
            const std::string at = std::string(c.name) + (timeOut ? " by time-out" : " by error reply");
            // Empty bytes make the sensor silent, which forces the time-out path; the lone header
            // is the error reply.
            ReplyAlways(timeOut ? Bytes({}) : Bytes(fake::Header(0, 1, 0, 0xAA)));
            if (timeOut)
                SetTimerHook(fastClock);
            SetCtrlVal(pPA, MAIN_STATUS, "line before");
            Session().szStatus = "before";
            EXPECT_EQ(cmd->call(), cmd->failResult) << at;
            // The hook is removed after every call, so the next iteration and later tests use the
            // real clock again.
            SetTimerHook(nullptr);
            const char *line = Tcp() ? c.lineTcp : c.lineRs232;
            const char *status = Tcp() ? c.statusTcp : c.statusRs232;
            if (line) {
                EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), line) << at;
            }
            // When a case gives no status, szStatus must equal the line text, because the function
            // stores what it draws.
            EXPECT_EQ(Session().szStatus, status ? status : line) << at;
        }
    }
}

TEST_P(CommandsTest, ShortRepliesFailAndKeepTheRecord)
{
    // A reply shorter than the record it fills fails the read; the record stays.
    ResetModelGlobals();
    // Every record is filled with a known pattern (0xEE, the index ramps, fixed field values)
    // different from the 0x11 reply bytes, so any partial write shows up.
    std::memset(Session().records.datbuf, 0xEE, sizeof Session().records.datbuf);
    for (int i = 0; i < VIDEO_POINTS; ++i) {
        Session().records.adbuf[i] = static_cast<uint16_t>(i);
        Session().records.vtbuf[i] = static_cast<uint16_t>(2 * i);
    }
    Session().records.raw.E_LEFT = 77;
    Session().records.pset.Power = 321;
    Session().records.hwinfo.MODEL_CODE = 402059;
    // recordBytes joins every record into one byte vector through the Encode functions, so a
    // single comparison covers them all; buf must be large enough for the biggest of the three
    // encoded records.
    const auto recordBytes = []() {
        std::vector<uint8_t> v(Session().records.datbuf, Session().records.datbuf + sizeof Session().records.datbuf);
        const auto add = [&v](const void *p, std::size_t n) {
            v.insert(v.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
        };
        uint8_t buf[64];
        EncodeHWINFO(Session().records.hwinfo, buf);
        add(buf, HWINFO_SIZE);
        EncodeRAW(Session().records.raw, buf);
        add(buf, RAW_SIZE);
        EncodePSET(Session().records.pset, buf);
        add(buf, PSET_SIZE);
        add(Session().records.adbuf, sizeof Session().records.adbuf);
        add(Session().records.vtbuf, sizeof Session().records.vtbuf);
        return v;
    };
    struct Case {
        const char *name;
        uint8_t order;
        std::size_t shortLength;
        const char *status;   // szStatus afterwards (nullptr: the TCP or RS-232 time-out text of GetRAW)
    } cases[] = {
        {"xf read", 24, 15, nullptr},   // 16 bytes hold the slope: an older sensor's page
        {"xf read", 24, 3, nullptr},
        {"hardware info", 10, 3, "Timeout-RS-232..."},
        {"hardware info", 10, 31, "Timeout-RS-232..."},
        {"raw", 8, 35, nullptr},
        {"video", 9, 511, nullptr},
        {"parameter read", 2, 53, "Timeout-RS-232..."},
    };
    for (const Case &c : cases) {
        const Command *cmd = FindCommand(c.name);
        ASSERT_NE(cmd, nullptr) << c.name;
        // Raw at 35 bytes and video at 511 are one byte short of the full replies used in
        // MeasurementAndVideoRequests.
        const std::vector<uint8_t> payload(c.shortLength, 0x11);
        sensor->setHandler([&](const fake::Request &r) { return Answer(r.order, payload); });
        const auto before = recordBytes();
        Session().loopFlags.stop_flag = StopFlag::Running;
        const std::string at = std::string(c.name) + " " + std::to_string(c.shortLength) + " bytes";
        EXPECT_EQ(cmd->call(), cmd->failResult) << at;
        EXPECT_EQ(recordBytes(), before) << at << ": a record changed";
        EXPECT_EQ(sensor->requests.back().order, c.order) << at;
        // Cases without a status text expect the link's time-out text, except the XFLASH read
        // (order 24), whose text carries the XFLASH-Write-Error: prefix.
        std::string expected = Tcp() ? "TCP-Server-error!" : "Timeout RS232-Line!";
        if (c.status)
            expected = c.status;
        else if (c.order == 24)
            expected = LinkTimeoutText("XFLASH-Write-Error:");
        EXPECT_EQ(Session().szStatus, expected) << at;
    }
}

TEST_P(CommandsTest, RequestsInsideAnotherExchangesWaitAreRefused)
{
    // Every command is tried inside the wait of a teach: each is refused before it
    // touches anything, shows the BUSY text, and the teach goes on as if nothing happened.
    ResetModelGlobals();
    // Each reply carries 0x07D0 = 2000, the Teach_Value checked at the end; the 50 ms timer below
    // is meant to fire while PushTEACH is still waiting for this reply.
    sensor->setHandler([](const fake::Request &r) {
        return fake::Reply{fake::Frame(r.order, 0, {0xD0, 0x07}), 400, {}, 0, false};
    });
    Session().loopFlags.stop_flag = StopFlag::Running;
    int tried = 0;
    QTimer::singleShot(50, [&]() {
        // Snapshots of the header, the first 16 bytes of the write buffer and szStatus prove that
        // a refused command touched none of them.
        const HEAD headBefore = Session().linkState.head;
        const std::vector<uint8_t> txBefore(Session().linkState.szWriteBuf, Session().linkState.szWriteBuf + 16);
        const std::string statusBefore = Session().szStatus;
        for (const Command &c : COMMANDS) {
            SetCtrlVal(pPA, MAIN_STATUS, "line before");
            EXPECT_EQ(c.call(), c.failResult) << c.name;
            EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), EXCHANGE_BUSY_TEXT) << c.name;
            EXPECT_EQ(Session().szStatus, statusBefore) << c.name;
            EXPECT_EQ(std::memcmp(&Session().linkState.head, &headBefore, sizeof Session().linkState.head), 0) << c.name;
            EXPECT_EQ(std::vector<uint8_t>(Session().linkState.szWriteBuf, Session().linkState.szWriteBuf + 16), txBefore) << c.name;
            EXPECT_EQ(Session().loopFlags.stop_flag, StopFlag::Running) << c.name;
            ++tried;
        }
    });
    EXPECT_EQ(PushTEACH(), 0);
    // Only if the timer fired inside the teach's wait did it run every entry of COMMANDS before
    // PushTEACH returned.
    EXPECT_EQ(tried, static_cast<int>(sizeof COMMANDS / sizeof COMMANDS[0]));
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "TEACH new setpoint value ... -> Ok!");
    EXPECT_EQ(Session().records.pset.Teach_Value, 2000);
    // Only the teach's own request reached the sensor.
    ASSERT_EQ(sensor->requests.size(), 1u);
    EXPECT_EQ(sensor->requests[0].order, 6);
}

TEST_P(CommandsTest, CalibrationModeOutsideTheTableSendsNothing)
{
    for (int mode : {-1, 3, 255}) {
        Session().szStatus = "kept";
        EXPECT_EQ(ActivateCalibration(mode), 0) << mode;
        EXPECT_EQ(Session().szStatus, "kept") << mode;
    }
    // Pending events are processed so that any queued send would reach the fake sensor before the
    // empty check.
    ProcessSystemEvents();
    EXPECT_TRUE(sensor->requests.empty());
}

TEST_P(CommandsTest, XflashAddresses)
{
    // Pages start every 0x100 from 0x1000 to 0x1F00, so 0x1180 (not on a page start), 0x0F00 and
    // 0x2000 are refused without a request being sent.
    EXPECT_EQ(ClearXFLASHpage(0x1180), -1);
    EXPECT_EQ(Session().szStatus, "Erase error: no valid XFLASH-Address");
    EXPECT_EQ(ClearXFLASHpage(0x0F00), -1);
    EXPECT_EQ(ClearXFLASHpage(0x2000), -1);
    EXPECT_TRUE(sensor->requests.empty());

    EXPECT_EQ(ClearXFLASHpage(0x1F00), 0);
    // The page number is (0x1F00 - 0x1000) / 0x100 = 15.
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Erase XFLASH-PAGE15 -> Ok!");
    EXPECT_EQ(sensor->requests.back().order, 180);
    EXPECT_EQ(sensor->requests.back().param, 0x1F00);

    std::vector<uint8_t> block(600, 0x5A);
    // Start addresses outside 0x1000..0x1FFF return -2 and send nothing, which the request count
    // of 1 (from the erase) confirms.
    EXPECT_EQ(WriteXFLASH(0x0FFF, block.data(), 600), -2);
    EXPECT_EQ(WriteXFLASH(0x2000, block.data(), 600), -2);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "XFLASH write-error -2:address out of range!");
    EXPECT_EQ(sensor->requests.size(), 1u);
    EXPECT_EQ(WriteXFLASH(0x1FFF, block.data(), 600), 1);
    // A 600-byte block from 0x1FFF is accepted but sends only 512 bytes; the address is shown in
    // lowercase hex.
    EXPECT_EQ(sensor->requests.back().payload.size(), 512u);
    EXPECT_EQ(Session().szStatus, "Write XFLASH OK Addr=0x1fff");

    sensor->setHandler([](const fake::Request &) { return Refuse(); });
    EXPECT_EQ(ClearXFLASHpage(0x1000), -1);
    // A refused erase leaves the page text in szStatus and shows the error only on the status
    // line.
    EXPECT_EQ(Session().szStatus, "Erase XFLASH-PAGE0");
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS),
              Tcp() ? "Erase-Error:Timeout TCP-Server-error!" : "Erase-Error:Timeout RS232-Line!");
}

// Every test in the suite runs once per link type, named by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, CommandsTest, ::testing::Values(TestLink::Tcp, TestLink::Serial), LinkName);

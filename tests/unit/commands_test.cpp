// The command functions: what they send, what they store, their status texts
// and results on success and on failure, on both link types.
#include "linkfixture.h"

#include "link/commands.h"

#include <cstring>
#include <functional>

namespace {
// The sensor answers each order with its own code and the given payload.
fake::Reply Answer(uint8_t order, std::vector<uint8_t> payload = {}, uint16_t param = 0)
{
    return fake::Reply{fake::Frame(order, param, payload), 0, {}, 0, false};
}
fake::Reply Refuse() { return fake::Reply{fake::Header(0, 7, 0, 0xAA), 0, {}, 0, false}; }

bool Tcp() { return comtype == COMTYPE_TCP; }
} // namespace

using CommandsTest = LinkTest;

TEST_P(CommandsTest, PatternTextsAndResults)
{
    const uint8_t calBytes[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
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
        {"xf read", [] { return ReadCalibDataFromXF(datbuf, 24); }, 24, 0x1100, 0,
         "Read XFLASH-ADDR: 0x1100 ... Bytes OK: 24", 1, "XFLASH-Write-Error:Timeout RS232-Line!",
         "XFLASH-Write-Error:Timeout TCP-Server-error!", -1},
        {"xf write", [&] { return WriteXFLASH(0x1200, calBytes, 24); }, 182, 0x1200, 24, "Write XFLASH OK Addr=0x1200", 1,
         "Write XFLASH Error Addr=0x1200", "Write XFLASH Error Addr=0x1200", -1},
    };
    for (const Case &c : cases) {
        sensor->requests.clear();
        sensor->setHandler([](const fake::Request &r) { return Answer(r.order); });
        EXPECT_EQ(c.call(), c.okResult) << c.name;
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), c.ok) << c.name;
        ASSERT_EQ(sensor->requests.size(), 1u) << c.name;
        EXPECT_EQ(sensor->requests[0].order, c.order) << c.name;
        EXPECT_EQ(sensor->requests[0].param, c.param) << c.name;
        EXPECT_EQ(sensor->requests[0].payload.size(), c.payload) << c.name;

        sensor->setHandler([](const fake::Request &) { return Refuse(); });
        EXPECT_EQ(c.call(), c.failResult) << c.name;
        EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), Tcp() ? c.errTcp : c.errRs232) << c.name;
    }
}

TEST_P(CommandsTest, TeachStoresTheSetPoint)
{
    cal.UMSLOPE_x16384 = 16384 * 8;
    sensor->setHandler([](const fake::Request &r) { return Answer(r.order, {0x34, 0x02}); });
    EXPECT_EQ(PushTEACH(), 0);
    EXPECT_EQ(pset.Teach_Value, 0x234);
    EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_NEDITTeach), 0x234);
    EXPECT_DOUBLE_EQ(GetCtrlValDouble(pPara1, PARA1_TEACH_MM), 0x234 * 8 / 1000.0);
    ASSERT_GE(CtrlRef(pPA, MAIN_BARGRAPH).cursors.size(), 1u);
    EXPECT_DOUBLE_EQ(CtrlRef(pPA, MAIN_BARGRAPH).cursors[0].x, 0x234);
    EXPECT_DOUBLE_EQ(CtrlRef(pPA, MAIN_BARGRAPH).cursors[0].y, 0.75);

    // A reply without payload gives 0.
    sensor->setHandler([](const fake::Request &r) { return Answer(r.order); });
    EXPECT_EQ(PushTEACH(), 0);
    EXPECT_EQ(pset.Teach_Value, 0);
    EXPECT_EQ(GetCtrlValInt(pPara1, PARA1_NEDITTeach), 0);

    // A failed teach leaves the value alone.
    pset.Teach_Value = 99;
    sensor->setHandler([](const fake::Request &) { return Refuse(); });
    EXPECT_EQ(PushTEACH(), -1);
    EXPECT_EQ(pset.Teach_Value, 99);
}

TEST_P(CommandsTest, CalibrationSavePayload)
{
    cal.UMSLOPE_x16384 = 16384;
    cal.UM_OFFSET = -5;
    EXPECT_EQ(ActivateCalibration(2), 1);
    ASSERT_EQ(sensor->requests.size(), 1u);
    const std::vector<uint8_t> expected = {0x00, 0x40, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(sensor->requests[0].payload, expected);
}

TEST_P(CommandsTest, MeasurementAndVideoRequests)
{
    std::vector<uint8_t> rawBytes(36);
    for (std::size_t i = 0; i < rawBytes.size(); ++i)
        rawBytes[i] = static_cast<uint8_t>(0xF0 + i);
    std::vector<uint8_t> video(512);
    for (std::size_t i = 0; i < 256; ++i) {
        video[2 * i] = static_cast<uint8_t>(i);
        video[2 * i + 1] = 1;
    }
    sensor->setHandler([&](const fake::Request &r) { return Answer(r.order, r.order == 8 ? rawBytes : video); });
    EXPECT_EQ(GetRAW(), 1);
    EXPECT_EQ(szStatus, "Transmission successful - Line Ok!");
    uint8_t back[36];
    EncodeRAW(raw, back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 36), rawBytes);

    adbuf[5] = 4242;
    EXPECT_EQ(GetDATA(1), 1);
    EXPECT_EQ(szStatus, "Transmission successful  - Line Ok!");
    EXPECT_EQ(vtbuf[5], 256 + 5);
    EXPECT_EQ(adbuf[5], 4242) << "parameter 1 leaves the profile alone";
    EXPECT_EQ(sensor->requests.back().order, 9);
    EXPECT_EQ(sensor->requests.back().param, 1);
    EXPECT_TRUE(sensor->requests.back().payload.empty());
    EXPECT_EQ(GetDATA(0), 1);
    EXPECT_EQ(adbuf[5], 256 + 5);

    // Failures keep the records and stop a running loop.
    sensor->setHandler([](const fake::Request &) { return Refuse(); });
    stop_flag = 0;
    EXPECT_EQ(GetRAW(), -1);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(szStatus, Tcp() ? "TCP-Server-error!" : "Timeout RS232-Line!");
    EXPECT_EQ(raw.E_LEFT, 0xF1F0);
    stop_flag = 0;
    EXPECT_EQ(GetDATA(1), -1);
    EXPECT_EQ(stop_flag, 1);
    EXPECT_EQ(vtbuf[5], 256 + 5);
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
        std::memcpy(payload.data(), c.text.data(), std::min(c.text.size(), payload.size()));
        sensor->setHandler([payload](const fake::Request &r) { return Answer(r.order, payload, 4609); });
        EXPECT_EQ(GetVERSIONInfo(), static_cast<int>(c.payload)) << c.text;
        EXPECT_EQ(szFirmwareVersion, c.firmware);
        EXPECT_EQ(szVersion, c.version);
        EXPECT_EQ(szStatus, szVersion);
        EXPECT_EQ(hwinfo.SER_NO, 4609);
        EXPECT_EQ(CtrlRef(pPA, MAIN_STATUS).tooltip, c.firmware);
    }
    // A failure keeps the texts.
    sensor->setHandler([](const fake::Request &) { return Refuse(); });
    const std::string before = szVersion;
    EXPECT_EQ(GetVERSIONInfo(), -1);
    EXPECT_EQ(szStatus, "Timeout - reading firmware info!");
    EXPECT_EQ(szVersion, before);
    EXPECT_NE(GetCtrlValString(pConn, CONN_STATUS).find("Waiting for firmware info ...\n"), std::string::npos);
}

TEST_P(CommandsTest, ShortCalibrationReplyReadsAsZeros)
{
    std::vector<uint8_t> sixteen(16, 0x11);
    sensor->setHandler([&](const fake::Request &r) { return Answer(r.order, sixteen); });
    std::memset(datbuf, 0xEE, sizeof datbuf);
    EXPECT_EQ(ReadCalibDataFromXF(datbuf, 24), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(datbuf[i], 0x11);
    for (int i = 16; i < 24; ++i)
        EXPECT_EQ(datbuf[i], 0) << i;
    EXPECT_EQ(datbuf[24], 0xEE) << "nothing past the asked length";
}

TEST_P(CommandsTest, XflashAddresses)
{
    EXPECT_EQ(ClearXFLASHpage(0x1180), -1);
    EXPECT_EQ(szStatus, "Erase error: no valid XFLASH-Address");
    EXPECT_EQ(ClearXFLASHpage(0x0F00), -1);
    EXPECT_EQ(ClearXFLASHpage(0x2000), -1);
    EXPECT_TRUE(sensor->requests.empty());

    EXPECT_EQ(ClearXFLASHpage(0x1F00), 0);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "Erase XFLASH-PAGE15 -> Ok!");
    EXPECT_EQ(sensor->requests.back().order, 180);
    EXPECT_EQ(sensor->requests.back().param, 0x1F00);

    std::vector<uint8_t> block(600, 0x5A);
    EXPECT_EQ(WriteXFLASH(0x0FFF, block.data(), 600), -2);
    EXPECT_EQ(WriteXFLASH(0x2000, block.data(), 600), -2);
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS), "XFLASH write-error -2:address out of range!");
    EXPECT_EQ(sensor->requests.size(), 1u);
    EXPECT_EQ(WriteXFLASH(0x1FFF, block.data(), 600), 1);
    EXPECT_EQ(sensor->requests.back().payload.size(), 512u);
    EXPECT_EQ(szStatus, "Write XFLASH OK Addr=0x1fff");

    sensor->setHandler([](const fake::Request &) { return Refuse(); });
    EXPECT_EQ(ClearXFLASHpage(0x1000), -1);
    EXPECT_EQ(szStatus, "Erase XFLASH-PAGE0");
    EXPECT_EQ(GetCtrlValString(pPA, MAIN_STATUS),
              Tcp() ? "Erase-Error:Timeout TCP-Server-error!" : "Erase-Error:Timeout RS232-Line!");
}

INSTANTIATE_TEST_SUITE_P(Links, CommandsTest, ::testing::Values(LinkKind::Tcp, LinkKind::Serial), LinkName);

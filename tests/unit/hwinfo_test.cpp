// The hardware-info file: the block as text, the file's sections, and the
// button against a scripted sensor.
#include "link/session.h"
#include "textfile.h"
#include "app/hwinfo.h"
#include "files/atomicfile.h"
#include "files/hwinfofile.h"
#include "modelstate.h"
#include "scriptedpopups.h"

#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

TEST(HardwareInfoFile, BlockTextAndSections)
{
    uint8_t block[512] = {};
    EXPECT_EQ(HardwareBlockText(block), std::string(1024, '0'));
    block[0] = 0x34;
    block[1] = 0x12;
    block[510] = 0xCD;
    block[511] = 0xAB;
    const std::string text = HardwareBlockText(block);
    EXPECT_EQ(text.substr(0, 8), "12340000");
    EXPECT_EQ(text.substr(1020), "abcd");

    QTemporaryDir dir;
    const std::string path = dir.filePath("hw.ini").toStdString();
    ResetModelState();
    ASSERT_TRUE(WriteHardwareInfoFile(path, "K-ORB-MX-Zelph Build: V4.0.5  28/Nov/2016", "FW \"405\"\t", block, Session().records.pset, Session().records.cal));
    const std::string file = ReadFile(path);
    EXPECT_EQ(file.rfind("[GENERAL INFO]\r\nFILE TYPE: = \"Hardware Initial File\"\r\n"
                         "ZELPH VERSION: = \"K-ORB-MX-Zelph Build: V4.0.5  28/Nov/2016\"\r\n"
                         "FIRMWARE VERSION: = \"FW \\\"405\\\"\\t\"\r\n\r\n[HARDWARE INFO]\r\n"
                         "DATA Line0001 = \"12340000",
                         0),
              0u)
        << file;
    // Twelve pieces of 80 characters and one of 64, then the parameter sections.
    const std::size_t last = file.find("DATA Line0013 = \"");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(file.find("\"\r\n", last + 17), last + 17 + 64);
    EXPECT_EQ(file.find("DATA Line0014"), std::string::npos);
    EXPECT_NE(file.find("\r\n\r\n[PARAMETER]\r\nPower = 500\r\n"), std::string::npos);
    EXPECT_NE(file.find("[CALIBDATA]\r\n"), std::string::npos);
}

class HardwareInfoButtonTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        ResetModelGlobals();
        std::vector<uint8_t> block(512, 0x11);
        sensor->setHandler([block](const fake::Request &r) {
            return fake::Reply{fake::Frame(r.order, r.param, r.order == 194 ? block : std::vector<uint8_t>{}), 0, {}, 0, false};
        });
    }
    void TearDown() override
    {
        SetAtomicWriteFaultForTest(false);
        LinkTest::TearDown();
    }
    std::string Status() const { return GetCtrlValString(pPA, MAIN_STATUS); }
    QTemporaryDir dir;
    ScriptedPopups popups;
};

TEST_P(HardwareInfoButtonTest, RequestDialogAndOutcome)
{
    // Cancelled: the request was made all the same, and nothing is reported as done.
    GenerateHardwareInfoFile();
    ASSERT_EQ(sensor->requests.size(), 1u);
    EXPECT_EQ(sensor->requests[0].order, 194);
    EXPECT_EQ(Status(), HWINFO_CANCELLED_TEXT);

    const std::string path = dir.filePath("hw.ini").toStdString();
    std::ofstream(path) << "old";
    popups.fileAnswers = {path};   // an existing file is replaced without a question
    GenerateHardwareInfoFile();
    EXPECT_NE(ReadFile(path).find("DATA Line0001 = \"1111"), std::string::npos);
    EXPECT_EQ(popups.shown.back().kind, "file");

    // A file that cannot be written is reported instead of the success text.
    SetAtomicWriteFaultForTest(true);
    popups.fileAnswers = {path};
    GenerateHardwareInfoFile();
    EXPECT_EQ(Status(), "Writing the hardware-info file failed: " + path);
    EXPECT_EQ(GenerateHardwareInfoFileTo(path), 0);

    // No answer: no dialog, no file.
    SetAtomicWriteFaultForTest(false);
    ReplyAlways(Bytes({}));
    const std::size_t dialogs = popups.shown.size();
    GenerateHardwareInfoFile();
    EXPECT_EQ(Status(), "Transmission error [GENERATE HW-INFO-FILE]!");
    EXPECT_EQ(popups.shown.size(), dialogs);
    // Beside the button, what happened.
    const std::string log = GetCtrlValString(pConn, CONN_STATUS);
    EXPECT_NE(log.find(std::string(HWINFO_NOT_READ_TEXT) + "no reply within"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Links, HardwareInfoButtonTest, ::testing::Values(TestLink::Tcp, TestLink::Serial), LinkName);

} // namespace

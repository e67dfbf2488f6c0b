// The parameter file and the Send and Get buttons with the file target.
#include "link/session.h"
#include "textfile.h"
#include "files/atomicfile.h"
#include "files/paramfile.h"
#include "model/transfer.h"
#include "modelstate.h"
#include "scriptedpopups.h"

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Writes in binary mode so "\r\n" and lone "\r" line ends reach the file byte for byte; the
// temporary stream is closed, and so flushed, before the statement ends.
void WriteFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The exact text the start-up records must produce: CR LF line ends, PARAMETER before CALIBDATA,
// each section closed by an empty line, and most CALIBDATA tags ending in a colon before " = ".
const char *const START_UP_FILE =
    "[PARAMETER]\r\nPower = 500\r\nPower-Mode = 1\r\nPolarity = 1\r\nEval-Mode = 1\r\nEval-Begin = 1\r\n"
    "Eval-End = 1024\r\nTeach-Value = 512\r\nUpper-Tolerance = 100\r\nLower-Tolerance = 100\r\nAverage = 1\r\n"
    "Ext.IN0-Trigg-Mode = 0\r\nAnalog-Out-Mode = 0\r\nCCD-Operation-Mode = 0\r\nHardware-Mode = 1\r\n"
    "Video-Thd-Mode = 0\r\nVideo-Thd-Fix = 40\r\nVideo-Thd-Auto = 70\r\nRS-232-Mode = 0\r\nRS-232-Baudrate = 4\r\n"
    "Filter-Type = 0\r\nAnalog-Zoom-Mode = 0\r\nInt.Trigger-Mode = 0\r\nTrigger-Pixel = 0\r\nDigital-Out-Mode = 0\r\n"
    "Ext.IN1-Trigg-Mode = 0\r\nPara25 = 0\r\nPara26 = 0\r\n\r\n"
    "[CALIBDATA]\r\nHW-TYPE: = 0\r\nSER-NO: = 0\r\nXF-DIVISOR: = 0\r\nXF-SIZE: = 0\r\nUM-OFFSET: = 0\r\n"
    "UMSLOPE_x16384 = 16384\r\nUM-RANGE: = 0\r\n\r\n";

class ParamFileTest : public ::testing::Test {
protected:
    // Each test starts from reset model state with the RAM target and no stored parameter path; a
    // test that needs the file target switches to it through its button's callback, as the pages
    // would.
    void SetUp() override
    {
        ResetModelState();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("para.ini").toStdString();
        Session().records.target = RAM;
        para_pathname.clear();
        InstallTransferCallbacks();
    }
    // Switched off here too, so a test that stops early leaves no write fault on for the next one.
    void TearDown() override { SetAtomicWriteFaultForTest(false); }
    std::string Status() const { return GetCtrlValString(pPA, MAIN_STATUS); }
    // Delivers a click and then a commit, the events a real press gives, so the handler runs
    // whichever of the two it acts on.
    void Press(int control)
    {
        CallCtrlCallback(pPA, control, EVENT_LEFT_CLICK);
        CallCtrlCallback(pPA, control, EVENT_COMMIT);
    }

    QTemporaryDir dir;
    std::string path;
    // Answers file and confirm popups from the lists a test fills, and records each popup shown.
    ScriptedPopups popups;
};

TEST_F(ParamFileTest, StartUpRecordsGiveTheKnownFileAndReadBackWhole)
{
    // The comparison is byte for byte, so line ends, blanks and field order all count.
    ASSERT_TRUE(WriteParaToIniFile(Session().records.pset, Session().records.cal, path));
    EXPECT_EQ(ReadFile(path), START_UP_FILE);

    // Every field back, the reserved words of both records included.
    for (std::size_t i = 0; i < PSET_FIELD_COUNT; ++i)
        Session().records.pset.*PSET_FIELDS[i].member = static_cast<uint16_t>(1000 + 37 * i);
    // Negative values and values beyond 16 bits, such as 491520, must come back exactly.
    Session().records.cal = CAL{};
    Session().records.cal.HW_TYPE = -801961;
    Session().records.cal.SER_NO = 65535;
    Session().records.cal.XF_DIVISOR = 3;
    Session().records.cal.XF_SIZE = 2048;
    Session().records.cal.UM_OFFSET = -250;
    Session().records.cal.UMSLOPE_x16384 = 491520;
    Session().records.cal.UM_RANGE = 48768;
    const PSET written = Session().records.pset;
    const CAL writtenCal = Session().records.cal;
    ASSERT_TRUE(WriteParaToIniFile(Session().records.pset, Session().records.cal, path));
    PSET p;
    CAL c;
    // A mark in a CAL word the file has no tag for.
    c.reserved10[0] = 0x5A;
    ASSERT_TRUE(ReadParaFromIniFile(p, c, path));
    // memcmp covers the whole PSET, reserved words and any padding included.
    EXPECT_EQ(std::memcmp(&p, &written, sizeof p), 0);
    EXPECT_EQ(c.HW_TYPE, writtenCal.HW_TYPE);
    EXPECT_EQ(c.SER_NO, writtenCal.SER_NO);
    EXPECT_EQ(c.XF_DIVISOR, 3);
    EXPECT_EQ(c.XF_SIZE, 2048);
    EXPECT_EQ(c.UM_OFFSET, -250);
    EXPECT_EQ(c.UMSLOPE_x16384, 491520);
    EXPECT_EQ(c.UM_RANGE, 48768);
    EXPECT_EQ(c.reserved10[0], 0x5A);   // not stored, not touched
}

TEST_F(ParamFileTest, WritesTheRecordsItIsGiven)
{
    DeviceRecords &records = Session().records;
    PSET p = records.pset;
    CAL c = records.cal;
    p.Power = 777;
    c.UM_OFFSET = -42;
    // The session's own record, which writing a different record must leave as it was.
    const PSET session = records.pset;
    ASSERT_TRUE(WriteParaToIniFile(p, c, path));
    PSET back{};
    CAL backCal{};
    ASSERT_TRUE(ReadParaFromIniFile(back, backCal, path));
    EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0);
    EXPECT_EQ(backCal.UM_OFFSET, -42);
    EXPECT_EQ(std::memcmp(&session, &records.pset, sizeof session), 0);
}

TEST_F(ParamFileTest, ReadingRules)
{
    PSET p;
    CAL c;
    // A mark showing that a file without CALIBDATA leaves the calibration record alone.
    c.UM_OFFSET = 77;
    // Lower-case tags without blanks, a value that is no number, no CALIBDATA.
    WriteFile(path, "[parameter]\r\npower = 1500\r\nTeach-Value=abc\r\nPara26=65535\r\n");
    ASSERT_TRUE(ReadParaFromIniFile(p, c, path));
    EXPECT_EQ(p.Power, 1500);
    // The field that is no number keeps its start-up value while the read still succeeds and takes
    // the other fields.
    EXPECT_EQ(p.Teach_Value, 512);
    EXPECT_EQ(p.Para26, 65535);
    EXPECT_EQ(c.UM_OFFSET, 77);

    // LF-only line ends and a lower-case tag with no blanks around "="; since this file has no
    // PARAMETER section, Power keeps the 1500 read before.
    WriteFile(path, "[CALIBDATA]\nxf-size:=1024\nUM-OFFSET: = -250\n");
    ASSERT_TRUE(ReadParaFromIniFile(p, c, path));
    EXPECT_EQ(c.XF_SIZE, 1024);
    EXPECT_EQ(c.UM_OFFSET, -250);
    EXPECT_EQ(p.Power, 1500);

    // Neither section, no file at all, a value beyond 16 bits (never cut to its
    // low bits) or a tag given twice: nothing changes.
    const PSET before = p;
    const CAL beforeCal = c;
    // In the second text Average = 4 is valid, yet nothing is taken: one bad value refuses the
    // whole file.
    for (const char *text : {"[Something]\r\nPower = 1\r\n", "[PARAMETER]\r\nPower = 70000\r\nAverage = 4\r\n",
                             "[PARAMETER]\r\nPara25 = -1\r\n", "[PARAMETER]\r\nPower = 800\r\npower=900\r\n"}) {
        WriteFile(path, text);
        EXPECT_FALSE(ReadParaFromIniFile(p, c, path)) << text;
    }
    EXPECT_FALSE(ReadParaFromIniFile(p, c, dir.filePath("missing.ini").toStdString()));
    // None of the failed reads, the missing file included, changed either record.
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    EXPECT_EQ(c.UM_OFFSET, beforeCal.UM_OFFSET);

    // The values as written, for the check that judges them.
    IniText ini;
    // ParaFileValues keeps the raw numbers, so the check can refuse 70000 and -5 instead of seeing
    // wrapped ones.
    ini.Parse("[PARAMETER]\r\nEval-End = 70000\r\nUpper-Tolerance = -5\r\nPower = x\r\n");
    const std::vector<ParaFileValue> values = ParaFileValues(ini);
    // One entry per field in PSET_FIELDS order, present or not: index 0 is Power, 5 Eval-End, 7
    // Upper-Tolerance.
    ASSERT_EQ(values.size(), std::size_t(PSET_FIELD_COUNT));
    EXPECT_EQ(values[0].found, INI_NOT_INTEGER);   // Power
    EXPECT_EQ(values[5].value, 70000);             // Eval-End
    EXPECT_EQ(values[7].value, -5);                // Upper-Tolerance
    EXPECT_EQ(values[5].field->member, &PSET::Eval_End);
    EXPECT_EQ(values[7].field->member, &PSET::Upper_Tolerance);
}

// A tag given more than once is named with the lines that give it, counted as
// an editor counts them; the INI reader's own rules decide what is an item.
TEST_F(ParamFileTest, DuplicatesAreNamedWithTheirLines)
{
    const struct {
        const char *text;
        std::vector<std::string> duplicates;
    } cases[] = {
        {START_UP_FILE, {}},
        {"[PARAMETER]\r\nPower = 1\r\n\r\n; Power = 2\r\nPower =\r\n[Other]\r\nPower = 3\r\n", {}},
        {"[PARAMETER]\nUpper-Tolerance = 5\n\nPower = 1\n upper-tolerance=6\n", {"Upper-Tolerance is given twice (lines 2 and 5)"}},
        // CR, LF and CR LF line ends; a section given again; a byte-order mark.
        {"\xEF\xBB\xBF[PARAMETER]\rAverage = 1\r\n[CALIBDATA]\nSER-NO: = 1\n[parameter]\nAVERAGE = 2\nAverage = 4\nser-no: = 2\n",
         {"Average is given 3 times (lines 2, 6 and 7)"}},
        {"[CALIBDATA]\r\nSER-NO: = 1\r\nSER-NO: = 1\r\n[PARAMETER]\r\nPara25 = 0\r\nPara25 = 0\r\n",
         {"SER-NO: is given twice (lines 2 and 3)", "Para25 is given twice (lines 5 and 6)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParaFileDuplicates(c.text), c.duplicates);
    }
    // ReadParaFile reads a file with a duplicate and reports it, where ReadParaFromIniFile refuses
    // such a file.
    WriteFile(path, cases[2].text);
    ParaFile file;
    std::string why;
    ASSERT_TRUE(ReadParaFile(path, file, why)) << why;
    EXPECT_EQ(file.duplicates, cases[2].duplicates);
}

TEST_F(ParamFileTest, SendToFileAsksBeforeOverwritingAndReportsFailure)
{
    SetCtrlVal(pPA, MAIN_RBTFile, 1);
    CallCtrlCallback(pPA, MAIN_RBTFile, EVENT_VAL_CHANGED);
    ASSERT_EQ(Session().records.target, DATFILE);

    // An empty answer is a cancelled file dialog.
    popups.fileAnswers = {""};   // cancelled: nothing saved, and nothing failed
    Press(MAIN_BTNSend);
    EXPECT_EQ(Status(), "Parameter not saved to file!");

    // No overwrite question for a path that does not exist yet.
    popups.fileAnswers = {path};   // a new file: written without a word
    Press(MAIN_BTNSend);
    EXPECT_EQ(Status(), "Transmit parameter-frame ...");
    EXPECT_FALSE(ReadFile(path).empty());

    WriteFile(path, "old");
    popups.fileAnswers = {path};
    // 0 declines the overwrite, so the old text must survive.
    popups.confirmAnswers = {0};
    Press(MAIN_BTNSend);
    EXPECT_EQ(Status(), "Parameter not saved to file!");
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(popups.shown.back().text, "Parameter-File already exists - overwrite ?");

    // The write fails halfway: the old file stands and the failure is reported.
    popups.fileAnswers = {path};
    popups.confirmAnswers = {1};
    // The atomic write fails partway; the old file must remain whole, and the status gives the
    // path and the reason.
    SetAtomicWriteFaultForTest(true);
    Press(MAIN_BTNSend);
    EXPECT_EQ(Status(), "Parameter saving to file failed! " + path + ": the write was cut off (test fault)");
    EXPECT_EQ(ReadFile(path), "old");

    SetAtomicWriteFaultForTest(false);
    popups.fileAnswers = {path};
    popups.confirmAnswers = {1};
    Press(MAIN_BTNSend);
    EXPECT_EQ(Status(), "Parameter saved to file!");
    // rfind from position 0 checks that the file begins with the PARAMETER header.
    EXPECT_EQ(ReadFile(path).rfind("[PARAMETER]\r\n", 0), 0u);
}

TEST_F(ParamFileTest, GetFromFileShowsTheRecordOrChangesNothing)
{
    DeviceRecords &records = Session().records;
    LoopFlags &loopFlags = Session().loopFlags;
    SetCtrlVal(pPA, MAIN_RBTFile, 1);
    CallCtrlCallback(pPA, MAIN_RBTFile, EVENT_VAL_CHANGED);
    // A file without a PARAMETER section: the record and the pages keep their values.
    WriteFile(path, "[Other]\r\nPower = 1\r\n");
    popups.fileAnswers = {path};
    records.pset.Power = 321;
    Press(MAIN_BTNGet);
    EXPECT_EQ(Status(), "Parameter not read from file!");
    EXPECT_EQ(records.pset.Power, 321);

    WriteFile(path, "[PARAMETER]\r\nPower = 800\r\n");
    popups.fileAnswers = {path};
    Press(MAIN_BTNGet);
    EXPECT_EQ(records.pset.Power, 800);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 800);
    EXPECT_EQ(Status(), "Parameter-frame received from file!");

    // While a loop runs the file is read at once and the panel waits for the loop.
    loopFlags.stop_flag = StopFlag::Running;
    loopFlags.get_flag = 0;
    WriteFile(path, "[PARAMETER]\r\nPower = 600\r\n");
    popups.fileAnswers = {path};
    Press(MAIN_BTNGet);
    EXPECT_EQ(Status(), "Parameter read from file!");
    EXPECT_EQ(records.pset.Power, 600);
    EXPECT_EQ(loopFlags.get_flag, 1);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_SLIDEpower), 800);
    loopFlags.stop_flag = StopFlag::Stopped;
}

TEST_F(ParamFileTest, TargetButtonsKeepExactlyOneOn)
{
    DeviceRecords &records = Session().records;
    LoopFlags &loopFlags = Session().loopFlags;
    SetCtrlVal(pPA, MAIN_RBTEeprom, 1);
    CallCtrlCallback(pPA, MAIN_RBTEeprom, EVENT_VAL_CHANGED);
    EXPECT_EQ(records.target, EEPROM);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_RBTRam), 0);
    // Switching EEPROM off returns the target to RAM and turns the RAM button on, so one button
    // always stays on.
    SetCtrlVal(pPA, MAIN_RBTEeprom, 0);   // switched off: RAM again
    CallCtrlCallback(pPA, MAIN_RBTEeprom, EVENT_VAL_CHANGED);
    EXPECT_EQ(records.target, RAM);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_RBTRam), 1);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_RBTEeprom), 0);

    // Send to the sensor while a loop runs is left to the loop, with the record
    // collected now (the pages show a record, as after any Get).
    ShowParameters(records.pset, records.cal);
    loopFlags.stop_flag = StopFlag::Running;
    loopFlags.send_flag = 0;
    SetCtrlVal(pPara2, PARA2_SLIDEpower, 777);
    Press(MAIN_BTNSend);
    // Send leaves the transfer to the loop by setting send_flag, yet copies the pages into the
    // record at once.
    EXPECT_EQ(loopFlags.send_flag, 1) << Status();
    EXPECT_EQ(records.pset.Power, 777);
    loopFlags.stop_flag = StopFlag::Stopped;
}

} // namespace

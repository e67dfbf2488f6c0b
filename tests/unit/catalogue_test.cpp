// The model catalogue: every family and model row, the exceptions, unlisted
// and unknown codes, the pixel steps, the firmware-dependent lists, the nominal
// calibration data and the resolution line; the hardware-info request over a link.
#include "link/session.h"
#include "modelstate.h"

#include <cmath>
#include <cstring>

namespace {

// Fills the session's hardware-info record and applies it. Firmware 405, 6144 pixels and ADC range
// 1024 are the defaults unless a test passes others.
void Apply(int32_t code, int32_t hw, int16_t fw = 405, int16_t pixels = 6144, int16_t adc = 1024)
{
    DeviceRecords &records = Session().records;
    records.hwinfo.MODEL_CODE = code;
    records.hwinfo.HW_TYPE = hw;
    records.hwinfo.FW_VERSION = fw;
    records.hwinfo.PIXELS = pixels;
    records.hwinfo.ADC_RANGE = adc;
    ApplyHardwareInfo();
}

// Line i of the model-info box on the calibration panel.
std::string InfoLine(int i) { return GetTextBoxLine(pCalib, CALIB_MODELINFO, i); }

// CCD-mode list contents as the catalogue fills PARA2_DROPopMode: two speeds, three speeds, or two
// gains.
const std::vector<std::string> SPEED = {"NORMAL-SPEED", "DOUBLE-SPEED"};
const std::vector<std::string> SPEED_QUAD = {"NORMAL-SPEED", "DOUBLE-SPEED", "QUAD-SPEED"};
const std::vector<std::string> GAIN = {"LOW CCD-GAIN", "HIGH CCD-GAIN"};

class CatalogueTest : public ::testing::Test {
protected:
    // Every test begins from the reset model state, so no dimming or list carries over from
    // another test.
    void SetUp() override { ResetModelState(); }
};

} // namespace

TEST_F(CatalogueTest, EveryModelRow)
{
    DeviceRecords &records = Session().records;
    // The expected model-info lines, HWTYPE, hardware-mode dimming and range for one catalogue
    // row. In these rows, HWTYPE 1 always comes with a dimmed hardware mode and 2 with a usable
    // one.
    struct Case {
        int32_t code, hw;
        const char *line0, *line1, *line2;
        uint16_t hwtype;
        bool hardwareDimmed;
        double maxRange;
    } cases[] = {
        {102130, 120, "-------- K-ORB-MX-12 --------", "2048 subpixel - pixel-pitch = 6.25µm", "working range = 12.8 mm", 2, false, 12.8},
        {102132, 800875, "-------- K-ORB-MX-(F)-16-CL --------", "2048 subpixel - pixel-pitch =  7.938 µm", "working range = 16.2 mm", 1, true, 16.256},
        {102132, 800896, "-------- K-ORB-MX-(F)-16-CL --------", "2048 subpixel - pixel-pitch =  7.938 µm", "working range = 16.2 mm", 1, true, 16.256},
        {102132, 800893, "-------- K-ORB-MX-(F)-16 --------", "2048 subpixel - pixel-pitch = 7.938µm", "working range = 16.2 mm", 2, false, 16.256},
        {402057, 250, "-------- K-ORB-MX-25 --------", "4096 subpixel - pixel-pitch = 6.25µm", "working range = 25 mm", 2, false, 25.6},
        {402057, 350, "-------- K-ORB-MX-35 --------", "4096 subpixel ", "working range = 35 mm", 2, false, 35.0},
        {402058, 80, "-------- K-ORB-MX-8 --------", "8192 subpixel - pixel-pitch = 0.975µm", "working range = 7.9 mm", 2, false, 7.987},
        {402059, 800853, "-------- K-ORB-MX-6-CON1 --------", "4096-subpixel;  1.563µm pixel-pitch", "working range = 6.4 mm", 2, false, 6.4},
        {402059, 800873, "-------- K-ORB-MX-(F)-6-CL --------", "4096-subpixel;  1.563µm pixel-pitch", "working range = 6.4 mm", 1, true, 6.4},
        {402059, 800891, "-------- K-ORB-MX-(F)-6-CL --------", "4096-subpixel;  1.563µm pixel-pitch", "working range = 6.4 mm", 1, true, 6.4},
        {402059, 801961, "-------- K-ORB-MX-F-6-SL-CL --------", "3584-subpixel;  1.563µm pixel-pitch", "working range = 5.6 mm", 1, true, 5.6},
        {402067, 800851, "-------- K-ORB-MX-100 --------", "12288 subpixel - pixel-pitch = 7.938µm", "working range = 97.5 mm", 2, false, 97.536},
        {402067, 800889, "-------- K-ORB-MX-100-CL --------", "12288 subpixel - pixel-pitch = 7.938µm", "working range = 97.5 mm", 1, true, 97.536},
        {402072, 800848, "-------- K-ORB-MX-75 --------", "9216 subpixel - pixel-pitch = 7.938µm", "working range = 73.2 mm", 2, false, 74.9},
        {402072, 800887, "-------- K-ORB-MX-75-CL --------", "9216 subpixel - pixel-pitch = 7.938µm", "working range = 73.2 mm", 1, true, 74.9},
        {402078, 800845, "-------- K-ORB-MX-50 --------", "6144 subpixel - pixel-pitch = 7.938µm", "working range = 48.8 mm", 2, false, 48.768},
        {402078, 800884, "-------- K-ORB-MX-50-CL --------", "6144 subpixel - pixel-pitch =  7.938µm", "working range = 48.8 mm", 1, true, 48.768},
        {402078, 800050, "-------- K-ORB-MX-PREA-50 --------", "6144 subpixel - pixel-pitch =  7.938µm", "working range = 48.8 mm", 1, true, 48.768},
        {402111, 800881, "-------- K-ORB-MX-28-CL --------", "16k-subpixel;  1.75µm pixel-pitch", "working range = 28.6 mm", 1, true, 28.672},
        {402111, 801595, "-------- WYT1220-28 --------", "16k-subpixel;  1.75µm pixel-pitch", "working range = 28.6 mm", 1, true, 28.672},
    };
    for (const Case &c : cases) {
        ResetModelState();
        // The previous state must not leak through: start from the opposite dimming.
        SetCtrlAttribute(pPara2, PARA2_DROPhardware, ATTR_DIMMED, c.hardwareDimmed ? 0 : 1);
        Apply(c.code, c.hw);
        const std::string at = std::to_string(c.code) + "/" + std::to_string(c.hw);
        EXPECT_EQ(InfoLine(0), c.line0) << at;
        EXPECT_EQ(InfoLine(1), c.line1) << at;
        EXPECT_EQ(InfoLine(2), c.line2) << at;
        EXPECT_EQ(records.HWTYPE, c.hwtype) << at;
        EXPECT_EQ(Dimmed(pPara2, PARA2_DROPhardware), c.hardwareDimmed) << at;
        EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, c.maxRange) << at;
        // Every row applies 6144 pixels, so the scale is range / 6144; for example 48.768 / 6144 =
        // 0.0079375 mm per pixel.
        EXPECT_DOUBLE_EQ(records.YSCALE_FAC, c.maxRange / 6144) << at;
        // pixB and pixE follow the applied pixel count, not the pixel count in the model's text
        // line (2048 for the MX-12).
        EXPECT_EQ(records.pixB, 1) << at;
        EXPECT_EQ(records.pixE, 6144) << at;
        // The hardware-type selector is set to the sensor's HW_TYPE.
        EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_DROPhwtype), c.hw) << at;
    }
    // The resolution lines of the table (before any CCD mode was shown).
    Apply(102130, 120);
    EXPECT_EQ(InfoLine(3), "resolution    = +/- 7 µm");
    Apply(402057, 350);
    EXPECT_EQ(InfoLine(3), "resolution    = +/- 9 µm");
    Apply(402058, 80);
    EXPECT_EQ(InfoLine(3), "resolution    = +/- 1 µm");
}

TEST_F(CatalogueTest, EveryFamilyRow)
{
    DeviceRecords &records = Session().records;
    // adcFor256/1024/512 give ADCMAX for those ADC_RANGE values: 512 turns into 256 in some
    // families and 1024 in others. decimals -1 stands for the 3/2/2 precisions of an unknown code,
    // and averageItems -1 for an average list left as it was.
    struct Case {
        int32_t code, hw;
        uint16_t adcFor256, adcFor1024, adcFor512;
        uint16_t precision;
        int decimals;
        std::vector<std::string> ccd;
        int target;
        bool targetFixed;
        int averageItems;
        const char *in0Item3, *in1Teach, *in1Save;
    } cases[] = {
        {102130, 120, 256, 1024, 256, 3, 3, GAIN, RAM, false, 11, "SAVE VTHD->RAM  L/H", "TEACH/RESET  L/H", "SAVE VTHD->RAM  L/H"},
        {102132, 800893, 256, 1024, 1024, 2, 2, SPEED, EEPROM, true, 11, "SAVE VTHD->RAM  L/H", "TEACH/RESET  L/H", "SAVE VTHD->RAM L/H"},
        {402057, 250, 256, 1024, 256, 3, 3, GAIN, RAM, false, 11, "SAVE VTHD->RAM L/H", "TEACH/RESET  L/H", "SAVE VTHD->RAM  L/H"},
        {402058, 80, 256, 1024, 256, 3, 3, GAIN, RAM, false, 11, "SAVE VTHD->RAM L/H", "TEACH/RESET  L/H", "SAVE VTHD->RAM  L/H"},
        {402059, 800853, 256, 1024, 1024, 3, 3, SPEED_QUAD, RAM, false, 11, "SAVE VTHD->RAM  L/H", "TEACH/RESET  L/H", "SAVE VTHD->RAM  L/H"},
        {402067, 800851, 256, 1024, 1024, 2, 2, SPEED, EEPROM, true, -1, "SAVE VTHD->EE", "TEACH/RESET IN1 L/H", "SAVE VTHD->RAM IN1 L/H"},
        {402072, 800848, 256, 1024, 1024, 2, 2, SPEED, EEPROM, true, 10, "SAVE VTHD->EE  L/H", "TEACH/RESET  L/H", "SAVE VTHD->EE  L/H"},
        {402078, 800845, 256, 1024, 1024, 2, 2, SPEED, EEPROM, true, 10, "SAVE VTHD->EE  L/H", "TEACH/RESET  L/H", "SAVE VTHD->EE  L/H"},
        {402111, 800881, 256, 1024, 1024, 3, 3, SPEED_QUAD, EEPROM, true, 10, "SAVE VTHD->EE  L/H", "TEACH/RESET  L/H", "SAVE VTHD->EE  L/H"},
        {555, 1, 1024, 1024, 1024, 2, -1, SPEED, EEPROM, true, 11, "SAVE VTHD->EE", "TEACH/RESET IN1 L/H", "SAVE VTHD->EE IN1 L/H"},
    };
    for (const Case &c : cases) {
        ResetModelState();
        const std::string at = std::to_string(c.code);
        // A different average list before, so that "not changed" shows.
        ClearListCtrl(pPara1, PARA1_DROPaverage);
        InsertListItem(pPara1, PARA1_DROPaverage, -1, "layout", 1);
        SetCtrlVal(pPara2, PARA2_BINSWTarget, c.target == RAM ? EEPROM : RAM);
        SetCtrlAttribute(pPara2, PARA2_BINSWTarget, ATTR_DIMMED, c.targetFixed ? 0 : 1);

        // Applied first with ADC range 256; the later calls reuse the same model with 1024 and
        // 512.
        Apply(c.code, c.hw, 405, 6144, 256);
        EXPECT_EQ(records.ADCMAX, c.adcFor256) << at;
        EXPECT_EQ(records.PRECISION, c.precision) << at;
        if (c.decimals > 0) {
            EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_MVAL_MM, ATTR_PRECISION), c.decimals) << at;
            EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_TOL_UP_MM, ATTR_PRECISION), c.decimals) << at;
            EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_TOL_LO_MM, ATTR_PRECISION), c.decimals) << at;
        } else {   // any other model code: 3, 2, 2
            EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_MVAL_MM, ATTR_PRECISION), 3) << at;
            EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_TOL_UP_MM, ATTR_PRECISION), 2) << at;
            EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_TOL_LO_MM, ATTR_PRECISION), 2) << at;
        }
        EXPECT_EQ(Labels(pPara2, PARA2_DROPopMode), c.ccd) << at;
        EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_BINSWTarget), c.target) << at;
        EXPECT_EQ(Dimmed(pPara2, PARA2_BINSWTarget), c.targetFixed) << at;
        // When the family leaves the average list alone, only the seeded "layout" item remains.
        EXPECT_EQ(GetNumListItems(pPara1, PARA1_DROPaverage), c.averageItems < 0 ? 1 : c.averageItems) << at;
        if (c.averageItems > 0) {
            EXPECT_EQ(GetLabelFromIndex(pPara1, PARA1_DROPaverage, 0), "  1") << at;
            // The last value of the average list is 1024 for an 11-item list and 512 for a 10-item
            // list.
            EXPECT_EQ(GetValueFromIndex(pPara1, PARA1_DROPaverage, c.averageItems - 1), c.averageItems == 11 ? 1024 : 512) << at;
        }
        // The IN0 list always has six items with values 0..5; only the save label in item 3
        // differs between families.
        EXPECT_EQ(Labels(pPara2, PARA2_DROP_Trig0Mode),
                  (std::vector<std::string>{"NOT USED", "TRIGG-IN0 L/H", "TRIGG-IN0 HIGH", c.in0Item3, "OUTPUT WIDTH",
                                            "LASER-ON IN0 HIGH"})) << at;
        EXPECT_EQ(Values(pPara2, PARA2_DROP_Trig0Mode), (std::vector<int>{0, 1, 2, 3, 4, 5})) << at;
        EXPECT_EQ(Labels(pPara2, PARA2_DROP_Trig1Mode),
                  (std::vector<std::string>{"NOT USED", c.in1Teach, c.in1Save, "LASER-ON IN1 HIGH"})) << at;
        // The IN1 list keeps values 1, 3 and 5, so its save and laser-on items carry the same
        // values as in the IN0 list.
        EXPECT_EQ(Values(pPara2, PARA2_DROP_Trig1Mode), (std::vector<int>{0, 1, 3, 5})) << at;

        Apply(c.code, c.hw, 405, 6144, 1024);
        EXPECT_EQ(records.ADCMAX, c.adcFor1024) << at;
        Apply(c.code, c.hw, 405, 6144, 512);
        EXPECT_EQ(records.ADCMAX, c.adcFor512) << at;
    }
}

TEST_F(CatalogueTest, UnlistedHardwareTypeGetsTheFamilySettingsOnly)
{
    DeviceRecords &records = Session().records;
    Apply(402078, 800845);   // a previous sensor: K-ORB-MX-50
    SetCtrlAttribute(pPara2, PARA2_BINSWTarget, ATTR_DIMMED, 1);
    // Family 402057 holds its ranges per model, so an unlisted HW-TYPE applies only the family
    // settings (gain list, RAM target, 3 decimals, HWTYPE 2). Range, scale and the info line of
    // the previous sensor are kept.
    Apply(402057, 300);
    EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, 48.768);
    EXPECT_DOUBLE_EQ(records.YSCALE_FAC, 48.768 / 6144);
    EXPECT_EQ(InfoLine(0), "-------- K-ORB-MX-50 --------");
    EXPECT_EQ(records.HWTYPE, 2);
    EXPECT_FALSE(Dimmed(pPara2, PARA2_DROPhardware));
    EXPECT_EQ(Labels(pPara2, PARA2_DROPopMode), GAIN);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_BINSWTarget), RAM);
    EXPECT_FALSE(Dimmed(pPara2, PARA2_BINSWTarget));
    EXPECT_EQ(records.PRECISION, 3);

    // Family 402111 sets its target and decimals for its listed models only, and
    // dims the hardware mode for every member.
    ResetModelState();
    // After a sensor with a usable RAM target, an unlisted 402111 type leaves the target as it
    // was. It still dims the hardware mode, sets the quad-speed list and takes the family range of
    // 28.672 mm.
    Apply(402057, 250);       // RAM target, usable; decimals 3
    Apply(402111, 123456);
    EXPECT_EQ(GetCtrlValInt(pPara2, PARA2_BINSWTarget), RAM);
    EXPECT_FALSE(Dimmed(pPara2, PARA2_BINSWTarget));
    EXPECT_TRUE(Dimmed(pPara2, PARA2_DROPhardware));
    EXPECT_EQ(Labels(pPara2, PARA2_DROPopMode), SPEED_QUAD);
    EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, 28.672);
    // The decimals also carry over for an unlisted type (2 from the MX-50), and only the listed
    // 800881 sets 3.
    Apply(402078, 800845);    // EEPROM target, decimals 2
    Apply(402111, 123456);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_MVAL_MM, ATTR_PRECISION), 2);
    Apply(402111, 800881);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_MVAL_MM, ATTR_PRECISION), 3);
}

TEST_F(CatalogueTest, UnknownModelCode)
{
    DeviceRecords &records = Session().records;
    // 74.9 mm over 9216 pixels, kept to show that an unknown code does not recompute the scale.
    Apply(402072, 800848, 405, 9216);
    const double yscale = records.YSCALE_FAC;
    ASSERT_DOUBLE_EQ(yscale, 74.9 / 9216);
    // The "any other" row leaves the trigger controls as they are.
    SetCtrlAttribute(pPara1, PARA1_DROPintrgMode, ATTR_DIMMED, 1);
    SetCtrlAttribute(pPA, MAIN_TRIGFRAME, ATTR_DIMMED, 1);

    // An unknown code with 2048 pixels and ADC range 256 gives a fixed 8 mm range, HWTYPE 2 and
    // ADCMAX 1024. The mm axis uses step 8: 8 · 255 · 8 / 2048 = 7.96875 mm at index 255.
    Apply(4711, 800848, 405, 2048, 256);
    EXPECT_EQ(InfoLine(0), "No information avialable!");
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(InfoLine(i), std::string(25, ' '));
    EXPECT_EQ(records.HWTYPE, 2);
    EXPECT_TRUE(Dimmed(pPara2, PARA2_DROPhardware));
    EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, 8.0);
    EXPECT_DOUBLE_EQ(records.YSCALE_FAC, yscale);
    EXPECT_EQ(records.ADCMAX, 1024);
    EXPECT_EQ(records.pixE, 2048);
    EXPECT_DOUBLE_EQ(records.xArray_mm[255], 8.0 * 255 * 8 / 2048);
    EXPECT_TRUE(Dimmed(pPara1, PARA1_DROPintrgMode));
    EXPECT_TRUE(Dimmed(pPA, MAIN_TRIGFRAME));

    // A listed family frees them again.
    Apply(402078, 800845);
    for (auto [panel, control] : {std::pair{pPara1, (int)PARA1_DROPintrgMode}, {pPara1, PARA1_NUMtrgPix},
                                  {pPara1, PARA1_DROPoutmode}, {pPA, MAIN_DARKPIX}, {pPA, MAIN_TRIGLAMP},
                                  {pPA, MAIN_TRIGFRAME}})
        EXPECT_FALSE(Dimmed(panel, control)) << control;
}

TEST_F(CatalogueTest, PixelStepsAndFloor)
{
    DeviceRecords &records = Session().records;
    // The requested pixel count, the count stored after Apply and the x-array step. Counts under
    // 256 become 256, and 3000 and 2047 become 1024 with step 4. Worked case: 9216 pixels with
    // step 40 gives xArray_pix[255] = 10200 and xArray_mm[255] = 48.768 · 10200 / 9216 ≈ 53.97 mm.
    struct Case {
        int16_t pixels;
        int16_t effective;
        int step;
    } cases[] = {
        {100, 256, 1},    {256, 256, 1},      {1180, 1180, 5},   {1792, 1792, 8},   {3000, 1024, 4},
        {3584, 3584, 16}, {5120, 5120, 18},   {9216, 9216, 40},  {9440, 9440, 40},  {16384, 16384, 64},
        {-5, 256, 1},     {2047, 1024, 4},
    };
    for (const Case &c : cases) {
        ResetModelState();
        Apply(402078, 800845, 405, c.pixels);
        EXPECT_EQ(records.hwinfo.PIXELS, c.effective) << c.pixels;
        EXPECT_EQ(records.pixE, c.effective) << c.pixels;
        EXPECT_DOUBLE_EQ(records.xArray_pix[1], c.step) << c.pixels;
        EXPECT_DOUBLE_EQ(records.xArray_pix[255], 255.0 * c.step) << c.pixels;
        EXPECT_DOUBLE_EQ(records.xArray_mm[255], 48.768 * 255 * c.step / c.effective) << c.pixels;
        EXPECT_DOUBLE_EQ(records.YSCALE_FAC, 48.768 / c.effective) << c.pixels;
        // The video graph's x-axis is set manually with its maximum at the stored pixel count.
        const AxisRange &x = CtrlRef(pPA, MAIN_VIDEOGRAPH).axes[VAL_XAXIS];
        EXPECT_TRUE(x.manual);
        EXPECT_DOUBLE_EQ(x.max, c.effective) << c.pixels;
    }
}

TEST_F(CatalogueTest, FirmwareDependentLists)
{
    // The firmware and code at which the VTHD list, the internal-trigger list and the IN1 list
    // change. The 5-mode VTHD list starts at firmware 404 for 402078. Firmware 400 offers 3
    // internal triggers and 401 offers 4. IN1 appears from 403 for 402059, from 402 for 402111 and
    // from 407 for 102132, 402067, 402072 and 402078. It never appears for 102130 or 402057 at
    // these firmware versions, but does for an unknown code from 401.
    struct Case {
        int32_t code, hw;
        int16_t fw;
        int thdModes, intTriggers;
        bool in1Visible;
    } cases[] = {
        {402078, 800845, 403, 2, 4, false}, {402078, 800845, 404, 5, 4, false},
        {402078, 800845, 400, 2, 3, false}, {402078, 800845, 401, 2, 4, false},
        {402059, 800853, 402, 2, 4, false}, {402059, 800853, 403, 2, 4, true},
        {402111, 800881, 401, 2, 4, false}, {402111, 800881, 402, 2, 4, true},
        {102132, 800893, 406, 5, 4, false}, {102132, 800893, 407, 5, 4, true},
        {402067, 800851, 406, 5, 4, false}, {402067, 800851, 407, 5, 4, true},
        {402072, 800848, 406, 5, 4, false}, {402072, 800848, 407, 5, 4, true},
        {402078, 800845, 406, 5, 4, false}, {402078, 800845, 407, 5, 4, true},
        {102130, 120, 409, 5, 4, false},    {402057, 250, 409, 5, 4, false},
        {4711, 1, 400, 2, 3, false},        {4711, 1, 401, 2, 4, true},
    };
    for (const Case &c : cases) {
        ResetModelState();
        Apply(c.code, c.hw, c.fw);
        const std::string at = std::to_string(c.code) + " FW " + std::to_string(c.fw);
        EXPECT_EQ(GetNumListItems(pPara2, PARA2_DROPvthdmode), c.thdModes) << at;
        EXPECT_EQ(GetNumListItems(pPara1, PARA1_DROPintrgMode), c.intTriggers) << at;
        EXPECT_EQ(Visible(pPara2, PARA2_DROP_Trig1Mode), c.in1Visible) << at;
    }
    // The loop ends on the unknown code at firmware 401, whose VTHD list holds the two basic
    // modes.
    EXPECT_EQ(Labels(pPara2, PARA2_DROPvthdmode),
              (std::vector<std::string>{"FIX_VTHD", "AUTO_TRACK"}));
    Apply(402078, 800845, 404);
    EXPECT_EQ(Labels(pPara2, PARA2_DROPvthdmode),
              (std::vector<std::string>{"FIX_VTHD", "AUTO_TRACK", "TC_LEFT", "TC_RIGHT", "TC_LEFT+RIGHT"}));
    EXPECT_EQ(Labels(pPara1, PARA1_DROPintrgMode),
              (std::vector<std::string>{"DISABLE OBJECT-TRIGG", "ENABLE DRAK-PIX-TRIGG", "ENABLE LIGHT-PIX-TRIGG",
                                        "ENABLE DIRT-PART-TRIGG"}));
}

TEST_F(CatalogueTest, DigitalOutputListFollowsVariantAndFirmware)
{
    const std::vector<std::string> two = {"[-]OUT0, [+]OUT1", "[-]OUT0, [OK]OUT1", "[OK]OUT0, [+]OUT1",
                                          "[TRG]OUT0, [+]OUT1", "[DIRT]OUT0, [PART]OUT1"};
    const std::vector<std::string> three = {"[ - ]OUT0, [+]OUT1, [OK]OUT2", "[TRG]OUT0, [+]OUT1, [OK]OUT2",
                                            "[TRG]OUT0, [-]OUT1, [OK]OUT2", "[DRT]OUT0, [PRT]OUT1, [OK]OUT2"};
    // 800884 is an HWTYPE 1 sensor and gets the two-output list; 800845, an HWTYPE 2 sensor, gets
    // the three-output list.
    Apply(402078, 800884, 401);   // two-output variant
    EXPECT_EQ(Labels(pPara1, PARA1_DROPoutmode), two);
    EXPECT_EQ(Values(pPara1, PARA1_DROPoutmode), (std::vector<int>{0, 1, 2, 3, 4}));
    Apply(402078, 800845, 401);   // the next sensor has three outputs
    EXPECT_EQ(Labels(pPara1, PARA1_DROPoutmode), three);
    // Firmware 400 drops the last entry of either list.
    Apply(402078, 800884, 400);
    EXPECT_EQ(Labels(pPara1, PARA1_DROPoutmode), std::vector<std::string>(two.begin(), two.begin() + 4));
    Apply(402078, 800845, 400);
    EXPECT_EQ(Labels(pPara1, PARA1_DROPoutmode), std::vector<std::string>(three.begin(), three.begin() + 3));
    // An unlisted HW-TYPE keeps the variant of the sensor before it.
    Apply(402078, 800884, 405);
    Apply(402078, 999999, 405);
    EXPECT_EQ(Session().records.HWTYPE, 1);
    EXPECT_EQ(GetNumListItems(pPara1, PARA1_DROPoutmode), 5);
}

TEST_F(CatalogueTest, ModelExceptions)
{
    // 801961 replaces IN0 item 5, dims the IN1 list and dims lamp 1B.
    Apply(402059, 801961);   // F-6-SL-CL
    EXPECT_EQ(GetLabelFromIndex(pPara2, PARA2_DROP_Trig0Mode, 5), "TEACH IN0 L/H");
    EXPECT_TRUE(Dimmed(pPara2, PARA2_DROP_Trig1Mode));
    EXPECT_TRUE(Dimmed(pPA, MAIN_LAMP1B));
    EXPECT_FALSE(Dimmed(pPA, MAIN_LAMP1A));
    // Going back to 800853 restores item 5 and lamp 1B, but the IN1 list stays dimmed.
    Apply(402059, 800853);   // nothing un-dims the IN1 list again; the lamp follows every sensor
    EXPECT_EQ(GetLabelFromIndex(pPara2, PARA2_DROP_Trig0Mode, 5), "LASER-ON IN0 HIGH");
    EXPECT_TRUE(Dimmed(pPara2, PARA2_DROP_Trig1Mode));
    EXPECT_FALSE(Dimmed(pPA, MAIN_LAMP1B));
    // Lamp 1B follows the HW-TYPE alone, whatever the model code.
    Apply(4711, 801961);     // the lamp rule holds for any model code
    EXPECT_TRUE(Dimmed(pPA, MAIN_LAMP1B));

    ResetModelState();
    // PREA-50 offers quad speed and dims only the internal trigger; the other trigger controls
    // stay usable.
    Apply(402078, 800050);   // PREA-50: quad speed, no internal trigger
    EXPECT_EQ(Labels(pPara2, PARA2_DROPopMode), SPEED_QUAD);
    EXPECT_TRUE(Dimmed(pPara1, PARA1_DROPintrgMode));
    EXPECT_FALSE(Dimmed(pPara1, PARA1_NUMtrgPix));
    EXPECT_FALSE(Dimmed(pPara1, PARA1_DROPoutmode));
    Apply(402078, 800845);
    EXPECT_EQ(Labels(pPara2, PARA2_DROPopMode), SPEED);
    EXPECT_FALSE(Dimmed(pPara1, PARA1_DROPintrgMode));

    Apply(402058, 80);       // no digital-output choice
    EXPECT_TRUE(Dimmed(pPara1, PARA1_DROPoutmode));
}

TEST_F(CatalogueTest, SerialNumberSelectorAndUnits)
{
    DeviceRecords &records = Session().records;
    int calls = 0;
    // The callback must be a captureless lambda to fit the function-pointer signature, so it
    // reaches the local counter through a static pointer.
    static int *callsPtr;
    callsPtr = &calls;
    InstallCtrlCallback(pCal2, CAL2_DROPhwtype, [](int, int, int, void *, int, int) {
        ++*callsPtr;
        return 0;
    });
    records.hwinfo.SER_NO = 1234;
    SetCtrlVal(pPA, MAIN_BINSWmillimeter, 1);
    Apply(402072, 800848, 405, 9216);
    EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_SERNO), 1234);
    EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_DROPhwtype), 800848);
    // Apply sets the selector's value without firing its callback.
    EXPECT_EQ(calls, 0);
    // With the mm switch on, the x array is the mm array and the video axis runs from 0 to the
    // range, 74.9 mm.
    EXPECT_EQ(mm_flag, 1);
    EXPECT_EQ(records.xARRAY, records.xArray_mm);
    const Control &video = CtrlRef(pPA, MAIN_VIDEOGRAPH);
    EXPECT_DOUBLE_EQ(video.axes[VAL_XAXIS].min, 0.0);
    EXPECT_DOUBLE_EQ(video.axes[VAL_XAXIS].max, 74.9);
    EXPECT_EQ(video.axes[VAL_XAXIS].label, "Linear-image-sensor [mm]");
    EXPECT_DOUBLE_EQ(CtrlRef(pPA, MAIN_ROLLGRAPH).axes[VAL_LEFT_YAXIS].max, 75.0);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_MAXMIN_MAX, ATTR_PRECISION), 2);

    // With the switch off, the axis runs over pixels from 1 to 9216, and the roll graph's top
    // follows ADCMAX, 256 here.
    SetCtrlVal(pPA, MAIN_BINSWmillimeter, 0);
    Apply(402072, 800848, 405, 9216, 256);
    EXPECT_EQ(mm_flag, 0);
    EXPECT_EQ(records.xARRAY, records.xArray_pix);
    EXPECT_DOUBLE_EQ(video.axes[VAL_XAXIS].min, 1.0);
    EXPECT_DOUBLE_EQ(video.axes[VAL_XAXIS].max, 9216.0);
    EXPECT_EQ(video.axes[VAL_XAXIS].label, "linear-image-sensor [pixel]");
    EXPECT_DOUBLE_EQ(CtrlRef(pPA, MAIN_ROLLGRAPH).axes[VAL_LEFT_YAXIS].max, 256.0);
    EXPECT_EQ(GetCtrlAttributeInt(pPA, MAIN_MAXMIN_MAX, ATTR_PRECISION), 0);
}

TEST_F(CatalogueTest, NominalDataOfHardwareTypes)
{
    DeviceRecords &records = Session().records;
    // The slope in µm/pixel, the range in µm and the right edge in pixels shown for a selected
    // HW-TYPE. HW-TYPE 0 and unlisted types get the 7.938 / 48768 / 6144 row.
    struct Case {
        int hw;
        double slope;
        int range, end;
    } cases[] = {
        {800848, 7.938, 73152, 9216},  {800887, 7.938, 73152, 9216},  {801371, 7.938, 73152, 9216},
        {800851, 7.938, 97537, 12288}, {800889, 7.938, 97537, 12288}, {801373, 7.938, 97537, 12288},
        {800853, 1.563, 6400, 4096},   {800873, 1.563, 6400, 4096},   {800891, 1.563, 6400, 4096},
        {800875, 7.938, 16256, 2048},  {800893, 7.938, 16256, 2048},  {800896, 7.938, 16256, 2048},
        {800881, 1.75, 28672, 16384},  {801595, 1.75, 28672, 16384},  {801961, 1.563, 5600, 3584},
        {800050, 7.938, 48768, 6144},  {800884, 7.938, 48768, 6144},  {0, 7.938, 48768, 6144},
    };
    InstallSettingsCallbacks();
    // Snapshot of the parameter set, compared below to show that selecting a type writes no
    // record.
    const PSET before = records.pset;
    for (const Case &c : cases) {
        SetCtrlVal(pCal2, CAL2_DROPhwtype, c.hw);
        CallCtrlCallback(pCal2, CAL2_DROPhwtype, EVENT_COMMIT);
        EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal1, CAL1_NUMslope), c.slope) << c.hw;
        EXPECT_DOUBLE_EQ(GetCtrlValDouble(pCal2, CAL2_SLOPE), c.slope) << c.hw;
        EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_UMRANGE), c.range) << c.hw;
        EXPECT_EQ(GetCtrlValInt(pPA, MAIN_NEDITEdgeRight), c.end) << c.hw;
        EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_XFSIZE), 2048);
        EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_XFDIVISOR), 1);
        EXPECT_EQ(GetCtrlValInt(pCal2, CAL2_UMOFFSET), 0);
    }
    // Only the displays change: no record.
    EXPECT_EQ(std::memcmp(&before, &records.pset, sizeof records.pset), 0);
    // The stored calibration slope keeps its value of 16384.
    EXPECT_EQ(records.cal.UMSLOPE_x16384, 16384);

    // Events other than commit are ignored.
    SetCtrlVal(pPA, MAIN_NEDITEdgeRight, 5);
    SetCtrlVal(pCal2, CAL2_DROPhwtype, 800851);
    CallCtrlCallback(pCal2, CAL2_DROPhwtype, EVENT_VAL_CHANGED);
    EXPECT_EQ(GetCtrlValInt(pPA, MAIN_NEDITEdgeRight), 5);
}

TEST_F(CatalogueTest, ResolutionLineFollowsTheCcdMode)
{
    struct Case {
        int32_t code, hw;
        const char *mode0, *mode1, *mode2;
    } cases[] = {
        {402078, 800845, "resolution    = +/- 8 µm", "resolution    = +/- 16 µm", "resolution    = +/- 32 µm"},
        {102132, 800893, "resolution    = +/- 8 µm", "resolution    = +/- 16 µm", "resolution    = +/- 32 µm"},
        {402072, 800848, "resolution    = +/- 8 µm", "resolution    = +/- 16 µm", "resolution    = +/- 32 µm"},
        {1412, 1, "resolution    = +/- 8 µm", "resolution    = +/- 16 µm", "resolution    = +/- 32 µm"},
        {402059, 800853, "resolution    = +/- 2 µm", "resolution    = +/- 4 µm", "resolution    = +/- 8 µm"},
        {402111, 800881, "resolution    = +/- 2 µm", "resolution    = +/- 4 µm", "resolution    = +/- 8 µm"},
        // Other codes keep the line of the model table.
        {102130, 120, "resolution    = +/- 7 µm", "resolution    = +/- 7 µm", "resolution    = +/- 7 µm"},
        {402067, 800851, "resolution    = +/- 8 µm", "resolution    = +/- 8 µm", "resolution    = +/- 8 µm"},
    };
    for (const Case &c : cases) {
        ResetModelState();
        InstallSettingsCallbacks();
        Apply(c.code, c.hw);
        // Mode 3 shares the line of mode 0. Running from 3 down to 0 means each step checks a
        // change away from a different previous mode.
        const char *expected[] = {c.mode0, c.mode1, c.mode2, c.mode0};
        for (int mode = 3; mode >= 0; --mode) {
            SetCtrlVal(pPara2, PARA2_DROPopMode, mode);
            CallCtrlCallback(pPara2, PARA2_DROPopMode, EVENT_VAL_CHANGED);
            EXPECT_EQ(InfoLine(3), expected[mode]) << c.code << " mode " << mode;
        }
    }
}

TEST_F(CatalogueTest, ModelInfoLinesAreWhatTheBoxShows)
{
    // A listed model, a model whose resolution follows the mode, a HW-TYPE the
    // family does not list (no model lines), an unknown model code.
    const std::pair<int32_t, int32_t> sensors[] = {{102130, 120}, {402078, 800845}, {402078, 999}, {0, 0}};
    // A listed model, a model whose resolution follows the mode, an unlisted HW-TYPE and an
    // unknown code, each with CCD modes 0 to 2.
    for (const auto &[code, hw] : sensors) {
        for (int ccdMode = 0; ccdMode <= 2; ++ccdMode) {
            ResetModelState();
            Apply(code, hw);
            ShowResolutionLine(ccdMode);
            // ModelInfoLines must build the same four lines the box shows after Apply and
            // ShowResolutionLine.
            const std::array<std::string, 4> lines = ModelInfoLines(Session().records.hwinfo, ccdMode);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(lines[static_cast<std::size_t>(i)], InfoLine(i)) << code << "/" << hw << " mode " << ccdMode << " line " << i;
        }
    }
    // The loop's last sensor is the unknown code 0, whose first line carries text.
    EXPECT_EQ(ModelInfoLines(Session().records.hwinfo, 0)[0].empty(), false);   // the unknown model's lines are not empty
}

// ---------------------------------------------------------------- over the link

using HardwareInfoTest = LinkTest;

TEST_P(HardwareInfoTest, RequestReplyAndFailures)
{
    DeviceRecords &records = Session().records;
    ResetModelGlobals();
    HWINFO h;
    h.MODEL_CODE = 402072;
    h.HW_TYPE = 800848;
    h.SER_NO = 321;
    h.FW_VERSION = 405;
    h.PIXELS = 9216;
    h.PIX_FIRST = 1;
    h.PIX_LAST = 9216;
    h.ADC_RANGE = 256;
    std::vector<uint8_t> rec(HWINFO_SIZE);
    // The encoded record is the payload of the fake replies below.
    EncodeHWINFO(h, rec.data());

    // A reply with another order code is taken as a reply, but sets nothing up.
    ReplyAlways(Bytes(fake::Frame(11, 0, rec)));
    EXPECT_EQ(GetHARDWAREInfo(), 1);
    EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, 50.0);
    EXPECT_EQ(InfoLine(0), "");

    ReplyAlways(Bytes(fake::Frame(10, 0, rec)));
    ASSERT_EQ(GetHARDWAREInfo(), 1) << Session().szStatus;
    ASSERT_FALSE(sensor->requests.empty());
    // The request is order 10 with param 0 and no payload.
    EXPECT_EQ(sensor->requests.back().order, 10);
    EXPECT_EQ(sensor->requests.back().param, 0);
    EXPECT_TRUE(sensor->requests.back().payload.empty());
    EXPECT_EQ(records.hwinfo.SER_NO, 321);
    // The decoded record goes through the catalogue: MX-75 range 74.9, 2 decimals, ADCMAX 256 and
    // pixel step 40 for 9216 pixels.
    EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, 74.9);
    EXPECT_EQ(records.PRECISION, 2);
    EXPECT_EQ(records.ADCMAX, 256);
    EXPECT_EQ(InfoLine(0), "-------- K-ORB-MX-75 --------");
    EXPECT_DOUBLE_EQ(records.xArray_pix[1], 40.0);

    // No reply: 0 and the serial time-out text for both links; the PIXELS floor still applies.
    records.hwinfo.PIXELS = 100;
    ReplyAlways(Bytes({}));
    EXPECT_EQ(GetHARDWAREInfo(), 0);
    EXPECT_EQ(Session().szStatus, "Timeout-RS-232...");
    EXPECT_EQ(records.hwinfo.PIXELS, 256);
    EXPECT_EQ(records.hwinfo.MODEL_CODE, 402072);
    EXPECT_DOUBLE_EQ(records.MAXRANGE_MM, 74.9);
}

// Every case runs over both the TCP and the serial link.
INSTANTIATE_TEST_SUITE_P(Links, HardwareInfoTest, ::testing::Values(TestLink::Tcp, TestLink::Serial), LinkName);

// The hardware-type selector offers every HW-TYPE the model table and the
// nominal-data table know, so that a connected sensor's type is always shown.
TEST_F(CatalogueTest, SelectorHasAnItemForEveryKnownHardwareType)
{
    // The HW-TYPEs of the model rows, plus 801371 and 801373, which only the nominal-data table
    // lists. An index of 0 or more means the selector has an item for that type.
    const int32_t known[] = {120,    800875, 800896, 800893, 250,    350,    80,     800853, 800873, 800891,
                             801961, 800851, 800889, 800848, 800887, 800845, 800884, 800050, 800881, 801595,
                             801371, 801373};
    for (int32_t hw : known)
        EXPECT_GE(GetIndexFromValue(pCal2, CAL2_DROPhwtype, hw), 0) << hw;
}

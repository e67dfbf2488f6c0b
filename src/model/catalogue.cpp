// The sensor model catalogue. The families, models, choice lists and tables
// are data; ApplyHardwareInfo applies them in one fixed order.
#include "model/catalogue.h"

#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/session.h"
#include "link/status.h"
#include "model/choices.h"
#include "model/units.h"
#include "link/records.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <climits>
#include <iterator>
#include <vector>

// The index of each label is the value its item carries in the threshold-mode list. A firmware
// version of 403 or below gets only the first two labels, FIX_VTHD and AUTO_TRACK.
const char *const THD_MODE_LABELS[THD_MODE_COUNT] = {"FIX_VTHD", "AUTO_TRACK", "TC_LEFT", "TC_RIGHT",
                                                     "TC_LEFT+RIGHT"};

namespace {

// ---------------------------------------------------------------- video steps
struct StepRow {
    // VideoStep matches this count exactly and does not round to a neighbouring row. For example,
    // 6144 gives step 24, while 1000 gives 0, and ApplyHardwareInfo then falls back to
    // FALLBACK_STEP.
    int pixels;
    int step;
};
// The steps are the sensors' own, not PIXELS / 256 (1792 uses 8, 3584 uses 16, ...).
const StepRow STEP_TABLE[] = {
    {256, 1},    {512, 2},    {768, 3},    {1024, 4},   {1180, 5},   {1280, 5},   {1536, 6},
    {1792, 8},   {1920, 8},   {2048, 8},   {2360, 10},  {2560, 10},  {3072, 12},  {3584, 16},
    {4096, 16},  {4608, 18},  {4720, 18},  {5120, 18},  {6144, 24},  {8192, 32},  {9216, 40},
    {9360, 40},  {9400, 40},  {9440, 40},  {10240, 40}, {12288, 48}, {16384, 64},
};
// The fallback pair matches the table's own {1024, 4} row, so the x table built from it is the one
// a 1024-pixel sensor gets.
constexpr int FALLBACK_STEP = 4;
constexpr int16_t FALLBACK_PIXELS = 1024;
// This equals the smallest table row. GetHARDWAREInfo and ApplyHardwareInfo raise PIXELS to it,
// which also keeps the later divisions by PIXELS in ApplyHardwareInfo and ApplyFamily away from
// zero.
constexpr int16_t PIXELS_FLOOR = 256;

// ---------------------------------------------------------------- choice lists
const Choice GAIN_LIST[] = {{"LOW CCD-GAIN", 0}, {"HIGH CCD-GAIN", 1}};
// A Speed family gets only the first two items. QUAD-SPEED is added for a SpeedQuad family or for
// a model row with quadSpeed set.
const Choice SPEED_LIST[] = {{"NORMAL-SPEED", 0}, {"DOUBLE-SPEED", 1}, {"QUAD-SPEED", 2}};
// Each item's value is its count. An AvgList::To512 family gets all but the last item, ten in all,
// ending at 512.
const Choice AVERAGE_LIST[] = {{"  1", 1},   {"  2", 2},   {"  4", 4},   {"  8", 8},
                             {" 16", 16},  {" 32", 32},  {" 64", 64},  {"128", 128},
                             {"256", 256}, {"512", 512}, {"1024", 1024}};
// The fourth item, the DIRT-PART one, is offered only when FW-VERSION is above 400.
const Choice INTTRIG_LIST[] = {{"DISABLE OBJECT-TRIGG", 0},
                             {"ENABLE DRAK-PIX-TRIGG", 1},
                             {"ENABLE LIGHT-PIX-TRIGG", 2},
                             {"ENABLE DIRT-PART-TRIGG", 3}};
// This list is used when the output variant HWTYPE is 1. The fifth item needs FW-VERSION above
// 400, so version 400 itself gives four items.
const Choice OUT2_LIST[] = {{"[-]OUT0, [+]OUT1", 0},
                          {"[-]OUT0, [OK]OUT1", 1},
                          {"[OK]OUT0, [+]OUT1", 2},
                          {"[TRG]OUT0, [+]OUT1", 3},
                          {"[DIRT]OUT0, [PART]OUT1", 4}};
// This list is used for any other HWTYPE, including the start-up value 0. The fourth item needs
// FW-VERSION above 400.
const Choice OUT3_LIST[] = {{"[ - ]OUT0, [+]OUT1, [OK]OUT2", 0},
                          {"[TRG]OUT0, [+]OUT1, [OK]OUT2", 1},
                          {"[TRG]OUT0, [-]OUT1, [OK]OUT2", 2},
                          {"[DRT]OUT0, [PRT]OUT1, [OK]OUT2", 3}};

// ---------------------------------------------------------------- families
enum class AdcRule { Is1024Else256, Is256Else1024, Always1024 };
// Gain installs GAIN_LIST, Speed installs the first two SPEED_LIST items, and SpeedQuad installs
// all three.
enum class CcdList { Gain, Speed, SpeedQuad };
// With Unchanged, ApplyFamily does not refill the average list at all, so the page keeps whatever
// items it held before.
enum class AvgList { To1024, To512, Unchanged };

// The value is negative so that both tests on it work: a model's range is used only when it is
// above 0.0, and a family's range only when it differs from this value.
constexpr double PER_MODEL = -1.0;
// No int FW_VERSION can exceed INT_MAX, so a family with this value keeps the IN1 list hidden.
constexpr int IN1_NEVER = INT_MAX;

// Options a family row may add (the default is none of them).
enum FamilyOption : unsigned {
    LISTED_MODELS_ONLY = 1u << 0,     // mm decimals and target only for a listed HW-TYPE
    DIM_OUTPUTS = 1u << 1,            // the digital-output list is dimmed
    FREE_TRIGGER_CONTROLS = 1u << 2,  // the trigger controls are made usable
    HARDWARE_MODE_DIMMED = 1u << 3,   // the hardware-mode choice is dimmed for every HW-TYPE
    KEEPS_YSCALE = 1u << 4,           // YSCALE_FAC is left as it is
};

// One family row. A row is written with named setters, each setting one column of
// the family table, so that no value depends on its position.
struct Family {
    int32_t modelCode = 0;          // 0: the row for any other model code
    double maxRangeMm = PER_MODEL;  // PER_MODEL: set by the model row only
    // ApplyFamily copies this unchanged into records.PRECISION.
    uint16_t precision = 0;
    int mmDecimals[3] = {0, 0, 0};  // millimetre value, upper tolerance, lower tolerance
    AdcRule adc = AdcRule::Always1024;
    CcdList ccd = CcdList::Speed;
    int thdTarget = EEPROM;         // RAM or EEPROM
    // When true, the threshold-target switch is dimmed after ApplyFamily has set it to thdTarget,
    // so it cannot be changed on the panel.
    bool targetFixed = true;
    AvgList average = AvgList::Unchanged;
    int in1ShownAbove = IN1_NEVER;  // IN1 list visible when FW-VERSION is above this
    const char *in0SaveText = "";   // IN0 item 3
    const char *in1TeachText = "";  // IN1 item 1
    const char *in1SaveText = "";   // IN1 item 2
    // These five flags are set only through options(), one per FamilyOption bit.
    bool listedModelsOnly = false;
    bool dimOutputs = false;
    bool freeTriggerControls = false;
    bool hardwareModeDimmed = false;
    bool keepsYScale = false;

    // Every column not touched by a setter keeps the default written above, so a row that skips a
    // setter takes that default.
    constexpr explicit Family(int32_t code) : modelCode(code) {}
    // Each setter returns a changed copy and leaves *this as it is, so the chained calls in
    // FAMILIES build each row as a compile-time constant.
    constexpr Family range(double mm) const { Family f = *this; f.maxRangeMm = mm; return f; }
    constexpr Family decimals(uint16_t displays, int value, int upper, int lower) const
    {
        Family f = *this;
        f.precision = displays;
        f.mmDecimals[0] = value;
        f.mmDecimals[1] = upper;
        f.mmDecimals[2] = lower;
        return f;
    }
    constexpr Family video(AdcRule rule, CcdList list) const { Family f = *this; f.adc = rule; f.ccd = list; return f; }
    constexpr Family target(int where, bool fixed) const
    {
        Family f = *this;
        f.thdTarget = where;
        f.targetFixed = fixed;
        return f;
    }
    constexpr Family averages(AvgList list) const { Family f = *this; f.average = list; return f; }
    constexpr Family in1Above(int fwVersion) const { Family f = *this; f.in1ShownAbove = fwVersion; return f; }
    constexpr Family texts(const char *in0Save, const char *in1Teach, const char *in1Save) const
    {
        Family f = *this;
        f.in0SaveText = in0Save;
        f.in1TeachText = in1Teach;
        f.in1SaveText = in1Save;
        return f;
    }
    // This sets all five flags at once and clears those whose bit is absent. A second call in a
    // chain replaces the first rather than adding to it.
    constexpr Family options(unsigned bits) const
    {
        Family f = *this;
        f.listedModelsOnly = (bits & LISTED_MODELS_ONLY) != 0;
        f.dimOutputs = (bits & DIM_OUTPUTS) != 0;
        f.freeTriggerControls = (bits & FREE_TRIGGER_CONTROLS) != 0;
        f.hardwareModeDimmed = (bits & HARDWARE_MODE_DIMMED) != 0;
        f.keepsYScale = (bits & KEEPS_YSCALE) != 0;
        return f;
    }
};

constexpr const char *RAM_LH = "SAVE VTHD->RAM  L/H";
constexpr const char *EE_LH = "SAVE VTHD->EE  L/H";
constexpr const char *TEACH_LH = "TEACH/RESET  L/H";

// The row with model code 0 must stay last. FindFamily never compares it and returns it for any
// code no other row has, and StartUpBasis takes it as the start-up family. For example, 402078
// finds the eighth row and 12345 finds the last.
constexpr Family FAMILIES[] = {
    Family(102130).range(12.8).decimals(3, 3, 3, 3).video(AdcRule::Is1024Else256, CcdList::Gain)
        .target(RAM, false).averages(AvgList::To1024).in1Above(IN1_NEVER)
        .texts(RAM_LH, TEACH_LH, RAM_LH).options(FREE_TRIGGER_CONTROLS),
    Family(102132).range(16.256).decimals(2, 2, 2, 2).video(AdcRule::Is256Else1024, CcdList::Speed)
        .target(EEPROM, true).averages(AvgList::To1024).in1Above(406)
        .texts(RAM_LH, TEACH_LH, "SAVE VTHD->RAM L/H").options(FREE_TRIGGER_CONTROLS),
    Family(402057).range(PER_MODEL).decimals(3, 3, 3, 3).video(AdcRule::Is1024Else256, CcdList::Gain)
        .target(RAM, false).averages(AvgList::To1024).in1Above(IN1_NEVER)
        .texts("SAVE VTHD->RAM L/H", TEACH_LH, RAM_LH).options(FREE_TRIGGER_CONTROLS),
    Family(402058).range(PER_MODEL).decimals(3, 3, 3, 3).video(AdcRule::Is1024Else256, CcdList::Gain)
        .target(RAM, false).averages(AvgList::To1024).in1Above(IN1_NEVER)
        .texts("SAVE VTHD->RAM L/H", TEACH_LH, RAM_LH).options(DIM_OUTPUTS),
    Family(402059).range(PER_MODEL).decimals(3, 3, 3, 3).video(AdcRule::Is256Else1024, CcdList::SpeedQuad)
        .target(RAM, false).averages(AvgList::To1024).in1Above(402)
        .texts(RAM_LH, TEACH_LH, RAM_LH).options(FREE_TRIGGER_CONTROLS),
    Family(402067).range(97.536).decimals(2, 2, 2, 2).video(AdcRule::Is256Else1024, CcdList::Speed)
        .target(EEPROM, true).averages(AvgList::Unchanged).in1Above(406)
        .texts("SAVE VTHD->EE", "TEACH/RESET IN1 L/H", "SAVE VTHD->RAM IN1 L/H").options(FREE_TRIGGER_CONTROLS),
    Family(402072).range(74.9).decimals(2, 2, 2, 2).video(AdcRule::Is256Else1024, CcdList::Speed)
        .target(EEPROM, true).averages(AvgList::To512).in1Above(406)
        .texts(EE_LH, TEACH_LH, EE_LH).options(FREE_TRIGGER_CONTROLS),
    Family(402078).range(48.768).decimals(2, 2, 2, 2).video(AdcRule::Is256Else1024, CcdList::Speed)
        .target(EEPROM, true).averages(AvgList::To512).in1Above(406)
        .texts(EE_LH, TEACH_LH, EE_LH).options(FREE_TRIGGER_CONTROLS),
    Family(402111).range(28.672).decimals(3, 3, 3, 3).video(AdcRule::Is256Else1024, CcdList::SpeedQuad)
        .target(EEPROM, true).averages(AvgList::To512).in1Above(401)
        .texts(EE_LH, TEACH_LH, EE_LH).options(LISTED_MODELS_ONLY | FREE_TRIGGER_CONTROLS | HARDWARE_MODE_DIMMED),
    // any other model code
    Family(0).range(8.0).decimals(2, 3, 2, 2).video(AdcRule::Always1024, CcdList::Speed)
        .target(EEPROM, true).averages(AvgList::To1024).in1Above(400)
        .texts("SAVE VTHD->EE", "TEACH/RESET IN1 L/H", "SAVE VTHD->EE IN1 L/H").options(KEEPS_YSCALE),
};
// The count includes the code-0 row; FindFamily stops one row short of it.
constexpr std::size_t FAMILY_COUNT = sizeof FAMILIES / sizeof FAMILIES[0];

// ---------------------------------------------------------------- models
struct Model {
    int32_t modelCode;          // 0: the row for any other model code
    int32_t hwTypes[3];         // unused slots are 0
    const char *lines[4];
    uint16_t hwtype;            // output variant
    // True un-dims the hardware-mode choice and false dims it. The family's HARDWARE_MODE_DIMMED
    // option dims it again right after.
    bool hardwareModeUsable;
    double maxRangeMm;          // PER_MODEL here means: the family's value
    bool teachOnIn0;            // IN0 item 5 reads "TEACH IN0 L/H"; the IN1 list is dimmed
    bool quadSpeed;             // the CCD mode list gets "QUAD-SPEED"
    bool dimIntTrigger;         // the internal-trigger list is dimmed
};

constexpr const char *RES8 = "resolution    = +/- 8 µm";
constexpr const char *RES2 = "resolution    = +/- 2 µm";
constexpr const char *BLANKS25 = "                         ";

// A family code may have several rows, told apart by HW-TYPE, and FindModel takes the first row
// whose family code and HW-TYPE both match. For example, 402059 with HW-TYPE 801961 gives the
// SL-CL row, and with 800873 the CL row.
const Model MODELS[] = {
    {102130, {120}, {"-------- K-ORB-MX-12 --------", "2048 subpixel - pixel-pitch = 6.25µm", "working range = 12.8 mm",
                     "resolution    = +/- 7 µm"}, 2, true, 12.8, false, false, false},
    {102132, {800875, 800896}, {"-------- K-ORB-MX-(F)-16-CL --------", "2048 subpixel - pixel-pitch =  7.938 µm",
                                "working range = 16.2 mm", RES8}, 1, false, PER_MODEL, false, false, false},
    {102132, {800893}, {"-------- K-ORB-MX-(F)-16 --------", "2048 subpixel - pixel-pitch = 7.938µm",
                        "working range = 16.2 mm", RES8}, 2, true, PER_MODEL, false, false, false},
    {402057, {250}, {"-------- K-ORB-MX-25 --------", "4096 subpixel - pixel-pitch = 6.25µm", "working range = 25 mm",
                     "resolution    = +/- 7 µm"}, 2, true, 25.6, false, false, false},
    {402057, {350}, {"-------- K-ORB-MX-35 --------", "4096 subpixel ", "working range = 35 mm",
                     "resolution    = +/- 9 µm"}, 2, true, 35.0, false, false, false},
    {402058, {80}, {"-------- K-ORB-MX-8 --------", "8192 subpixel - pixel-pitch = 0.975µm", "working range = 7.9 mm",
                    "resolution    = +/- 1 µm"}, 2, true, 7.987, false, false, false},
    {402059, {800853}, {"-------- K-ORB-MX-6-CON1 --------", "4096-subpixel;  1.563µm pixel-pitch",
                        "working range = 6.4 mm", RES2}, 2, true, 6.4, false, false, false},
    {402059, {800873, 800891}, {"-------- K-ORB-MX-(F)-6-CL --------", "4096-subpixel;  1.563µm pixel-pitch",
                                "working range = 6.4 mm", RES2}, 1, false, 6.4, false, false, false},
    {402059, {801961}, {"-------- K-ORB-MX-F-6-SL-CL --------", "3584-subpixel;  1.563µm pixel-pitch",
                        "working range = 5.6 mm", RES2}, 1, false, 5.6, true, false, false},
    {402067, {800851}, {"-------- K-ORB-MX-100 --------", "12288 subpixel - pixel-pitch = 7.938µm",
                        "working range = 97.5 mm", RES8}, 2, true, PER_MODEL, false, false, false},
    {402067, {800889}, {"-------- K-ORB-MX-100-CL --------", "12288 subpixel - pixel-pitch = 7.938µm",
                        "working range = 97.5 mm", RES8}, 1, false, PER_MODEL, false, false, false},
    {402072, {800848}, {"-------- K-ORB-MX-75 --------", "9216 subpixel - pixel-pitch = 7.938µm",
                        "working range = 73.2 mm", RES8}, 2, true, PER_MODEL, false, false, false},
    {402072, {800887}, {"-------- K-ORB-MX-75-CL --------", "9216 subpixel - pixel-pitch = 7.938µm",
                        "working range = 73.2 mm", RES8}, 1, false, PER_MODEL, false, false, false},
    {402078, {800845}, {"-------- K-ORB-MX-50 --------", "6144 subpixel - pixel-pitch = 7.938µm",
                        "working range = 48.8 mm", RES8}, 2, true, PER_MODEL, false, false, false},
    {402078, {800884}, {"-------- K-ORB-MX-50-CL --------", "6144 subpixel - pixel-pitch =  7.938µm",
                        "working range = 48.8 mm", RES8}, 1, false, PER_MODEL, false, false, false},
    {402078, {800050}, {"-------- K-ORB-MX-PREA-50 --------", "6144 subpixel - pixel-pitch =  7.938µm",
                        "working range = 48.8 mm", RES8}, 1, false, PER_MODEL, false, true, true},
    {402111, {800881}, {"-------- K-ORB-MX-28-CL --------", "16k-subpixel;  1.75µm pixel-pitch",
                        "working range = 28.6 mm", RES2}, 1, false, PER_MODEL, false, false, false},
    {402111, {801595}, {"-------- WYT1220-28 --------", "16k-subpixel;  1.75µm pixel-pitch",
                        "working range = 28.6 mm", RES2}, 1, false, PER_MODEL, false, false, false},
};
// Any other model code, whatever its HW-TYPE.
const Model UNKNOWN_MODEL = {0, {0}, {"No information avialable!", BLANKS25, BLANKS25, BLANKS25}, 2, false, 8.0,
                             false, false, false};

// ApplyHardwareInfo also un-dims MAIN_LAMP1B for any other HW-TYPE, so a following sensor gets it
// back.
constexpr int32_t HWTYPE_SL_CL = 801961;   // its second lamp of the first pair is dimmed

// ---------------------------------------------------------------- resolution line
struct ResolutionRule {
    int32_t modelCodes[4];
    const char *mode1;
    const char *mode2;
    const char *otherwise;
};
// The zero padding slots of the shorter row never match, because Contains rejects 0. For example,
// model code 402072 in mode 2 gives "+/- 32 µm", and in mode 0 it gives RES8.
const ResolutionRule RESOLUTION_RULES[] = {
    {{1412, 102132, 402072, 402078}, "resolution    = +/- 16 µm", "resolution    = +/- 32 µm", RES8},
    {{402059, 402111}, "resolution    = +/- 4 µm", "resolution    = +/- 8 µm", RES2},
};

// ---------------------------------------------------------------- nominal data
struct NominalRow {
    int32_t hwTypes[3];
    NominalData data;
};
// The range in µm agrees with the model rows' working range; for example, 801961 has 5600 µm
// against the 5.6 mm of its model row.
const NominalRow NOMINAL_TABLE[] = {
    {{800848, 800887, 801371}, {7.938, 73152, 9216}},
    {{800851, 800889, 801373}, {7.938, 97537, 12288}},
    {{800853, 800873, 800891}, {1.563, 6400, 4096}},
    {{800875, 800893, 800896}, {7.938, 16256, 2048}},
    {{800881, 801595}, {1.75, 28672, 16384}},
    {{801961}, {1.563, 5600, 3584}},
};
const NominalData NOMINAL_OTHER = {7.938, 48768, 6144};

// Items of the hardware-type selector: every hardware type the panel knows.
const Choice HWTYPE_SELECTOR[] = {
    {"800845 MX-50", 800845},       {"800884 MX-50-CL", 800884},   {"800050 MX-PREA-50", 800050},
    {"800848 MX-75", 800848},       {"800887 MX-75-CL", 800887},   {"801371 MX-75", 801371},
    {"800851 MX-100", 800851},      {"800889 MX-100-CL", 800889},  {"801373 MX-100", 801373},
    {"800853 MX-6-CON1", 800853},   {"800873 MX-6-CL", 800873},    {"800891 MX-F-6-CL", 800891},
    {"801961 MX-F-6-SL-CL", 801961}, {"800875 MX-16-CL", 800875},  {"800893 MX-16", 800893},
    {"800896 MX-F-16-CL", 800896},  {"800881 MX-28-CL", 800881},   {"801595 WYT1220-28", 801595},
    {"120 MX-12", 120},             {"250 MX-25", 250},            {"350 MX-35", 350},
    {"80 MX-8", 80},
};

// This returns false for 0 before the loop. The zero-filled spare slots in hwTypes and modelCodes
// therefore never match, and a HW-TYPE of 0 finds no model or nominal row.
bool Contains(const int32_t *list, std::size_t n, int32_t v)
{
    if (v == 0)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (list[i] == v)
            return true;
    return false;
}

// This scans every row but the last by model code. The last row is the answer for any code not
// found, 0 included.
const Family &FindFamily(int32_t modelCode)
{
    for (std::size_t i = 0; i + 1 < FAMILY_COUNT; ++i)
        if (FAMILIES[i].modelCode == modelCode)
            return FAMILIES[i];
    return FAMILIES[FAMILY_COUNT - 1];
}

// The model row of a listed family, or nullptr when its HW-TYPE is not listed.
const Model *FindModel(const Family &fam, int32_t hwType)
{
    // The "any other" family has one model row for every HW-TYPE, so this branch never returns
    // nullptr.
    if (fam.modelCode == 0)
        return &UNKNOWN_MODEL;
    for (const Model &m : MODELS)
        if (m.modelCode == fam.modelCode && Contains(m.hwTypes, 3, hwType))
            return &m;
    return nullptr;
}

// What the lists that follow the sensor are chosen by: the family and model rows,
// the firmware version and the output variant (HWTYPE).
struct ListBasis {
    const Family *fam;
    const Model *model;   // nullptr: a HW-TYPE the family does not list
    int fwVersion;
    uint16_t hwtype;
};

// The lists as they stand before any sensor answered: those of the "any other"
// family, a firmware that has every item and the three-output variant.
constexpr int STARTUP_FW_VERSION = 409;
// With model nullptr, neither quadSpeed nor teachOnIn0 applies, and HWTYPE 0 selects the
// three-output list.
ListBasis StartUpBasis() { return ListBasis{&FAMILIES[FAMILY_COUNT - 1], nullptr, STARTUP_FW_VERSION, 0}; }

// count must not exceed the array's length. Every caller here passes std::size of that array or
// less.
std::vector<Choice> FirstItems(const Choice *items, std::size_t count) { return std::vector<Choice>(items, items + count); }

// The items of a list that follows the sensor, for one basis; empty for any other control.
std::vector<Choice> ListItems(int panel, int control, const ListBasis &b)
{
    const Family &fam = *b.fam;
    // Only the family's ccd column and the model's quadSpeed flag decide this list; the firmware
    // version plays no part. For example, family 402078 with the PREA-50 row gets three items, and
    // with the plain MX-50 row it gets two.
    if (panel == pPara2 && control == PARA2_DROPopMode) {
        if (fam.ccd == CcdList::Gain)
            return FirstItems(GAIN_LIST, std::size(GAIN_LIST));
        return FirstItems(SPEED_LIST, (fam.ccd == CcdList::SpeedQuad || (b.model && b.model->quadSpeed)) ? 3 : 2);
    }
    if (panel == pPara1 && control == PARA1_DROPaverage)   // a family that keeps the list keeps the start-up one
        return FirstItems(AVERAGE_LIST, std::size(AVERAGE_LIST) - (fam.average == AvgList::To512 ? 1 : 0));
    if (panel == pPara2 && control == PARA2_DROP_Trig0Mode) {
        // Item 3 comes from the family and item 5 from the model row. With no model row (start-up,
        // or an unlisted HW-TYPE), item 5 is the laser-on text.
        const bool teachOnIn0 = b.model && b.model->teachOnIn0;
        return {{"NOT USED", 0},       {"TRIGG-IN0 L/H", 1}, {"TRIGG-IN0 HIGH", 2}, {fam.in0SaveText, 3},
                {"OUTPUT WIDTH", 4}, {teachOnIn0 ? "TEACH IN0 L/H" : "LASER-ON IN0 HIGH", 5}};
    }
    // The item values are 0, 1, 3 and 5, so no IN1 item carries 2 or 4.
    if (panel == pPara2 && control == PARA2_DROP_Trig1Mode)
        return {{"NOT USED", 0}, {fam.in1TeachText, 1}, {fam.in1SaveText, 3}, {"LASER-ON IN1 HIGH", 5}};
    if (panel == pPara1 && control == PARA1_DROPintrgMode)
        return FirstItems(INTTRIG_LIST, b.fwVersion > 400 ? 4 : 3);
    if (panel == pPara1 && control == PARA1_DROPoutmode) {
        // HWTYPE 1 gets OUT2_LIST. Any other value, including the start-up 0, gets OUT3_LIST.
        if (b.hwtype == 1)
            return FirstItems(OUT2_LIST, b.fwVersion > 400 ? 5 : 4);
        return FirstItems(OUT3_LIST, b.fwVersion > 400 ? 4 : 3);
    }
    if (panel == pPara2 && control == PARA2_DROPvthdmode) {
        std::vector<Choice> items;
        // Firmware above 403 gets all THD_MODE_COUNT modes; 403 or below gets only the first two.
        const int n = b.fwVersion > 403 ? THD_MODE_COUNT : 2;
        for (int i = 0; i < n; ++i)
            items.push_back(Choice{THD_MODE_LABELS[i], i});
        return items;
    }
    // Any other panel and control pair gets an empty list, which ModelListItems passes on
    // unchanged.
    return {};
}

// The basis of the lists the pages hold for the sensor `records` describes: the
// start-up lists until a model was set up (ApplyFamily makes pixB 1).
ListBasis BasisOf(const DeviceRecords &records)
{
    // pixB stays 0 until ApplyFamily sets it to 1. Until then the start-up lists are reported,
    // even if hwinfo already holds a reply.
    if (records.pixB == 0)
        return StartUpBasis();
    // This rebuilds the basis ApplyFamily used, from the stored hwinfo and HWTYPE.
    const Family &fam = FindFamily(records.hwinfo.MODEL_CODE);
    return ListBasis{&fam, FindModel(fam, records.hwinfo.HW_TYPE), records.hwinfo.FW_VERSION, records.HWTYPE};
}

void FillFromBasis(int panel, int control, const ListBasis &b)
{
    // The pages and ModelListItems both draw their items from ListItems.
    const std::vector<Choice> items = ListItems(panel, control, b);
    FillList(panel, control, items.data(), items.size());
}

// All six trigger controls get the same state. ApplyFamily calls this only to un-dim them, for a
// family with FREE_TRIGGER_CONTROLS and without DIM_OUTPUTS.
void SetTriggerControlsDimmed(bool dimmed)
{
    SetDimmed(pPara1, PARA1_DROPintrgMode, dimmed);
    SetDimmed(pPara1, PARA1_NUMtrgPix, dimmed);
    SetDimmed(pPara1, PARA1_DROPoutmode, dimmed);
    SetDimmed(pPA, MAIN_DARKPIX, dimmed);
    SetDimmed(pPA, MAIN_TRIGLAMP, dimmed);
    SetDimmed(pPA, MAIN_TRIGFRAME, dimmed);
}

// Is1024Else256 gives 256 for any reported range except 1024, Is256Else1024 gives 1024 for any
// except 256, and Always1024 ignores the report. For example, a reported 512 gives 256 under the
// first rule and 1024 under the second.
uint16_t AdcMaxFor(AdcRule rule, int16_t adcRange)
{
    switch (rule) {
    case AdcRule::Is1024Else256: return adcRange == 1024 ? 1024 : 256;
    case AdcRule::Is256Else1024: return adcRange == 256 ? 256 : 1024;
    default: return 1024;
    }
}

// The family and model rows, in their order of application.
void ApplyFamily(const Family &fam, const Model *model)
{
    DeviceRecords &records = Session().records;
    // The model lines and the per-model values of a listed HW-TYPE.
    if (model) {
        for (int i = 0; i < 4; ++i)
            ReplaceTextBoxLine(pCalib, CALIB_MODELINFO, i, model->lines[i]);
        records.HWTYPE = model->hwtype;
        SetDimmed(pPara2, PARA2_DROPhardware, !model->hardwareModeUsable);
        // PER_MODEL rows are skipped here. For example, family 402057 with HW-TYPE 350 ends at
        // 35.0 mm, since that family's range is PER_MODEL.
        if (model->maxRangeMm > 0.0)
            records.MAXRANGE_MM = model->maxRangeMm;
        if (model->teachOnIn0)
            SetDimmed(pPara2, PARA2_DROP_Trig1Mode, true);   // nothing un-dims it again
    }
    if (fam.hardwareModeDimmed)
        SetDimmed(pPara2, PARA2_DROPhardware, true);

    // Millimetre decimals, CCD mode list, threshold target.
    const bool familyWide = !fam.listedModelsOnly || model;
    // For 402111, which has LISTED_MODELS_ONLY, an unlisted HW-TYPE leaves the decimals and the
    // target switch as the previous sensor set them. Every other family sets them regardless.
    if (familyWide) {
        SetCtrlAttribute(pPA, MAIN_MVAL_MM, ATTR_PRECISION, fam.mmDecimals[0]);
        SetCtrlAttribute(pPA, MAIN_TOL_UP_MM, ATTR_PRECISION, fam.mmDecimals[1]);
        SetCtrlAttribute(pPA, MAIN_TOL_LO_MM, ATTR_PRECISION, fam.mmDecimals[2]);
    }
    // The basis must be built after records.HWTYPE is written, or the output list would follow the
    // previous variant. With no model row, HWTYPE keeps its earlier value.
    const ListBasis basis{&fam, model, records.hwinfo.FW_VERSION, records.HWTYPE};   // HWTYPE as the model just set it
    FillFromBasis(pPara2, PARA2_DROPopMode, basis);
    if (familyWide) {
        SetCtrlVal(pPara2, PARA2_BINSWTarget, fam.thdTarget);
        SetDimmed(pPara2, PARA2_BINSWTarget, fam.targetFixed);
    }

    // The trigger controls. A model whose internal trigger is dimmed keeps it
    // dimmed although its family frees the other trigger controls.
    if (fam.dimOutputs)
        SetDimmed(pPara1, PARA1_DROPoutmode, true);
    else if (fam.freeTriggerControls)
        SetTriggerControlsDimmed(false);
    // This must follow the un-dimming above, which would otherwise clear it. Only the PREA-50 row
    // sets dimIntTrigger.
    if (model && model->dimIntTrigger)
        SetDimmed(pPara1, PARA1_DROPintrgMode, true);

    FillFromBasis(pPara2, PARA2_DROP_Trig0Mode, basis);
    FillFromBasis(pPara2, PARA2_DROP_Trig1Mode, basis);

    // An Unchanged family, 402067 in the table, leaves the average list as the page holds it.
    if (fam.average != AvgList::Unchanged)
        FillFromBasis(pPara1, PARA1_DROPaverage, basis);

    FillFromBasis(pPara1, PARA1_DROPintrgMode, basis);
    FillFromBasis(pPara1, PARA1_DROPoutmode, basis);

    // The list is shown only when FW_VERSION is strictly above the threshold. For example, family
    // 402072 shows it from 407 on, and IN1_NEVER families hide it for any firmware.
    SetVisible(pPara2, PARA2_DROP_Trig1Mode, records.hwinfo.FW_VERSION > fam.in1ShownAbove);

    // pixB 1 is what BasisOf reads as "a model was set up". pixE takes PIXELS after the floor and
    // fallback applied in ApplyHardwareInfo.
    records.pixB = 1;
    records.pixE = static_cast<uint16_t>(records.hwinfo.PIXELS);
    // This runs after the model row, so a family with its own range wins over the model's.
    if (fam.maxRangeMm != PER_MODEL)
        records.MAXRANGE_MM = fam.maxRangeMm;
    records.PRECISION = fam.precision;
    // For example, family 402078 with 6144 pixels gives 48.768 / 6144 = 0.0079375. The "any other"
    // family keeps the earlier YSCALE_FAC.
    if (!fam.keepsYScale)
        records.YSCALE_FAC = records.MAXRANGE_MM / records.hwinfo.PIXELS;
    records.ADCMAX = AdcMaxFor(fam.adc, records.hwinfo.ADC_RANGE);

    // This shows the reported serial number and puts the reported HW-TYPE into the hardware-type
    // selector on the calibration page.
    SetCtrlVal(pCal2, CAL2_SERNO, static_cast<int>(records.hwinfo.SER_NO));
    SetCtrlVal(pCal2, CAL2_DROPhwtype, static_cast<int>(records.hwinfo.HW_TYPE));
}

} // namespace

std::string SensorModelName()
{
    const Model *model = FindModel(FindFamily(Session().records.hwinfo.MODEL_CODE), Session().records.hwinfo.HW_TYPE);
    // The UNKNOWN_MODEL row and an unlisted HW-TYPE both give an empty name.
    if (!model || model == &UNKNOWN_MODEL)
        return {};
    const std::string line = model->lines[0];
    // Only leading and trailing dashes and spaces are removed; inner dashes stay. For example,
    // "-------- K-ORB-MX-50 --------" becomes "K-ORB-MX-50".
    const std::size_t first = line.find_first_not_of("- ");
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of("- ") - first + 1);
}

int VideoStep(int pixels)
{
    // This is a linear search, and a count between or outside the table's rows returns 0.
    for (const StepRow &r : STEP_TABLE)
        if (r.pixels == pixels)
            return r.step;
    return 0;
}

NominalData NominalDataFor(int32_t hwType)
{
    // HW-TYPE 0 and any unlisted type get NOMINAL_OTHER. Its values match the 6144-pixel types
    // absent from the table, such as 800845, 800884 and 800050.
    for (const NominalRow &r : NOMINAL_TABLE)
        if (Contains(r.hwTypes, 3, hwType))
            return r.data;
    return NOMINAL_OTHER;
}

double NominalPixelPitchUm(int32_t modelCode, int32_t hwType, int pixels)
{
    const Family &fam = FindFamily(modelCode);
    // The "any other" family's 8.0 mm is never used here, because its code 0 returns 0 first.
    if (fam.modelCode == 0 || pixels <= 0)
        return 0.0;
    const Model *model = FindModel(fam, hwType);
    // The model's range is preferred when it is positive; otherwise the family's range is used.
    // For example, 402078 with 6144 pixels gives 48.768 * 1000 / 6144 = 7.9375 µm.
    const double rangeMm = model && model->maxRangeMm > 0.0 ? model->maxRangeMm : fam.maxRangeMm;
    if (rangeMm <= 0.0)
        return 0.0;   // a family whose range comes with the model, and a model it does not list
    return rangeMm * 1000.0 / pixels;
}

RecordRead<HWINFO> ReadHWINFO()
{
    RecordRead<HWINFO> read;
    // A busy link refuses the read before anything is sent, and the outcome reports it.
    if (RefuseWhileBusy()) {
        read.outcome = ReadOutcome::Refused;
        return read;
    }
    FillTxBuf(ORD_HWINFO, 0, nullptr, 0);
    // DataExchange must return 1 and the header's length must cover the whole record. Decoding
    // then starts just past the header in the receive buffer.
    if (DataExchange(HEADER_SIZE) == 1 && Session().linkState.head.len >= HWINFO_SIZE) {
        (void)DecodeHWINFO(Session().linkState.szReadBuf + HEADER_SIZE, HWINFO_SIZE, read.record);   // the length is checked above
        read.outcome = ReadOutcome::Read;
    } else {
        // A reply shorter than the record fails too.
        Session().szStatus = "Timeout-RS-232...";
    }
    return read;
}

int GetHARDWAREInfo()
{
    DeviceRecords &records = Session().records;
    const RecordRead<HWINFO> read = ReadHWINFO();
    // A refused read changes nothing, not even the PIXELS floor.
    if (read.outcome == ReadOutcome::Refused)
        return 0;
    if (read.ok())
        records.hwinfo = read.record;
    // The floor is applied to the stored record even when the read failed, so a stale record still
    // has at least 256 pixels.
    if (records.hwinfo.PIXELS < PIXELS_FLOOR)
        records.hwinfo.PIXELS = PIXELS_FLOOR;
    if (!read.ok())
        return 0;
    if (Session().linkState.head.order != ORD_HWINFO)
        return 1;   // another order's reply: the model is left as it was
    ApplyHardwareInfo();
    return 1;
}

void ApplyHardwareInfo()
{
    DeviceRecords &records = Session().records;
    // ApplyHardwareInfo is public, so it floors PIXELS itself rather than relying on
    // GetHARDWAREInfo.
    if (records.hwinfo.PIXELS < PIXELS_FLOOR)
        records.hwinfo.PIXELS = PIXELS_FLOOR;
    SetAxisScalingMode(pPA, MAIN_VIDEOGRAPH, VAL_XAXIS, true, 1.0, records.hwinfo.PIXELS);

    int step = VideoStep(records.hwinfo.PIXELS);
    // A count with no table row is replaced by 1024 with step 4. xArray_pix, pixE, YSCALE_FAC and
    // the millimetre table below then all use 1024.
    if (step == 0) {
        step = FALLBACK_STEP;
        records.hwinfo.PIXELS = FALLBACK_PIXELS;
    }
    // For example, 6144 pixels give step 24, so point i sits at pixel 24 * i.
    for (int i = 0; i < VIDEO_POINTS; ++i)
        records.xArray_pix[i] = static_cast<double>(i * step);

    const Family &fam = FindFamily(records.hwinfo.MODEL_CODE);
    // This runs after the fallback, because ApplyFamily divides by PIXELS and copies it into pixE.
    ApplyFamily(fam, FindModel(fam, records.hwinfo.HW_TYPE));

    SetDimmed(pPA, MAIN_LAMP1B, records.hwinfo.HW_TYPE == HWTYPE_SL_CL);
    // This is filled after ApplyFamily has set pixB, so BasisOf yields the sensor's basis rather
    // than the start-up one.
    FillFromBasis(pPara2, PARA2_DROPvthdmode, BasisOf(records));

    for (int i = 0; i < VIDEO_POINTS; ++i)
        records.xArray_mm[i] = records.MAXRANGE_MM * records.xArray_pix[i] / records.hwinfo.PIXELS;

    // This reapplies the unit choice the millimetre switch shows, once the ranges and tables are
    // in place.
    ApplyUnits(GetCtrlValInt(pPA, MAIN_BINSWmillimeter) != 0);
}

void selectHARDWARE(int hwType)
{
    // The x size, divisor and µm offset are reset to fixed values before the nominal values are
    // written. For example, 801961 gives slope 1.563, range 5600 and evaluation end 3584.
    SetCtrlVal(pCal2, CAL2_XFSIZE, 2048);
    SetCtrlVal(pCal2, CAL2_XFDIVISOR, 1);
    SetCtrlVal(pCal2, CAL2_UMOFFSET, 0);
    const NominalData d = NominalDataFor(hwType);
    SetCtrlVal(pCal1, CAL1_NUMslope, d.slopeUm);
    SetCtrlVal(pCal2, CAL2_SLOPE, d.slopeUm);
    SetCtrlVal(pCal2, CAL2_UMRANGE, static_cast<int>(d.rangeUm));
    SetCtrlVal(pPA, MAIN_NEDITEdgeRight, d.evalEnd);
}

namespace {
// Line 3 of the model info box for a CCD operation mode; null for the model
// codes whose resolution does not follow the mode.
const char *ResolutionLine(int32_t modelCode, int ccdMode)
{
    // The first rule that lists the code wins. ccdMode 1 and 2 pick their own lines, and any other
    // mode gets the rule's default.
    for (const ResolutionRule &r : RESOLUTION_RULES)
        if (Contains(r.modelCodes, 4, modelCode))
            return ccdMode == 1 ? r.mode1 : ccdMode == 2 ? r.mode2 : r.otherwise;
    return nullptr;
}
} // namespace

void ShowResolutionLine(int ccdMode)
{
    if (const char *text = ResolutionLine(Session().records.hwinfo.MODEL_CODE, ccdMode))
        ReplaceTextBoxLine(pCalib, CALIB_MODELINFO, 3, text);
}

std::array<std::string, 4> ModelInfoLines(const HWINFO &hw, int ccdMode)
{
    std::array<std::string, 4> lines;
    if (const Model *model = FindModel(FindFamily(hw.MODEL_CODE), hw.HW_TYPE))
        for (std::size_t i = 0; i < lines.size(); ++i)
            lines[i] = model->lines[i];
    if (const char *text = ResolutionLine(hw.MODEL_CODE, ccdMode))
        lines[3] = text;
    return lines;
}

void InitCatalogueLists()
{
    // The start-up model (6144 pixels, three-output variant until a sensor answered).
    const ListBasis startUp = StartUpBasis();
    // These are the same seven lists that ApplyFamily and ApplyHardwareInfo refill later, each
    // built from the basis BasisOf reports while pixB is 0.
    FillFromBasis(pPara2, PARA2_DROPopMode, startUp);
    FillFromBasis(pPara1, PARA1_DROPaverage, startUp);
    FillFromBasis(pPara2, PARA2_DROP_Trig0Mode, startUp);
    FillFromBasis(pPara2, PARA2_DROP_Trig1Mode, startUp);
    FillFromBasis(pPara1, PARA1_DROPintrgMode, startUp);
    FillFromBasis(pPara1, PARA1_DROPoutmode, startUp);
    FillFromBasis(pPara2, PARA2_DROPvthdmode, startUp);
    FillList(pCal2, CAL2_DROPhwtype, HWTYPE_SELECTOR);
}

std::vector<Choice> ModelListItems(int panel, int control, const DeviceRecords &records)
{
    // This reads only the stored records, so it reports the items without touching any panel.
    return ListItems(panel, control, BasisOf(records));
}

int CC_DROPhwtype(int panel, int control, int event, void *, int, int)
{
    // The selector's value is the HW-TYPE number itself, as HWTYPE_SELECTOR gives each item. Any
    // other event is ignored.
    if (event == EVENT_COMMIT)
        selectHARDWARE(GetCtrlValInt(panel, control));
    return 0;
}

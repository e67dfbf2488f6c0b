// The check of parameter values: each kind of field on sensors whose lists and
// pixel counts differ, values a file or a command may carry (negative, beyond
// 16 bits), the evaluation window of a whole record, and agreement with the lists
// the pages show.
#include "link/session.h"
#include "model/controltable.h"
#include "model/paramcheck.h"
#include "modelstate.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The sensors the cases run on.
enum class Sensor {
    StartUp,   // no sensor answered yet: the start-up records and lists
    Mx50,      // 402078/800845, firmware 405, 6144 pixels, three outputs: average to 512
    Prea50,    // 402078/800050, firmware 405: CCD list with quad speed, two outputs
    Mx16Cl,    // 102132/800875, firmware 405, 2048 pixels, two outputs
    Mx12,      // 102130/120, firmware 400, 2048 pixels: gain list, short firmware lists
    Mx75,      // 402072/800848, firmware 405, 9216 pixels
};

const char *Name(Sensor s)
{
    switch (s) {
    case Sensor::StartUp: return "start-up";
    case Sensor::Mx50: return "MX-50";
    case Sensor::Prea50: return "MX-PREA-50";
    case Sensor::Mx16Cl: return "MX-16-CL";
    case Sensor::Mx12: return "MX-12";
    case Sensor::Mx75: return "MX-75";
    }
    return "?";
}

// Sets the session up for a sensor as the handshake would and returns its records.
const DeviceRecords &SetUpSensor(Sensor s)
{
    ResetModelState();
    DeviceRecords &records = Session().records;
    struct Hw {
        int32_t code, hw;
        int16_t fw, pixels;
    } hw{};
    switch (s) {
    case Sensor::StartUp: return records;
    case Sensor::Mx50: hw = {402078, 800845, 405, 6144}; break;
    case Sensor::Prea50: hw = {402078, 800050, 405, 6144}; break;
    case Sensor::Mx16Cl: hw = {102132, 800875, 405, 2048}; break;
    case Sensor::Mx12: hw = {102130, 120, 400, 2048}; break;
    case Sensor::Mx75: hw = {402072, 800848, 405, 9216}; break;
    }
    records.hwinfo.MODEL_CODE = hw.code;
    records.hwinfo.HW_TYPE = hw.hw;
    records.hwinfo.FW_VERSION = hw.fw;
    records.hwinfo.PIXELS = hw.pixels;
    records.hwinfo.ADC_RANGE = 1024;
    ApplyHardwareInfo();
    return records;
}

const PsetField &Field(const char *tag)
{
    for (const PsetField &f : PSET_FIELDS)
        if (std::strcmp(f.tag, tag) == 0)
            return f;
    ADD_FAILURE() << "no field " << tag;
    return PSET_FIELDS[0];
}

class ParamCheckTest : public ::testing::Test {
protected:
    void SetUp() override { ResetModelState(); }
};

} // namespace

// One field and value (the value checked alone), or a whole record: the start-up
// record with the named fields set (checked with the rule that spans fields).
TEST_F(ParamCheckTest, FieldsAndRecords)
{
    struct Set {
        const char *tag;
        long long value;
    };
    struct Case {
        Sensor sensor;
        bool wholeRecord;
        std::vector<Set> set;
        const char *refusal;   // nullptr: accepted; else the whole refusal
    } cases[] = {
        // A range, at its ends and past them.
        {Sensor::Mx50, false, {{"Eval-Mode", 4}}, nullptr},
        {Sensor::Mx50, false, {{"Eval-Mode", 99}}, "Eval-Mode: 99 is not one of 0..4"},
        {Sensor::Mx50, false, {{"Power", 1000}}, nullptr},
        {Sensor::Mx50, false, {{"Power", 1001}}, "Power: 1001 is not within 0..1000"},
        {Sensor::Mx50, false, {{"Video-Thd-Fix", 9}}, "Video-Thd-Fix: 9 is not within 10..950"},
        {Sensor::Mx50, false, {{"Video-Thd-Auto", 950}}, nullptr},
        // Lists whose item values have gaps: the repair keeps 2 and 4, the list does not hold them.
        {Sensor::Mx50, false, {{"Ext.IN1-Trigg-Mode", 5}}, nullptr},
        {Sensor::Mx50, false, {{"Ext.IN1-Trigg-Mode", 2}}, "Ext.IN1-Trigg-Mode: 2 is not one of 0, 1, 3, 5"},
        {Sensor::Mx50, false, {{"Ext.IN1-Trigg-Mode", 4}}, "Ext.IN1-Trigg-Mode: 4 is not one of 0, 1, 3, 5"},
        {Sensor::Mx50, false, {{"Filter-Type", 64}}, nullptr},
        {Sensor::Mx50, false, {{"Filter-Type", 3}}, "Filter-Type: 3 is not one of 0, 2, 4, 8, 16, 32, 64"},
        {Sensor::Mx50, false, {{"RS-232-Mode", 4}}, "RS-232-Mode: 4 is not one of 0..3"},
        // Lists that follow the model and the firmware.
        {Sensor::StartUp, false, {{"Average", 1024}}, nullptr},
        {Sensor::Mx50, false, {{"Average", 512}}, nullptr},
        {Sensor::Mx50, false, {{"Average", 1024}}, "Average: 1024 is not one of 1, 2, 4, ... 512"},
        {Sensor::Mx16Cl, false, {{"Average", 3}}, "Average: 3 is not one of 1, 2, 4, ... 1024"},
        {Sensor::StartUp, false, {{"CCD-Operation-Mode", 65535}}, "CCD-Operation-Mode: 65535 is not one of 0..1"},
        {Sensor::Mx50, false, {{"CCD-Operation-Mode", 2}}, "CCD-Operation-Mode: 2 is not one of 0..1"},
        {Sensor::Prea50, false, {{"CCD-Operation-Mode", 2}}, nullptr},
        {Sensor::Mx12, false, {{"CCD-Operation-Mode", 1}}, nullptr},
        {Sensor::Mx50, false, {{"Digital-Out-Mode", 4}}, "Digital-Out-Mode: 4 is not one of 0..3"},
        {Sensor::Prea50, false, {{"Digital-Out-Mode", 4}}, nullptr},
        {Sensor::Mx16Cl, false, {{"Digital-Out-Mode", 4}}, nullptr},
        {Sensor::Mx12, false, {{"Digital-Out-Mode", 3}}, "Digital-Out-Mode: 3 is not one of 0..2"},
        {Sensor::Mx12, false, {{"Video-Thd-Mode", 2}}, "Video-Thd-Mode: 2 is not one of 0..1"},
        {Sensor::Mx50, false, {{"Video-Thd-Mode", 4}}, nullptr},
        {Sensor::Mx12, false, {{"Int.Trigger-Mode", 3}}, "Int.Trigger-Mode: 3 is not one of 0..2"},
        {Sensor::StartUp, false, {{"Int.Trigger-Mode", 3}}, nullptr},
        // Fields bound to the pixel count, on three counts.
        {Sensor::Mx50, false, {{"Eval-End", 6144}}, nullptr},
        {Sensor::Mx50, false, {{"Eval-End", 6145}}, "Eval-End: 6145 is not within 1..6144"},
        {Sensor::Mx16Cl, false, {{"Eval-End", 2048}}, nullptr},
        {Sensor::Mx16Cl, false, {{"Eval-End", 2049}}, "Eval-End: 2049 is not within 1..2048"},
        {Sensor::Mx16Cl, false, {{"Eval-Begin", 0}}, "Eval-Begin: 0 is not within 1..2048"},
        {Sensor::Mx16Cl, false, {{"Teach-Value", 0}}, "Teach-Value: 0 is not within 1..2048"},
        {Sensor::Mx16Cl, false, {{"Teach-Value", 3000}}, "Teach-Value: 3000 is not within 1..2048"},
        {Sensor::Mx16Cl, false, {{"Lower-Tolerance", 2049}}, "Lower-Tolerance: 2049 is not within 1..2048"},
        {Sensor::Mx75, false, {{"Trigger-Pixel", 9216}}, nullptr},
        {Sensor::Mx75, false, {{"Trigger-Pixel", 9217}}, "Trigger-Pixel: 9217 is not within 0..9216"},
        {Sensor::Mx75, false, {{"Trigger-Pixel", 0}}, nullptr},
        // Values as a file or a command carries them: never wrapped to 16 bits.
        {Sensor::Mx50, false, {{"Upper-Tolerance", -5}}, "Upper-Tolerance: -5 is not within 1..6144"},
        {Sensor::Mx50, false, {{"Eval-End", 70000}}, "Eval-End: 70000 is not within 1..6144"},   // 70000 - 65536 would fit
        {Sensor::Mx50, false, {{"Eval-Mode", -65535}}, "Eval-Mode: -65535 is not one of 0..4"},   // as would its low bits
        {Sensor::Mx50, false, {{"Para25", 65535}}, nullptr},
        {Sensor::Mx50, false, {{"Para25", 65536}}, "Para25: 65536 is not within 0..65535"},
        {Sensor::Mx50, false, {{"Para26", -1}}, "Para26: -1 is not within 0..65535"},
        {Sensor::Mx50, false, {{"Power-Mode", 65535}}, nullptr},
        // Whole records.
        {Sensor::StartUp, true, {}, nullptr},
        {Sensor::Mx50, true, {}, nullptr},
        {Sensor::Mx16Cl, true, {{"Eval-Begin", 5}, {"Eval-End", 5}}, nullptr},
        {Sensor::Mx50, true, {{"Eval-Begin", 5000}, {"Eval-End", 100}},
         "Eval-Begin: 5000 is not within 1..100 (the evaluation window may not begin after its end, Eval-End 100)"},
        // Each field's problem on its own; the window is not judged from a field that is wrong itself.
        {Sensor::Mx16Cl, true, {{"Eval-Begin", 3000}, {"Eval-End", 100}, {"Eval-Mode", 9}},
         "Eval-Mode: 9 is not one of 0..4; Eval-Begin: 3000 is not within 1..2048"},
        {Sensor::StartUp, true, {{"CCD-Operation-Mode", 65535}}, "CCD-Operation-Mode: 65535 is not one of 0..1"},
    };
    for (const Case &c : cases) {
        const DeviceRecords &records = SetUpSensor(c.sensor);
        std::string at = std::string(Name(c.sensor)) + ":";
        for (const Set &s : c.set)
            at += std::string(" ") + s.tag + "=" + std::to_string(s.value);
        std::string problem;
        if (c.wholeRecord) {
            PSET p;
            for (const Set &s : c.set)
                p.*Field(s.tag).member = static_cast<uint16_t>(s.value);
            problem = PsetRecordProblem(p, records);
        } else {
            ASSERT_EQ(c.set.size(), 1u) << at;
            const PsetField &f = Field(c.set[0].tag);
            problem = PsetValueProblem(f, c.set[0].value, records);
            // The refusal names what PsetAllowedText gives for the field.
            if (c.refusal) {
                const std::string allowed = PsetAllowedText(f, records);
                EXPECT_EQ(problem.substr(problem.size() - std::min(problem.size(), allowed.size())), allowed) << at;
            }
        }
        EXPECT_EQ(problem, c.refusal ? c.refusal : "") << at;
    }
}

// A choice field allows exactly the item values its page lists for the sensor,
// whichever list the catalogue installed.
TEST_F(ParamCheckTest, ChoicesAreTheItemValuesThePagesShow)
{
    for (Sensor s : {Sensor::StartUp, Sensor::Mx50, Sensor::Prea50, Sensor::Mx16Cl, Sensor::Mx12, Sensor::Mx75}) {
        const DeviceRecords &records = SetUpSensor(s);
        int rings = 0;
        for (const ControlRow &row : ControlTable()) {
            if (!row.field || row.kind != CtrlKind::Ring)
                continue;
            ++rings;
            const PsetField *f = FindPsetField(row.field);
            ASSERT_NE(f, nullptr);
            const std::vector<int> shown = Values(row.panel, row.id);
            ASSERT_FALSE(shown.empty()) << Name(s) << " " << f->tag;
            const std::set<long long> items(shown.begin(), shown.end());
            for (long long v = -1; v <= 1025; ++v)
                EXPECT_EQ(PsetValueProblem(*f, v, records).empty(), items.count(v) == 1)
                    << Name(s) << " " << f->tag << "=" << v;
        }
        EXPECT_GT(rings, 0);
    }
}

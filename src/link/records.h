// The records shared with the sensor (parameter, measurement, calibration and
// hardware information), the model-dependent values and the video tables.
// Records are encoded and decoded field by field, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// A repair rule of a parameter field: what a received or loaded value that the
// field cannot hold becomes. A value above `above` becomes `aboveTo`, then a
// value below `below` becomes `belowTo`. PSET_PIXELS stands for the sensor's
// pixel count (HWINFO.PIXELS, signed) in either place of the upper limit.
constexpr int32_t PSET_PIXELS = -0x10000;
constexpr int32_t PSET_NO_LIMIT = 0x10000;
struct PsetRule {
    int32_t above = PSET_NO_LIMIT;
    int32_t aboveTo = 0;
    int32_t below = 0;
    int32_t belowTo = 0;

    // Also: a value below `lo` becomes `to`.
    constexpr PsetRule AtLeast(int32_t lo, int32_t to) const { return PsetRule{above, aboveTo, lo, to}; }
};
// A value above `hi` becomes `to`.
constexpr PsetRule UpTo(int32_t hi, int32_t to) { return PsetRule{hi, to, 0, 0}; }
// Any value is kept.
constexpr PsetRule AnyValue() { return PsetRule{}; }
// A value below `lo` becomes `to`.
constexpr PsetRule AtLeast(int32_t lo, int32_t to) { return AnyValue().AtLeast(lo, to); }

// The parameter record, one line per field in the order of the record's 16-bit
// words: X(member, tag in the parameter file, start value, repair rule).
// The record's size, its encoding, the parameter file and the repair all walk
// this list.
#define MXZ_PSET_FIELDS(X)                                                                  \
    X(Power, "Power", 500, UpTo(1000, 500))                                                  \
    X(Power_Mode, "Power-Mode", 1, UpTo(1, 1))                                               \
    X(Polarity, "Polarity", 1, UpTo(1, 1))                                                   \
    X(Eval_Mode, "Eval-Mode", 1, UpTo(3, 4))                                                 \
    X(Eval_Begin, "Eval-Begin", 1, UpTo(PSET_PIXELS, 1))                                     \
    X(Eval_End, "Eval-End", 1024, UpTo(PSET_PIXELS, PSET_PIXELS).AtLeast(1, 256))            \
    X(Teach_Value, "Teach-Value", 512, AnyValue())                                           \
    X(Upper_Tolerance, "Upper-Tolerance", 100, UpTo(PSET_PIXELS, PSET_PIXELS).AtLeast(1, 1)) \
    X(Lower_Tolerance, "Lower-Tolerance", 100, AtLeast(1, 1))                                \
    X(Average, "Average", 1, UpTo(1024, 1024))                                               \
    X(ExtIN0_Trigg_Mode, "Ext.IN0-Trigg-Mode", 0, UpTo(5, 0))                                \
    X(Analog_Out_Mode, "Analog-Out-Mode", 0, UpTo(7, 0))                                     \
    X(CCD_Operation_Mode, "CCD-Operation-Mode", 0, AnyValue())                               \
    X(Hardware_Mode, "Hardware-Mode", 1, UpTo(3, 3))                                         \
    X(Video_Thd_Mode, "Video-Thd-Mode", 0, UpTo(4, 0))                                       \
    X(Video_Thd_Fix, "Video-Thd-Fix", 40, UpTo(950, 950).AtLeast(10, 10))                    \
    X(Video_Thd_Auto, "Video-Thd-Auto", 70, UpTo(950, 950).AtLeast(10, 10))                  \
    X(RS232_Mode, "RS-232-Mode", 0, UpTo(4, 0))                                              \
    X(RS232_Baudrate, "RS-232-Baudrate", 4, UpTo(4, 4))                                      \
    X(Filter_Type, "Filter-Type", 0, UpTo(64, 2))                                            \
    X(Analog_Zoom_Mode, "Analog-Zoom-Mode", 0, AnyValue())                                   \
    X(IntTrigger_Mode, "Int.Trigger-Mode", 0, UpTo(3, 0))                                    \
    X(Trigger_Pixel, "Trigger-Pixel", 0, UpTo(PSET_PIXELS, PSET_PIXELS))                     \
    X(Digital_Out_Mode, "Digital-Out-Mode", 0, UpTo(4, 0))                                   \
    X(ExtIN1_Trigg_Mode, "Ext.IN1-Trigg-Mode", 0, UpTo(5, 0))                                \
    X(Para25, "Para25", 0, AnyValue())                                                       \
    X(Para26, "Para26", 0, AnyValue())                                                       \
    /* the record ends here */

// Parameter record: unsigned 16-bit words, little-endian, in the list's order.
struct PSET {
#define MXZ_PSET_MEMBER(member, tag, start, rule) uint16_t member = start;
    MXZ_PSET_FIELDS(MXZ_PSET_MEMBER)
#undef MXZ_PSET_MEMBER
};
#define MXZ_PSET_ONE(member, tag, start, rule) +1
constexpr int PSET_FIELD_COUNT = 0 MXZ_PSET_FIELDS(MXZ_PSET_ONE);
#undef MXZ_PSET_ONE
constexpr std::size_t PSET_SIZE = 2 * PSET_FIELD_COUNT;
static_assert(sizeof(PSET) == PSET_SIZE, "the parameter record holds 16-bit words only");

// The fields in record order with the tags they carry in the parameter file,
// their start values and their repair rules.
struct PsetField {
    const char *tag;
    uint16_t PSET::*member;
    uint16_t start;
    PsetRule rule;

    // The values the repair keeps on a line of `pixels` pixels.
    int32_t Lowest() const { return rule.below; }
    int32_t Highest(int16_t pixels) const;
    // The field's value after its repair rule on a line of `pixels` pixels.
    uint16_t Repaired(uint16_t value, int16_t pixels) const;
};
#define MXZ_PSET_ENTRY(member, tag, start, rule) PsetField{tag, &PSET::member, start, rule},
inline constexpr PsetField PSET_FIELDS[PSET_FIELD_COUNT] = {MXZ_PSET_FIELDS(MXZ_PSET_ENTRY)};
#undef MXZ_PSET_ENTRY
// The field of a member, or nullptr.
const PsetField *FindPsetField(uint16_t PSET::*member);

// Video-threshold modes.
enum VideoThdMode { FIX_VTHD = 0, AUTO_TRACK = 1, TC_LEFT = 2, TC_RIGHT = 3, TC_LEFT_RIGHT = 4 };

// Measurement record, 36 bytes.
struct RAW {
    uint16_t E_LEFT = 0;
    uint16_t E_RIGHT = 0;
    uint16_t M_VALUE = 0;
    uint16_t EDGES = 0;
    uint32_t M_VAL_um = 0;
    uint16_t TEACH_VAL = 0;
    uint16_t LEVEL_LEFT = 1024;
    uint16_t LEVEL_RIGHT = 1024;
    uint16_t MAX_VAL = 0;
    uint16_t MIN_VAL = 0;
    uint16_t LAMP_STATE_1 = 0;
    uint8_t reserved24[2] = {0, 0};
    uint16_t DARK_PIX_COUNT = 0;
    uint32_t CYCLE_TIME = 0;
    uint16_t LAMP_STATE_2 = 0;
    uint16_t VTHD_LEVEL = 0;
};
constexpr std::size_t RAW_SIZE = 36;

// UMSLOPE_x16384 holds the slope in µm per pixel times this scale.
constexpr double UMSLOPE_SCALE = 16384.0;

// The slopes (µm per pixel) and offsets (µm) the calibration record can hold.
constexpr double SLOPE_MIN_UM = std::numeric_limits<int32_t>::min() / UMSLOPE_SCALE;
constexpr double SLOPE_MAX_UM = std::numeric_limits<int32_t>::max() / UMSLOPE_SCALE;
constexpr double OFFSET_MIN_UM = std::numeric_limits<int32_t>::min();
constexpr double OFFSET_MAX_UM = std::numeric_limits<int32_t>::max();

// Calibration record, 24 bytes (XFLASH page 1).
struct CAL {
    int32_t HW_TYPE = 0;
    uint16_t SER_NO = 0;
    uint16_t XF_DIVISOR = 0;
    uint16_t XF_SIZE = 0;
    uint8_t reserved10[2] = {0, 0};
    int32_t UMSLOPE_x16384 = static_cast<int32_t>(UMSLOPE_SCALE);   // 1 µm per pixel
    int32_t UM_OFFSET = 0;
    int32_t UM_RANGE = 0;
};
constexpr std::size_t CAL_SIZE = 24;

// Hardware-information record, 32 bytes.
struct HWINFO {
    int32_t MODEL_CODE = 402078;
    int32_t HW_TYPE = 800050;
    int16_t SER_NO = 0;
    int16_t FW_VERSION = 0;
    uint8_t reserved12[2] = {0, 0};
    int16_t PIXELS = 6144;
    int16_t PIX_FIRST = 1;
    int16_t PIX_LAST = 6144;
    int16_t ADC_RANGE = 0;
    uint8_t reserved22[10] = {};
};
constexpr std::size_t HWINFO_SIZE = 32;

// Decoders need at least the record's size in `len` and return false otherwise
// (the record is left unchanged). Encoders write exactly the record's size.
[[nodiscard]] bool DecodePSET(const uint8_t *src, std::size_t len, PSET &out);
void EncodePSET(const PSET &in, uint8_t *dst);
[[nodiscard]] bool DecodeRAW(const uint8_t *src, std::size_t len, RAW &out);
void EncodeRAW(const RAW &in, uint8_t *dst);
// The first 12 bytes only (frames the sensor sends on its own); the rest keeps its values.
[[nodiscard]] bool DecodeRAWHead12(const uint8_t *src, std::size_t len, RAW &out);
[[nodiscard]] bool DecodeCAL(const uint8_t *src, std::size_t len, CAL &out);
void EncodeCAL(const CAL &in, uint8_t *dst);
[[nodiscard]] bool DecodeHWINFO(const uint8_t *src, std::size_t len, HWINFO &out);
void EncodeHWINFO(const HWINFO &in, uint8_t *dst);

// Little-endian helpers.
uint16_t GetU16(const uint8_t *p);
uint32_t GetU32(const uint8_t *p);
void PutU16(uint8_t *p, uint16_t v);
void PutU32(uint8_t *p, uint32_t v);

constexpr int VIDEO_POINTS = 256;

// Where the parameter buttons act.
constexpr int RAM = 1;
constexpr int EEPROM = 2;
constexpr int DATFILE = 3;

// General receive buffer of the calibration read and the hardware block.
constexpr int DATBUF_SIZE = 512;

// The device records, the model-dependent values and the video tables: a
// session's `records`. Reset() gives the start-up values.
struct DeviceRecords {
    double MAXRANGE_MM = 50.0;
    double YSCALE_FAC = 50.0 / 6144;
    double DSLOPE_UM = 0.0;
    double xArray_pix[VIDEO_POINTS];   // 4 pixels a point
    double xArray_mm[VIDEO_POINTS] = {};
    double *xARRAY = xArray_pix;        // the x values the video graph is drawn over

    RAW raw;
    CAL cal;
    HWINFO hwinfo;
    int target = RAM;
    PSET pset;

    uint16_t HWTYPE = 0;
    uint16_t ADCMAX = 1024;
    uint16_t PRECISION = 0;
    uint16_t pixB = 0;
    uint16_t pixE = 0;

    uint16_t adbuf[VIDEO_POINTS] = {};
    uint16_t vtbuf[VIDEO_POINTS] = {};
    uint16_t thdArray[VIDEO_POINTS];      // the fixed threshold of the start-up parameter record
    uint16_t thdArrayDYN[VIDEO_POINTS] = {};
    uint16_t thdArrayEE[VIDEO_POINTS];    // as thdArray

    uint8_t datbuf[DATBUF_SIZE] = {};

    DeviceRecords();
    void Reset();
};

// The calibration the sensor was last known to hold: what a calibration read
// returned, or what a store the sensor acknowledged sent. Set by the
// calibration requests; `known` is false until one of them succeeded.
struct HeldCalibration {
    CAL cal;
    bool known = false;
};

// Millimetres of a pixel quantity for the teach and tolerance displays.
double PixelsToMillimetres(const CAL &cal, uint16_t pixels);

// The records shared with the sensor (parameter, measurement, calibration and
// hardware information), the model-dependent values and the video tables.
// Records are encoded and decoded field by field, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Parameter record: 27 unsigned 16-bit words, 54 bytes.
struct PSET {
    uint16_t Power = 500;
    uint16_t Power_Mode = 1;
    uint16_t Polarity = 1;
    uint16_t Eval_Mode = 1;
    uint16_t Eval_Begin = 1;
    uint16_t Eval_End = 1024;
    uint16_t Teach_Value = 512;
    uint16_t Upper_Tolerance = 100;
    uint16_t Lower_Tolerance = 100;
    uint16_t Average = 1;
    uint16_t ExtIN0_Trigg_Mode = 0;
    uint16_t Analog_Out_Mode = 0;
    uint16_t CCD_Operation_Mode = 0;
    uint16_t Hardware_Mode = 1;
    uint16_t Video_Thd_Mode = 0;
    uint16_t Video_Thd_Fix = 40;
    uint16_t Video_Thd_Auto = 70;
    uint16_t RS232_Mode = 0;
    uint16_t RS232_Baudrate = 4;
    uint16_t Filter_Type = 0;
    uint16_t Analog_Zoom_Mode = 0;
    uint16_t IntTrigger_Mode = 0;
    uint16_t Trigger_Pixel = 0;
    uint16_t Digital_Out_Mode = 0;
    uint16_t ExtIN1_Trigg_Mode = 0;
    uint16_t Para25 = 0;
    uint16_t Para26 = 0;
};
constexpr std::size_t PSET_SIZE = 54;
constexpr int PSET_FIELD_COUNT = 27;

// The fields in record order with the tags they carry in the parameter file.
struct PsetField {
    const char *tag;
    uint16_t PSET::*member;
};
extern const PsetField PSET_FIELDS[PSET_FIELD_COUNT];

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

// The device records, the model-dependent values and the video tables. One for
// the whole program (`records`); Reset() gives the start-up values.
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
extern DeviceRecords records;

// The calibration the sensor was last known to hold: what a calibration read
// returned, or what a store the sensor acknowledged sent. Set by the
// calibration requests; `known` is false until one of them succeeded.
struct HeldCalibration {
    CAL cal;
    bool known = false;
};
extern HeldCalibration calHeld;

// Millimetres of a pixel quantity for the teach and tolerance displays.
double PixelsToMillimetres(uint16_t pixels);

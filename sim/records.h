// records.h — the records the sensor exchanges (parameter record, measurement
// record, calibration record, hardware-info record) and little-endian helpers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mxsim {

// Little-endian access into a byte buffer; the caller guarantees the range.
inline void putU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFFu);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFFu);
}
inline uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Parameter record: 27 unsigned 16-bit words, 54 bytes.
enum PsetField : std::size_t {
    kPower = 0,
    kPowerMode,
    kPolarity,
    kEvalMode,
    kEvalBegin,
    kEvalEnd,
    kTeachValue,
    kUpperTolerance,
    kLowerTolerance,
    kAverage,
    kIn0TriggMode,
    kAnalogOutMode,
    kCcdOperationMode,
    kHardwareMode,
    kVideoThdMode,
    kVideoThdFix,
    kVideoThdAuto,
    kRs232Mode,
    kRs232Baudrate,
    kFilterType,
    kAnalogZoomMode,
    kIntTriggerMode,
    kTriggerPixel,
    kDigitalOutMode,
    kIn1TriggMode,
    kPara25,
    kPara26,
    kPsetWords
};
constexpr std::size_t kPsetBytes = kPsetWords * 2;

using Pset = std::array<uint16_t, kPsetWords>;

// The field's tag ("Power", "Eval-Mode", ...).
const char* psetFieldName(std::size_t field);
// Looks a tag up, ignoring letter case.
std::optional<std::size_t> psetFieldByName(const std::string& name);

std::vector<uint8_t> encodePset(const Pset& p);
Pset decodePset(const uint8_t* bytes);  // reads kPsetBytes bytes

// Measurement record, 36 bytes.
constexpr std::size_t kRawBytes = 36;
struct Measurement {
    uint16_t eLeft = 0, eRight = 0, mValue = 0, edges = 0;
    uint32_t mValUm = 0;
    uint16_t teachVal = 0, levelLeft = 0, levelRight = 0, maxVal = 0, minVal = 0, lamp1 = 0;
    uint16_t darkPixCount = 0;
    uint32_t cycleTime = 0;
    uint16_t lamp2 = 0, vthdLevel = 0;
};
std::vector<uint8_t> encodeMeasurement(const Measurement& m);
void encodeMeasurementTo(const Measurement& m, uint8_t* out);  // writes kRawBytes bytes

// Calibration record, 24 bytes, kept at the start of XFLASH page 1.
constexpr std::size_t kCalBytes = 24;
struct Calibration {
    int32_t hwType = 0;
    uint16_t serNo = 0, xfDivisor = 1, xfSize = 2048;
    uint16_t reserved = 0;
    int32_t umSlopeX16384 = 16384;
    int32_t umOffset = 0;
    int32_t umRange = 0;
};
std::vector<uint8_t> encodeCalibration(const Calibration& c);
Calibration decodeCalibration(const uint8_t* bytes);  // reads kCalBytes bytes
constexpr std::size_t kCalSlopeOffset = 12;
constexpr std::size_t kCalOffsetOffset = 16;

// Hardware-info record, 32 bytes.
constexpr std::size_t kHwInfoBytes = 32;
struct HwInfo {
    int32_t modelCode = 0, hwType = 0;
    uint16_t serNo = 0;
    int16_t fwVersion = 0;
    int16_t pixels = 0, pixFirst = 1, pixLast = 0, adcRange = 1024;
};
std::vector<uint8_t> encodeHwInfo(const HwInfo& h);

}  // namespace mxsim

// records.cpp — byte layouts of the parameter, measurement, calibration and
// hardware-info records as the sensor sends and stores them.
#include "records.h"

#include <cctype>

namespace mxsim {

namespace {
// The tags are indexed by PsetField, so their order must match the enum. psetFieldByName returns
// the array index as the field number.
const char* const kNames[kPsetWords] = {
    "Power",          "Power-Mode",         "Polarity",           "Eval-Mode",
    "Eval-Begin",     "Eval-End",           "Teach-Value",        "Upper-Tolerance",
    "Lower-Tolerance", "Average",           "Ext.IN0-Trigg-Mode", "Analog-Out-Mode",
    "CCD-Operation-Mode", "Hardware-Mode",  "Video-Thd-Mode",     "Video-Thd-Fix",
    "Video-Thd-Auto", "RS-232-Mode",        "RS-232-Baudrate",    "Filter-Type",
    "Analog-Zoom-Mode", "Int.Trigger-Mode", "Trigger-Pixel",      "Digital-Out-Mode",
    "Ext.IN1-Trigg-Mode", "Para25",         "Para26"};

// The strings match only when every compared character agrees after tolower and both end at the
// same point, so "Power" matches neither "Power-Mode" nor "Powe".
bool sameIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}
}  // namespace

// An out-of-range index yields "?" instead of reading past the table.
const char* psetFieldName(std::size_t field) { return field < kPsetWords ? kNames[field] : "?"; }

// This is a linear search over all kPsetWords tags, and the index it returns equals the PsetField
// value.
std::optional<std::size_t> psetFieldByName(const std::string& name) {
    for (std::size_t i = 0; i < kPsetWords; ++i)
        if (sameIgnoringCase(name, kNames[i])) return i;
    return std::nullopt;
}

// Word i goes to bytes 2i and 2i+1, low byte first. For example, Power 500 (0x01F4) becomes bytes
// F4 01 at offset 0.
std::vector<uint8_t> encodePset(const Pset& p) {
    std::vector<uint8_t> out(kPsetBytes);
    for (std::size_t i = 0; i < kPsetWords; ++i) putU16(&out[2 * i], p[i]);
    return out;
}

// The caller must supply kPsetBytes readable bytes, because nothing here checks the length.
Pset decodePset(const uint8_t* bytes) {
    Pset p{};
    for (std::size_t i = 0; i < kPsetWords; ++i) p[i] = getU16(bytes + 2 * i);
    return p;
}

std::vector<uint8_t> encodeMeasurement(const Measurement& m) {
    std::vector<uint8_t> out(kRawBytes, 0);
    encodeMeasurementTo(m, out.data());
    return out;
}

// The writes cover every byte from 0 to 35, with the reserved word written as zero, so the
// caller's buffer needs no prior clearing. The two 32-bit fields take four bytes each, at offsets
// 8 and 28.
void encodeMeasurementTo(const Measurement& m, uint8_t* b) {
    putU16(b + 0, m.eLeft);
    putU16(b + 2, m.eRight);
    putU16(b + 4, m.mValue);
    putU16(b + 6, m.edges);
    putU32(b + 8, m.mValUm);
    putU16(b + 12, m.teachVal);
    putU16(b + 14, m.levelLeft);
    putU16(b + 16, m.levelRight);
    putU16(b + 18, m.maxVal);
    putU16(b + 20, m.minVal);
    putU16(b + 22, m.lamp1);
    putU16(b + 24, 0);  // reserved
    putU16(b + 26, m.darkPixCount);
    putU32(b + 28, m.cycleTime);
    putU16(b + 32, m.lamp2);
    putU16(b + 34, m.vthdLevel);
}

// The signed fields are stored as their 32-bit two's-complement pattern, and decodeCalibration
// casts them back. A negative umOffset therefore survives a round trip.
std::vector<uint8_t> encodeCalibration(const Calibration& c) {
    std::vector<uint8_t> out(kCalBytes, 0);
    uint8_t* b = out.data();
    putU32(b + 0, static_cast<uint32_t>(c.hwType));
    putU16(b + 4, c.serNo);
    putU16(b + 6, c.xfDivisor);
    putU16(b + 8, c.xfSize);
    putU16(b + 10, c.reserved);
    putU32(b + 12, static_cast<uint32_t>(c.umSlopeX16384));
    putU32(b + 16, static_cast<uint32_t>(c.umOffset));
    putU32(b + 20, static_cast<uint32_t>(c.umRange));
    return out;
}

// The caller must supply kCalBytes readable bytes. The byte offsets here mirror encodeCalibration
// exactly.
Calibration decodeCalibration(const uint8_t* b) {
    Calibration c;
    c.hwType = static_cast<int32_t>(getU32(b + 0));
    c.serNo = getU16(b + 4);
    c.xfDivisor = getU16(b + 6);
    c.xfSize = getU16(b + 8);
    c.reserved = getU16(b + 10);
    c.umSlopeX16384 = static_cast<int32_t>(getU32(b + 12));
    c.umOffset = static_cast<int32_t>(getU32(b + 16));
    c.umRange = static_cast<int32_t>(getU32(b + 20));
    return c;
}

// The 16-bit fields are stored as their bit pattern. The reserved bytes stay zero from the
// vector's initialisation.
std::vector<uint8_t> encodeHwInfo(const HwInfo& h) {
    std::vector<uint8_t> out(kHwInfoBytes, 0);
    uint8_t* b = out.data();
    putU32(b + 0, static_cast<uint32_t>(h.modelCode));
    putU32(b + 4, static_cast<uint32_t>(h.hwType));
    putU16(b + 8, h.serNo);
    putU16(b + 10, static_cast<uint16_t>(h.fwVersion));
    // 12..13 reserved
    putU16(b + 14, static_cast<uint16_t>(h.pixels));
    putU16(b + 16, static_cast<uint16_t>(h.pixFirst));
    putU16(b + 18, static_cast<uint16_t>(h.pixLast));
    putU16(b + 20, static_cast<uint16_t>(h.adcRange));
    // 22..31 reserved
    return out;
}

}  // namespace mxsim

// sensor.cpp — the simulated sensor's answers to every order and the
// memories behind them.
#include "sensor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue.h"

namespace mxsim {

namespace {
// The baud rates are indexed 0..4, the index stored in RS-232-Baudrate and carried by order 190.
const int kBauds[5] = {9600, 19200, 38400, 57600, 115200};

// Values saturate at 0xFFFF instead of wrapping, so 70000 pixels give an Eval-End of 65535.
uint16_t clampU16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFFu)); }

// This mixing function is used only for the filler words of hardwareBlock(), so the same serial
// number always yields the same block.
uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// XFLASH address -> byte offset in the image, or -1 outside 0x1000..0x1FFF.
long xflashOffset(uint16_t address) {
    // Each XFLASH address names a 16-bit word, so the byte offset is twice the distance from
    // kXflashFirst. For example, kXflashFirst+3 maps to byte 6.
    if (address < kXflashFirst || address > kXflashLast) return -1;
    return static_cast<long>(address - kXflashFirst) * 2;
}
}  // namespace

// An index outside 0..4 falls back to the highest rate.
int baudForIndex(int index) { return (index >= 0 && index < 5) ? kBauds[index] : kBauds[4]; }

// This returns -1 for a rate not in the table, so callers must check before using the result as an
// index.
int indexForBaud(int baud) {
    for (int i = 0; i < 5; ++i)
        if (kBauds[i] == baud) return i;
    return -1;
}

// The defaults scale with the pixel count. For 2048 pixels, Eval-End is 2048, Teach-Value is
// lround(245.76) = 246, and both tolerances are 32. Fields not set here stay zero.
Pset defaultPset(int pixels) {
    const int n = std::max(1, pixels);
    Pset p{};
    p[kPower] = 500;
    p[kPowerMode] = 1;
    p[kPolarity] = 1;
    p[kEvalMode] = 2;  // object diameter
    p[kEvalBegin] = 1;
    p[kEvalEnd] = clampU16(static_cast<uint64_t>(n));
    p[kTeachValue] = clampU16(static_cast<uint64_t>(std::lround(0.12 * n)));
    p[kUpperTolerance] = clampU16(static_cast<uint64_t>(std::max(1, n / 64)));
    p[kLowerTolerance] = clampU16(static_cast<uint64_t>(std::max(1, n / 64)));
    p[kAverage] = 1;
    p[kVideoThdMode] = 0;
    p[kVideoThdFix] = 40;
    p[kVideoThdAuto] = 70;
    p[kRs232Mode] = 0;
    p[kRs232Baudrate] = 4;
    return p;
}

// The XFLASH image starts as all 0xFF, the erased state, before the factory contents are written
// over it.
Sensor::Sensor(const SensorConfig& cfg)
    : cfg_(cfg), scene_(cfg.scene, cfg.pixels, cfg.adcRange), xflash_(kXflashBytes, 0xFF) {
    ctx_.pixels = cfg_.pixels;
    ctx_.adcMax = cfg_.adcRange;
    ctx_.videoStep = videoStep(cfg_.pixels);
    ctx_.gainModes = hasGainModes(cfg_.modelCode);

    eeprom_ = defaultPset(cfg_.pixels);

    // factory XFLASH: the calibration record on page 1, a linear lookup table
    // of 2048 entries on pages 2..9, the rest erased
    Calibration cal;
    cal.hwType = cfg_.hwType;
    cal.serNo = cfg_.serialNo;
    cal.xfDivisor = 1;
    cal.xfSize = 2048;
    // The pitch is stored in steps of 1/16384. For example, a 14 µm pitch becomes 229376.
    cal.umSlopeX16384 = static_cast<int32_t>(std::lround(cfg_.pitchUm * 16384.0));
    cal.umOffset = 0;
    cal.umRange = cfg_.rangeUm;
    const auto calBytes = encodeCalibration(cal);
    std::copy(calBytes.begin(), calBytes.end(), xflash_.begin() + static_cast<std::ptrdiff_t>(kCalPageOffset));
    // Entry i holds i*32, so the last entry, 2047*32 = 65504, still fits in 16 bits.
    for (std::size_t i = 0; i < 2048; ++i)
        putU16(&xflash_[2 * kXflashPageBytes + 2 * i], static_cast<uint16_t>(i * 32));

    // ram_ is filled before thresholdCurve runs, because thresholdCurve takes its optics settings
    // from ram_.
    ram_ = eeprom_;
    syncCalibration();
    curveEeprom_ = thresholdCurve(eeprom_[kVideoThdAuto]);
    powerUp();
}

// This reloads RAM and the RAM curve from EEPROM, leaves calibration mode, and clears max/min
// tracking. It also restores the stored baud index, capped at 4.
void Sensor::powerUp() {
    ram_ = eeprom_;
    curveRam_ = curveEeprom_;
    calMode_ = false;
    haveMaxMin_ = false;
    maxVal_ = minVal_ = 0;
    baudIndex_ = eeprom_[kRs232Baudrate] <= 4 ? eeprom_[kRs232Baudrate] : 4;
    syncCalibration();
}

void Sensor::setBaudIndex(int index) { baudIndex_ = (index >= 0 && index <= 4) ? index : 4; }

// An out-of-range field is ignored. The value goes to both RAM and EEPROM, but dirty_ is left
// unchanged.
void Sensor::setField(std::size_t field, uint16_t value) {
    if (field >= kPsetWords) return;
    ram_[field] = value;
    eeprom_[field] = value;
}

PersistentState Sensor::persistent() const {
    PersistentState st;
    st.eepromPset = eeprom_;
    st.eepromCurve = curveEeprom_;
    st.xflash = xflash_;
    return st;
}

// An XFLASH image of the wrong size is ignored and the current image is kept. powerUp() then
// rebuilds RAM from the restored EEPROM.
void Sensor::restore(const PersistentState& st) {
    eeprom_ = st.eepromPset;
    curveEeprom_ = st.eepromCurve;
    if (st.xflash.size() == kXflashBytes) xflash_ = st.xflash;
    powerUp();
}

// Reading clears the flag, so each change is reported only once.
bool Sensor::takeDirty() {
    const bool d = dirty_;
    dirty_ = false;
    return d;
}

// ctx_ caches the calibration slope and offset, so every path that may change the calibration page
// must call this afterwards.
void Sensor::syncCalibration() {
    const uint8_t* c = &xflash_[kCalPageOffset];
    ctx_.umSlopeX16384 = static_cast<int32_t>(getU32(c + kCalSlopeOffset));
    ctx_.umOffset = static_cast<int32_t>(getU32(c + kCalOffsetOffset));
}

// A configured text wins. Otherwise the text is built from the model name, firmware version and
// serial number zero-padded to five digits, and snprintf truncates it to fit the buffer.
std::string Sensor::firmwareText() const {
    if (!cfg_.firmwareText.empty()) return cfg_.firmwareText;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s.FW%d.R01 2024-05-14 S/N%05u SIMULATED-SENSOR", cfg_.modelName.c_str(),
                  static_cast<int>(cfg_.fwVersion), static_cast<unsigned>(cfg_.serialNo));
    return buf;
}

HwInfo Sensor::hwInfo() const {
    HwInfo h;
    h.modelCode = cfg_.modelCode;
    h.hwType = cfg_.hwType;
    h.serNo = cfg_.serialNo;
    h.fwVersion = cfg_.fwVersion;
    h.pixels = static_cast<int16_t>(cfg_.pixels);
    h.pixFirst = 1;
    h.pixLast = static_cast<int16_t>(cfg_.pixels);
    h.adcRange = static_cast<int16_t>(cfg_.adcRange);
    return h;
}

// Words 0..10 carry the identity data and words 11..0x21 stay zero. The words from 0x22 on are
// derived from the serial number, and all words are then written little-endian.
std::vector<uint8_t> Sensor::hardwareBlock() const {
    std::vector<uint8_t> b(kHwBlockBytes, 0);
    std::array<uint16_t, kHwBlockBytes / 2> w{};
    w[0] = 0x0001;  // block format
    w[1] = 0x0020;  // words of identity data that follow
    w[2] = static_cast<uint16_t>(static_cast<uint32_t>(cfg_.modelCode) & 0xFFFFu);
    w[3] = static_cast<uint16_t>(static_cast<uint32_t>(cfg_.modelCode) >> 16);
    w[4] = static_cast<uint16_t>(static_cast<uint32_t>(cfg_.hwType) & 0xFFFFu);
    w[5] = static_cast<uint16_t>(static_cast<uint32_t>(cfg_.hwType) >> 16);
    w[6] = cfg_.serialNo;
    w[7] = static_cast<uint16_t>(cfg_.fwVersion);
    w[8] = static_cast<uint16_t>(cfg_.pixels);
    w[9] = static_cast<uint16_t>(cfg_.adcRange);
    w[10] = static_cast<uint16_t>(ctx_.videoStep);
    for (std::size_t i = 0x22; i < w.size(); ++i)
        w[i] = static_cast<uint16_t>(mix((static_cast<uint64_t>(cfg_.serialNo) << 16) ^ i) & 0xFFFFu);
    for (std::size_t i = 0; i < w.size(); ++i) putU16(&b[2 * i], w[i]);
    return b;
}

// The settings come from the RAM record, so an order-1 write takes effect from the next
// measurement.
OpticsSettings Sensor::optics() const {
    OpticsSettings s;
    s.power = ram_[kPower];
    s.ccdMode = ram_[kCcdOperationMode];
    s.gainModes = ctx_.gainModes;
    s.average = ram_[kAverage];
    s.filter = ram_[kFilterType];
    return s;
}

// newScan moves the scene on by one scan, and track folds a valid result into max/min. The
// filtered and unfiltered paths differ only in how many pixels get computed.
Measurement Sensor::measure(bool newScan, bool track) {
    if (newScan) scene_.advance();
    ctx_.calibrationMode = calMode_;
    const OpticsSettings o = optics();
    Evaluation ev;
    if (o.filter >= 2) {
        // the filter needs every pixel's neighbours: the whole profile
        scene_.profile(o, true, profileBuf_);
        ev = evaluate(ram_, ctx_, profileBuf_, curveRam_);
    } else {
        // the same result, with only the pixels near the threshold computed
        scene_.prepare(o, true);
        ev = evaluate(ram_, ctx_, scene_, curveRam_);
    }
    if (track && ev.valid) {
        // After a reset, the first valid value seeds both the maximum and the minimum.
        if (!haveMaxMin_) {
            maxVal_ = minVal_ = ev.m.mValue;
            haveMaxMin_ = true;
        } else {
            maxVal_ = std::max(maxVal_, ev.m.mValue);
            minVal_ = std::min(minVal_, ev.m.mValue);
        }
    }
    // These three fields are overwritten after evaluation, so they always reflect the sensor's own
    // state.
    ev.m.teachVal = ram_[kTeachValue];
    ev.m.maxVal = maxVal_;
    ev.m.minVal = minVal_;
    return ev.m;
}

// This neither advances the scan nor tracks, so repeated peeks return the same measurement.
Measurement Sensor::peek() { return measure(false, false); }

// Each point of the uncovered band is scaled by level percent. For example, a point of 800 at
// level 70 gives 560, and results saturate at 65535.
Curve Sensor::thresholdCurve(uint16_t level) {
    std::vector<uint16_t> uncovered;
    scene_.profile(optics(), false, uncovered);
    Curve pts = videoPoints(uncovered, ctx_.videoStep);
    for (auto& v : pts) v = clampU16(static_cast<uint64_t>(v) * level / 100);
    return pts;
}

// The trigger counts as a new, tracked scan. Only the first 12 bytes are sent: eLeft, eRight,
// mValue, edges and mValUm.
std::vector<uint8_t> Sensor::triggerPayload() {
    const Measurement m = measure(true, true);
    ++triggerCount_;
    auto rec = encodeMeasurement(m);
    rec.resize(12);
    return rec;
}

Reply Sensor::ok(const Request& r, std::vector<uint8_t> payload) const {
    Reply rep;
    rep.order = r.order;
    rep.param = r.param;
    rep.payload = std::move(payload);
    return rep;
}

// An error reply carries order 0 and the error code in param.
Reply Sensor::error(uint16_t code) {
    Reply rep;
    rep.order = 0;
    rep.param = code;
    return rep;
}

// Payloads longer than one page or running past the end of the image are rejected. An empty
// payload is accepted but does not set dirty_.
Reply Sensor::xflashWrite(const Request& r) {
    const long off = xflashOffset(r.param);
    if (off < 0) return error(kErrBadArgument);
    const std::size_t start = static_cast<std::size_t>(off);
    if (r.payload.size() > kXflashPageBytes || r.payload.size() > xflash_.size() - start)
        return error(kErrBadArgument);
    std::copy(r.payload.begin(), r.payload.end(), xflash_.begin() + static_cast<std::ptrdiff_t>(start));
    if (!r.payload.empty()) dirty_ = true;
    syncCalibration();
    return ok(r);
}

Reply Sensor::xflashRead(const Request& r) {
    const long off = xflashOffset(r.param);
    if (off < 0) return error(kErrBadArgument);
    const std::size_t start = static_cast<std::size_t>(off);
    // Near the end of the image the reply is shorter than xfReadLen.
    const std::size_t n = std::min(cfg_.xfReadLen, xflash_.size() - start);
    return ok(r, std::vector<uint8_t>(xflash_.begin() + static_cast<std::ptrdiff_t>(start),
                                      xflash_.begin() + static_cast<std::ptrdiff_t>(start + n)));
}

// Order 8 writes straight into the caller's existing payload buffer. This path must keep producing
// the same bytes as case 8 of the other handle().
void Sensor::handle(const Request& r, Reply& out) {
    if (r.order == 8) {
        out.order = r.order;
        out.param = r.param;
        out.newBaudIndex = -1;
        out.payload.resize(kRawBytes);
        encodeMeasurementTo(measure(true, true), out.payload.data());
        return;
    }
    Reply rep = handle(r);
    out.order = rep.order;
    out.param = rep.param;
    out.newBaudIndex = rep.newBaudIndex;
    out.payload.assign(rep.payload.begin(), rep.payload.end());
}

Reply Sensor::handle(const Request& r) {
    switch (r.order) {
        case 1:  // parameter record -> RAM
        case 3:  // parameter record -> EEPROM
            // Only a payload of exactly kPsetBytes is accepted.
            if (r.payload.size() != kPsetBytes) return error(kErrBadArgument);
            if (r.order == 1) {
                ram_ = decodePset(r.payload.data());
            } else {
                eeprom_ = decodePset(r.payload.data());
                dirty_ = true;
            }
            return ok(r);
        case 2: return ok(r, encodePset(ram_));
        case 4: return ok(r, encodePset(eeprom_));
        case 5: {  // echo: the parameter carries the serial number
            Reply rep = ok(r);
            rep.param = cfg_.serialNo;
            return rep;
        }
        case 6: {  // teach: the current value becomes the set-point
            // Teaching uses the current scan without advancing it, and keeps the old set-point
            // unless edges and a nonzero value were found. The reply carries whichever set-point
            // now holds.
            const Measurement m = measure(false, false);
            if (m.edges > 0 && m.mValue > 0) ram_[kTeachValue] = m.mValue;
            std::vector<uint8_t> p(2);
            putU16(p.data(), ram_[kTeachValue]);
            return ok(r, p);
        }
        case 7: {  // firmware identification, zero-padded text
            const std::string t = firmwareText();
            // The text is cut to min(firmwareLen, kMaxFirmwareLen), and a shorter text is padded
            // with zeros.
            std::vector<uint8_t> p(std::min(cfg_.firmwareLen, kMaxFirmwareLen), 0);
            std::copy_n(t.begin(), std::min(t.size(), p.size()), p.begin());
            Reply rep = ok(r, p);
            rep.param = cfg_.serialNo;
            return rep;
        }
        case 8: return ok(r, encodeMeasurement(measure(true, true)));
        case 9: {
            Curve pts;
            // Param 0 returns the live profile of the current scan, reduced by videoPoints. Any
            // other param returns the stored RAM threshold curve.
            if (r.param == 0) {
                ctx_.calibrationMode = calMode_;
                scene_.profile(optics(), true, profileBuf_);
                pts = videoPoints(profileBuf_, ctx_.videoStep);
            } else {
                pts = curveRam_;
            }
            std::vector<uint8_t> p(pts.size() * 2);
            for (std::size_t i = 0; i < pts.size(); ++i) putU16(&p[2 * i], pts[i]);
            return ok(r, p);
        }
        case 10: return ok(r, encodeHwInfo(hwInfo()));
        case 11:
            haveMaxMin_ = false;
            maxVal_ = minVal_ = 0;
            return ok(r);
        case 12:
            if (r.param == 0) {
                calMode_ = false;
            } else if (r.param == 1) {
                calMode_ = true;
            } else if (r.param == 2) {
                // Slope and offset sit next to each other at offsets 12 and 16, so these 8 bytes
                // replace exactly those two fields.
                if (r.payload.size() != 8) return error(kErrBadArgument);
                std::copy(r.payload.begin(), r.payload.end(),
                          xflash_.begin() + static_cast<std::ptrdiff_t>(kCalPageOffset + kCalSlopeOffset));
                dirty_ = true;
                syncCalibration();
            } else {
                return error(kErrBadArgument);
            }
            return ok(r);
        case 13:  // threshold curve for the given level -> RAM
        case 14:  // ... and EEPROM
            // The curve is computed from the current RAM optics. Order 13 changes only RAM, while
            // order 14 also stores the result in EEPROM and marks it dirty.
            curveRam_ = thresholdCurve(r.param);
            ram_[kVideoThdAuto] = r.param;
            if (r.order == 14) {
                curveEeprom_ = curveRam_;
                eeprom_[kVideoThdAuto] = r.param;
                dirty_ = true;
            }
            return ok(r);
        case 23:   // calibration block at XFLASH page 1
        case 182:  // block write anywhere in the XFLASH
            return xflashWrite(r);
        case 24: return xflashRead(r);
        case 180: {  // erase one page
            // The address must be page-aligned (low byte zero). The page index is (param -
            // kXflashFirst) >> 8.
            if (r.param < kXflashFirst || r.param > kXflashLast || (r.param & 0xFFu) != 0)
                return error(kErrBadArgument);
            const std::size_t page = static_cast<std::size_t>((r.param - kXflashFirst) >> 8);
            std::fill_n(xflash_.begin() + static_cast<std::ptrdiff_t>(page * kXflashPageBytes), kXflashPageBytes,
                        uint8_t{0xFF});
            dirty_ = true;
            syncCalibration();
            return ok(r);
        }
        // The new index goes back in newBaudIndex so the caller can switch after sending. Only RAM
        // changes, so a power-up returns to the EEPROM rate.
        case 190: {  // baud rate: answered at the old rate, then switched
            if (r.param > 4) return error(kErrBadArgument);
            Reply rep = ok(r);
            rep.newBaudIndex = r.param;
            ram_[kRs232Baudrate] = r.param;
            return rep;
        }
        case 194:
            // A negative hwGuard disables the check. Otherwise param must equal it exactly.
            if (cfg_.hwGuard >= 0 && r.param != static_cast<uint16_t>(cfg_.hwGuard)) return error(kErrBadArgument);
            return ok(r, hardwareBlock());
        default: return error(kErrInvalidOrder);
    }
}

}  // namespace mxsim

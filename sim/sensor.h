// sensor.h — the simulated sensor itself: its memories (parameter record in
// RAM and EEPROM, threshold curves, XFLASH image), its identity, and the
// answer to every order. Knows nothing of sockets or timing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "evaluate.h"
#include "frame.h"
#include "records.h"
#include "scene.h"

namespace mxsim {

// Error numbers carried in the parameter of an error reply (order code 0).
constexpr uint16_t kErrInvalidOrder = 1;
constexpr uint16_t kErrComm = 2;       // the request frame was damaged or too long
constexpr uint16_t kErrBadArgument = 3;  // parameter or payload not acceptable for the order

constexpr uint16_t kXflashFirst = 0x1000;
constexpr uint16_t kXflashLast = 0x1FFF;
constexpr std::size_t kXflashPages = 16;
constexpr std::size_t kXflashPageBytes = 512;  // 0x100 addresses of 16 bits
constexpr std::size_t kXflashBytes = kXflashPages * kXflashPageBytes;
constexpr std::size_t kCalPageOffset = kXflashPageBytes;  // page 1 = address 0x1100
constexpr std::size_t kHwBlockBytes = 512;
constexpr uint16_t kDefaultHwGuard = 0xA55A;
constexpr std::size_t kDefaultFirmwareLen = 80;
constexpr std::size_t kMaxFirmwareLen = 1024;

// Baud rates by index (0..4), as used by the baud-rate change order.
int baudForIndex(int index);
int indexForBaud(int baud);  // -1 when the rate is not one of the five

struct SensorConfig {
    std::string modelName = "K-ORB-MX-50";
    int32_t modelCode = 402078;
    int32_t hwType = 800845;
    int16_t fwVersion = 405;
    int pixels = 6144;
    int adcRange = 1024;
    uint16_t serialNo = 4711;
    std::string firmwareText;  // empty: built from model name, version and serial number
    std::size_t firmwareLen = kDefaultFirmwareLen;  // payload bytes of the identification reply
    int hwGuard = kDefaultHwGuard;  // parameter order 194 must carry; -1 accepts any
    std::size_t xfReadLen = kCalBytes;  // payload bytes of the XFLASH read reply
    double pitchUm = 7.938;
    int32_t rangeUm = 48768;
    SceneConfig scene;
};

struct Reply {
    uint8_t order = 0;
    uint16_t param = 0;
    std::vector<uint8_t> payload;
    int newBaudIndex = -1;  // >= 0: switch the serial rate once this reply has gone out
};

// What survives a restart when a state file is kept.
struct PersistentState {
    Pset eepromPset{};
    Curve eepromCurve{};
    std::vector<uint8_t> xflash;  // kXflashBytes
};

class Sensor {
public:
    explicit Sensor(const SensorConfig& cfg);

    Reply handle(const Request& req);
    // The same into a reply kept by the caller: a measurement (order 8), the
    // order asked all the time, reuses the reply's payload buffer.
    void handle(const Request& req, Reply& out);

    // The payload of the order-18 frame the sensor sends on its own on a
    // trigger in serial output mode 1 (the first 12 bytes of a measurement
    // record); takes a new scan.
    std::vector<uint8_t> triggerPayload();
    uint16_t triggerCount() const { return triggerCount_; }

    uint16_t serialOutputMode() const { return ram_[kRs232Mode]; }
    int baudIndex() const { return baudIndex_; }
    void setBaudIndex(int index);

    // Memories
    const Pset& ram() const { return ram_; }
    const Pset& eeprom() const { return eeprom_; }
    void setField(std::size_t field, uint16_t value);  // RAM and EEPROM
    bool calibrationMode() const { return calMode_; }
    const std::vector<uint8_t>& xflash() const { return xflash_; }
    const Curve& ramCurve() const { return curveRam_; }

    PersistentState persistent() const;
    // Loads the non-volatile memories and starts as after power-up: RAM from
    // EEPROM, the serial rate from the EEPROM's baud-rate field.
    void restore(const PersistentState& st);
    // True once something non-volatile changed since the last call.
    bool takeDirty();

    const SensorConfig& config() const { return cfg_; }
    std::string firmwareText() const;
    std::vector<uint8_t> hardwareBlock() const;
    HwInfo hwInfo() const;

    // The current scan evaluated with the settings in RAM (no new scan).
    Measurement peek();

private:
    SensorConfig cfg_;
    Scene scene_;
    EvalContext ctx_;
    Pset ram_{}, eeprom_{};
    Curve curveRam_{}, curveEeprom_{};
    std::vector<uint8_t> xflash_;
    bool calMode_ = false;
    bool dirty_ = false;
    int baudIndex_ = 4;
    bool haveMaxMin_ = false;
    uint16_t maxVal_ = 0, minVal_ = 0;
    uint16_t triggerCount_ = 0;
    std::vector<uint16_t> profileBuf_;

    OpticsSettings optics() const;
    Measurement measure(bool newScan, bool track);
    Curve thresholdCurve(uint16_t level);
    void syncCalibration();
    void powerUp();

    Reply ok(const Request& r, std::vector<uint8_t> payload = {}) const;
    static Reply error(uint16_t code);
    Reply xflashWrite(const Request& r);
    Reply xflashRead(const Request& r);
};

Pset defaultPset(int pixels);

}  // namespace mxsim

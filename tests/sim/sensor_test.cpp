// sensor_test.cpp — the simulated sensor's answers, memories and
// measurements, driven in-process through its order handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "catalogue.h"
#include "evaluate.h"
#include "harness.h"
#include "scene.h"
#include "sensor.h"
#include "state.h"

using namespace mxsim;
using simtest::Bytes;
using simtest::u16;
using simtest::u32;

namespace {

// A still, noise-free object gives fixed edges: centre 3000 and width 600 put them near pixels
// 2700 and 3300.
SensorConfig stillObject(double centre = 3000, double width = 600) {
    SensorConfig c;
    c.scene.staticObject = true;
    c.scene.centre = centre;
    c.scene.width = width;
    c.scene.noisePercent = 0.0;
    return c;
}

// The order handler is called directly, with no framing, CRC or transport, and its Reply is
// returned as is.
Reply ask(Sensor& s, uint8_t order, uint16_t param = 0, Bytes payload = {}) {
    Request r;
    r.order = order;
    r.param = param;
    r.payload = std::move(payload);
    return s.handle(r);
}

Bytes psetBytes(const Pset& p) { return encodePset(p); }

// RAM parameter record with one field changed, written with order 1.
void setRam(Sensor& s, std::size_t field, uint16_t v) {
    // Starting from the current RAM record means only one field changes. An ASSERT that fails here
    // ends only setRam, and the calling test continues.
    Pset p = s.ram();
    p[field] = v;
    ASSERT_EQ(ask(s, 1, 0, psetBytes(p)).order, 1);
}

// Fields follow the 36-byte raw record in order.
struct Record {
    uint16_t eLeft, eRight, mValue, edges;
    uint32_t mValUm;
    uint16_t teach, levelL, levelR, maxV, minV, lamp1, dark;
    uint32_t cycle;
    uint16_t lamp2, vthd;
};
// Every field is 2 bytes except mValUm at offset 8 and cycle at 28. Bytes 24 and 25 are not read.
Record measure(Sensor& s) {
    const Reply r = ask(s, 8);
    EXPECT_EQ(r.payload.size(), kRawBytes);
    const Bytes& b = r.payload;
    return Record{u16(b, 0),  u16(b, 2),  u16(b, 4),  u16(b, 6),  u32(b, 8),  u16(b, 12), u16(b, 14), u16(b, 16),
                  u16(b, 18), u16(b, 20), u16(b, 22), u16(b, 26), u32(b, 28), u16(b, 32), u16(b, 34)};
}

// Splits a payload into little-endian 16-bit words; an odd last byte is dropped.
std::vector<uint16_t> words(const Bytes& b) {
    std::vector<uint16_t> w(b.size() / 2);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = u16(b, 2 * i);
    return w;
}

TEST(SimSensor, EveryOrderGetsItsReply) {
    Sensor s(stillObject());
    struct Case {
        uint8_t order;
        uint16_t param;
        std::size_t payloadIn;
        uint8_t replyOrder;
        std::size_t replyLen;
    };
    // Each case gives the request order, parameter and payload size, then the expected reply order
    // and length. The loop replaces the payload where an order checks its contents.
    const Case cases[] = {
        {2, 0, 0, 2, 54},     {4, 0, 0, 4, 54},    {1, 0, 54, 1, 0},      {3, 0, 54, 3, 0},
        {5, 0, 0, 5, 0},      {6, 0, 0, 6, 2},     {7, 0, 0, 7, 80},      {8, 0, 0, 8, 36},
        {9, 0, 0, 9, 512},    {9, 1, 0, 9, 512},   {10, 0, 0, 10, 32},    {11, 0, 0, 11, 0},
        {12, 1, 0, 12, 0},    {12, 0, 0, 12, 0},   {12, 2, 8, 12, 0},     {13, 40, 0, 13, 0},
        {14, 40, 0, 14, 0},   {23, 0x1100, 24, 23, 0}, {24, 0x1100, 0, 24, 24}, {180, 0x1F00, 0, 180, 0},
        {182, 0x1E00, 512, 182, 0}, {190, 4, 0, 190, 0}, {194, kDefaultHwGuard, 0, 194, 512},
    };
    for (const auto& c : cases) {
        Bytes in(c.payloadIn, 0);
        // Orders 1 and 3 need a valid 54-byte record, so they get the current RAM record.
        if (c.order == 1 || c.order == 3) in = psetBytes(s.ram());
        // Order 23 gets the calibration page's own 24 bytes, taken from the XFLASH at
        // kCalPageOffset.
        if (c.order == 23) in = Bytes(s.xflash().begin() + kCalPageOffset, s.xflash().begin() + kCalPageOffset + 24);
        // Every order-12 case gets these 8 bytes: slope 0x4000, which is 16384 (1 µm per pixel on
        // the scale where 491520 is 30), and offset 0.
        if (c.order == 12) in = {0x00, 0x40, 0, 0, 0, 0, 0, 0};
        const Reply r = ask(s, c.order, c.param, in);
        EXPECT_EQ(r.order, c.replyOrder) << "order " << int(c.order) << " param " << c.param;
        EXPECT_EQ(r.payload.size(), c.replyLen) << "order " << int(c.order);
    }
    // echo and identification carry the serial number in the parameter
    EXPECT_EQ(ask(s, 5).param, 4711);
    EXPECT_EQ(ask(s, 7).param, 4711);
}

TEST(SimSensor, RefusedRequestsGetErrorReplies) {
    Sensor s(stillObject());
    struct Case {
        const char* what;
        uint8_t order;
        uint16_t param;
        std::size_t payload;
        uint16_t error;
    };
    // Unhandled orders give kErrInvalidOrder and malformed arguments give kErrBadArgument, both as
    // order 0 with the code in the parameter and no payload. XFLASH word addresses run from 0x1000
    // to 0x1FFF. An erase needs a page start such as 0x1100, and a block at 0x1FFF fits 2 bytes
    // but not 4.
    const Case cases[] = {
        {"order 0", 0, 0, 0, kErrInvalidOrder},
        {"unassigned order", 15, 0, 0, kErrInvalidOrder},
        {"sensor-only order 18", 18, 0, 0, kErrInvalidOrder},
        {"order 255", 255, 0, 0, kErrInvalidOrder},
        {"short parameter record", 1, 0, 53, kErrBadArgument},
        {"long parameter record", 3, 0, 55, kErrBadArgument},
        {"calibration store without 8 bytes", 12, 2, 4, kErrBadArgument},
        {"calibration mode 3", 12, 3, 0, kErrBadArgument},
        {"erase off a page start", 180, 0x1180, 0, kErrBadArgument},
        {"erase past the XFLASH", 180, 0x2000, 0, kErrBadArgument},
        {"block below the XFLASH", 182, 0x0FFF, 2, kErrBadArgument},
        {"block running past the end", 182, 0x1FFF, 4, kErrBadArgument},
        {"read outside the XFLASH", 24, 0x0800, 0, kErrBadArgument},
        {"baud index 5", 190, 5, 0, kErrBadArgument},
        {"hardware block with a wrong guard", 194, 0x1234, 0, kErrBadArgument},
    };
    for (const auto& c : cases) {
        const Reply r = ask(s, c.order, c.param, Bytes(c.payload, 0));
        EXPECT_EQ(r.order, 0) << c.what;
        EXPECT_EQ(r.param, c.error) << c.what;
        EXPECT_TRUE(r.payload.empty()) << c.what;
    }
    // the last word of the XFLASH can be written
    EXPECT_EQ(ask(s, 182, 0x1FFF, Bytes{1, 2}).order, 182);
}

TEST(SimSensor, RamAndEepromAreKeptApart) {
    Sensor s(stillObject());
    // Both records start from the same RAM but change different fields, so the contents of each
    // memory can be told apart.
    Pset a = s.ram(), b = s.ram();
    a[kPower] = 321;
    a[kPara25] = 0xBEEF;
    b[kPower] = 777;
    b[kPara26] = 0x1234;
    ASSERT_EQ(ask(s, 1, 0, psetBytes(a)).order, 1);
    ASSERT_EQ(ask(s, 3, 0, psetBytes(b)).order, 3);
    EXPECT_EQ(ask(s, 2).payload, psetBytes(a));
    EXPECT_EQ(ask(s, 4).payload, psetBytes(b));
    // out-of-range values are carried as they are
    a[kEvalMode] = 9;
    a[kFilterType] = 100;
    // Values outside the meaningful ranges are accepted and read back unchanged.
    ASSERT_EQ(ask(s, 1, 0, psetBytes(a)).order, 1);
    EXPECT_EQ(ask(s, 2).payload, psetBytes(a));
    // a restart loads RAM from the EEPROM
    s.restore(s.persistent());
    EXPECT_EQ(ask(s, 2).payload, psetBytes(b));
}

TEST(SimSensor, StillObjectIsMeasuredInEveryEvaluationMode) {
    Sensor s(stillObject(3000, 600));
    const Record r = measure(s);
    EXPECT_EQ(r.edges, 2);
    // The edges must lie within 3 pixels of 3000 ∓ 300.
    EXPECT_NEAR(r.eLeft, 2700, 3);
    EXPECT_NEAR(r.eRight, 3300, 3);
    struct Mode {
        uint16_t mode;
        int expected;
    };
    // 0 left edge, 1 right edge, 2 width, 3 centre; 4 (gap) has no gap with one object
    const Mode modes[] = {{0, r.eLeft}, {1, r.eRight}, {2, r.eRight - r.eLeft}, {3, (r.eLeft + r.eRight) / 2},
                          {4, 0}};
    // pitchUm is the µm per pixel, and with the default calibration mValUm is mValue times it, to
    // within 1.
    const double slope = s.config().pitchUm;
    for (const auto& m : modes) {
        setRam(s, kEvalMode, m.mode);
        const Record q = measure(s);
        EXPECT_EQ(q.mValue, m.expected) << "mode " << m.mode;
        EXPECT_NEAR(q.mValUm, q.mValue * slope, 1.0) << "mode " << m.mode;
    }
    // two objects: the gap is the lit section between their shadows, the width
    // spans both; a window that starts in the first shadow still finds the gap
    SensorConfig two = stillObject(3000, 600);
    // The second shadow runs from 3800 to 4200, so the lit gap between the shadows is 3800 − 3300
    // = 500.
    two.scene.centre2 = 4000;
    two.scene.width2 = 400;
    Sensor g(two);
    setRam(g, kEvalMode, 4);
    const Record gap = measure(g);
    EXPECT_EQ(gap.edges, 4);
    EXPECT_NEAR(gap.mValue, 3800 - 3300, 3);
    // Begin 3000 lies inside the first shadow, and the gap must still be found.
    setRam(g, kEvalBegin, 3000);
    EXPECT_NEAR(measure(g).mValue, 3800 - 3300, 3);
    setRam(g, kEvalBegin, 1);
    setRam(g, kEvalMode, 2);
    // In width mode the width spans from the first left edge to the last right edge: 4200 − 2700 =
    // 1500.
    EXPECT_NEAR(measure(g).mValue, 4200 - 2700, 3);

    // the evaluation window cuts the object: only its right edge is left
    setRam(s, kEvalMode, 0);
    // Begin 2900 cuts off the edge at 2700. The one remaining edge, at 3300, is reported in the
    // left-edge slot, and the right-edge slot reads 0.
    setRam(s, kEvalBegin, 2900);
    const Record cut = measure(s);
    EXPECT_EQ(cut.edges, 1);
    EXPECT_EQ(cut.eLeft, r.eRight);
    EXPECT_EQ(cut.eRight, 0);
}

TEST(SimSensor, NoObjectMeansNoEdges) {
    SensorConfig c = stillObject();
    c.scene.objectPresent = false;
    Sensor s(c);
    const Record r = measure(s);
    EXPECT_EQ(r.edges, 0);
    EXPECT_EQ(r.mValue, 0);
    EXPECT_EQ(r.lamp1, 0);
    EXPECT_EQ(r.dark, 0);
    // Light still falls on the line, so its level stays above zero.
    EXPECT_GT(r.levelL, 0);
}

TEST(SimSensor, CalibrationIsStoredAndApplied) {
    Sensor s(stillObject(3000, 600));
    setRam(s, kEvalMode, 0);  // left edge
    // Order 12 mode 1 enters calibration mode, in which left-edge evaluation reports the diameter,
    // 600.
    ASSERT_EQ(ask(s, 12, 1).order, 12);
    const Record inCal = measure(s);
    EXPECT_NEAR(inCal.mValue, 600, 3) << "calibration mode reports the diameter";

    // slope 30 µm/pixel (491520), offset 500 µm
    const Bytes store = {0x00, 0x80, 0x07, 0x00, 0xF4, 0x01, 0x00, 0x00};
    ASSERT_EQ(ask(s, 12, 2, store).order, 12);
    const Record stored = measure(s);
    // Slope 491520 = 30 × 16384 and offset 500 give mValUm = 30 × mValue + 500 exactly.
    EXPECT_EQ(stored.mValUm, stored.mValue * 30u + 500u);

    // Mode 0 leaves calibration mode, and the stored slope and offset stay in use.
    ASSERT_EQ(ask(s, 12, 0).order, 12);
    const Record left = measure(s);
    EXPECT_NEAR(left.mValue, 2700, 3);
    EXPECT_EQ(left.mValUm, left.mValue * 30u + 500u);

    // the record on XFLASH page 1 carries them, the other fields untouched
    const Bytes cal = ask(s, 24, 0x1100).payload;
    ASSERT_EQ(cal.size(), 24u);
    EXPECT_EQ(u32(cal, 12), 491520u);
    EXPECT_EQ(u32(cal, 16), 500u);
    // The fields at offsets 0 and 20 keep their default values.
    EXPECT_EQ(u32(cal, 0), 800845u);
    EXPECT_EQ(u32(cal, 20), 48768u);

    // a negative offset wraps in the unsigned µm field
    const Bytes negative = {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};  // slope 1, offset -65536
    ASSERT_EQ(ask(s, 12, 2, negative).order, 12);
    // For a left edge at 2700 the result is −62836, which reads back as 4294904460.
    EXPECT_EQ(measure(s).mValUm, static_cast<uint32_t>(static_cast<int32_t>(left.mValue) - 65536));
}

TEST(SimSensor, TeachMaxMinAndLamps) {
    // A default scene moves the object, and seed 7 fixes its path.
    SensorConfig c;  // a moving object
    c.scene.seed = 7;
    Sensor s(c);
    uint16_t hi = 0, lo = 0xFFFF;
    Record r{};
    for (int i = 0; i < 50; ++i) {
        r = measure(s);
        ASSERT_EQ(r.edges, 2);
        hi = std::max(hi, r.mValue);
        lo = std::min(lo, r.mValue);
    }
    // Max and min track every scan since the start.
    EXPECT_EQ(r.maxV, hi);
    EXPECT_EQ(r.minV, lo);
    EXPECT_LT(lo, hi) << "the object's width changes as it moves";

    // Order 11 resets max and min, so both equal the value of the next scan.
    ASSERT_EQ(ask(s, 11).order, 11);
    const Record afterReset = measure(s);
    EXPECT_EQ(afterReset.maxV, afterReset.mValue);
    EXPECT_EQ(afterReset.minV, afterReset.mValue);

    // teach takes the value of the current scan
    const Record now = measure(s);
    // Order 6 writes the value into RAM's kTeachValue and returns it as 2 bytes; the next raw
    // record reports it at offset 12.
    const Reply t = ask(s, 6);
    ASSERT_EQ(t.payload.size(), 2u);
    EXPECT_EQ(u16(t.payload, 0), now.mValue);
    EXPECT_EQ(s.ram()[kTeachValue], now.mValue);
    EXPECT_EQ(measure(s).teach, now.mValue);

    struct LampCase {
        int teachOffset;
        uint16_t lamp;
    };
    // in tolerance: both lamps; value below the lower limit: first; above the upper: second
    const LampCase lamps[] = {{0, 3}, {+200, 1}, {-200, 2}};
    for (const auto& lc : lamps) {
        Pset p = s.ram();
        p[kTeachValue] = static_cast<uint16_t>(s.peek().mValue + lc.teachOffset);
        p[kUpperTolerance] = p[kLowerTolerance] = 50;
        ASSERT_EQ(ask(s, 1, 0, psetBytes(p)).order, 1);
        const Measurement q = s.peek();
        EXPECT_EQ(q.teachVal, p[kTeachValue]);
        EXPECT_EQ(q.lamp1, lc.lamp) << "teach offset " << lc.teachOffset;
    }
}

TEST(SimSensor, VideoProfileAgreesWithTheEdges) {
    Sensor s(stillObject(3000, 600));
    const Record r = measure(s);
    const auto profile = words(ask(s, 9, 0).payload);
    ASSERT_EQ(profile.size(), 256u);
    // Point i of the 256-point profile lies at pixel i × step.
    const int step = videoStep(6144);
    for (std::size_t i = 1; i < profile.size(); ++i) {
        const int pixel = static_cast<int>(i) * step;
        // Points within 3 pixels inside an edge, or 10 pixels outside it, are not checked, since
        // the ramp between light and shadow crosses the threshold there.
        if (pixel > r.eLeft + 3 && pixel < r.eRight - 3) {
            EXPECT_LE(profile[i], r.vthd) << "point " << i << " inside the shadow";
        }
        if (pixel < r.eLeft - 10 || pixel > r.eRight + 10) {
            EXPECT_GT(profile[i], r.vthd) << "point " << i << " in the light";
        }
        EXPECT_LT(profile[i], 1024);
    }
    // The default threshold is 40% of the 1024 range: 409.
    EXPECT_EQ(r.vthd, 1024 * 40 / 100);
}

// A measurement computes only the pixels the noise could carry across the
// threshold; it must still be the evaluation of the whole profile, whatever
// the scene and the settings.
TEST(SimSensor, MeasurementIsTheEvaluationOfTheWholeProfile) {
    auto still = [](double c, double w, double noise) {
        SceneConfig sc;
        sc.staticObject = true;
        sc.centre = c;
        sc.width = w;
        sc.noisePercent = noise;
        return sc;
    };
    SceneConfig two = still(2000, 300, 2);
    two.centre2 = 3000;
    two.width2 = 200;
    SceneConfig none;
    none.objectPresent = false;
    SceneConfig noisy;
    noisy.noisePercent = 8;
    const std::vector<std::pair<const char*, SceneConfig>> scenes = {
        {"moving", SceneConfig{}}, {"noisy", noisy},          {"narrow", still(1000, 40, 1)},
        {"two", two},              {"at the end", still(20, 300, 1)}, {"none", none},
    };
    using Settings = std::vector<std::pair<std::size_t, uint16_t>>;
    const std::vector<Settings> settings = {
        {},
        {{kVideoThdFix, 80}},                            // threshold in the noise of the lit band
        {{kVideoThdFix, 4}},                             // and in that of the shadow
        {{kVideoThdMode, 1}},                            // the stored curve
        {{kVideoThdMode, 4}, {kEvalMode, 4}},
        {{kAverage, 4}, {kEvalBegin, 900}, {kEvalEnd, 3100}, {kIntTriggerMode, 2}},
        {{kPower, 1000}, {kVideoThdFix, 99}},            // light clipped at full scale
        {{kPower, 1000}, {kVideoThdFix, 100}},           // above anything the ADC can give
        {{kCcdOperationMode, 2}, {kEvalMode, 3}},
    };
    EvalContext ctx;
    ctx.videoStep = videoStep(ctx.pixels);
    for (const auto& [name, sc] : scenes) {
        for (std::size_t k = 0; k < settings.size(); ++k) {
            Scene scene(sc, ctx.pixels, ctx.adcMax);
            Pset p = defaultPset(ctx.pixels);
            for (const auto& [field, value] : settings[k]) p[field] = value;
            const OpticsSettings o{p[kPower], p[kCcdOperationMode], false, p[kAverage], 0};
            std::vector<uint16_t> profile;
            // The threshold curve comes from one noise-free profile (second argument false),
            // scaled to 60%.
            scene.profile(o, false, profile);
            Curve curve = videoPoints(profile, ctx.videoStep);
            for (auto& c : curve) c = static_cast<uint16_t>(c * 6 / 10);
            for (int n = 0; n < 40; ++n) {
                // For each of 40 scans, the full profile is evaluated, then the same scan is
                // prepared for the quick path. Their encoded measurements must match byte for
                // byte.
                scene.advance();
                scene.profile(o, true, profile);
                const Evaluation whole = evaluate(p, ctx, profile, curve);
                scene.prepare(o, true);
                const Evaluation quick = evaluate(p, ctx, scene, curve);
                ASSERT_EQ(encodeMeasurement(quick.m), encodeMeasurement(whole.m))
                    << name << ", settings " << k << ", scan " << n;
                // At every seventh pixel, sample() must return the full profile's value.
                for (std::size_t i = 0; i < profile.size(); i += 7)
                    ASSERT_EQ(scene.sample(i), profile[i]) << name << ", settings " << k << ", pixel " << i + 1;
            }
        }
    }
}

TEST(SimSensor, SettingsChangeTheSignal) {
    auto meanOf = [](const std::vector<uint16_t>& v) {
        double m = 0;
        for (auto x : v) m += x;
        return m / static_cast<double>(v.size());
    };
    // light power scales the profile
    {
        Sensor s(stillObject());
        setRam(s, kPower, 250);
        const double dim = meanOf(words(ask(s, 9, 0).payload));
        setRam(s, kPower, 600);
        const double bright = meanOf(words(ask(s, 9, 0).payload));
        // 600/250 is 2.4 times the power; requiring only 1.8 leaves room for shadowed or clipped
        // points.
        EXPECT_GT(bright, dim * 1.8);
        setRam(s, kPower, 0);
        EXPECT_EQ(measure(s).edges, 0) << "no light, no edges";
    }
    // the fixed threshold and the correction modes set the applied level
    {
        Sensor s(stillObject());
        setRam(s, kVideoThdFix, 60);
        // The threshold is a percent of 1024, so 60 gives 614.
        EXPECT_EQ(measure(s).vthd, 1024 * 60 / 100);
        setRam(s, kVideoThdFix, 950);
        EXPECT_EQ(measure(s).edges, 0) << "a threshold above full scale sees only shadow";
        setRam(s, kVideoThdFix, 50);
        setRam(s, kVideoThdMode, 4);
        const Record r = measure(s);
        // Mode 4 takes the percentage of the mean of the left and right levels, and mode 2 of the
        // left level only.
        EXPECT_EQ(r.vthd, ((r.levelL + r.levelR) / 2) * 50 / 100);
        setRam(s, kVideoThdMode, 2);
        EXPECT_EQ(measure(s).vthd, r.levelL * 50 / 100);
    }
    // averaging and the filter calm the noise of the profile
    {
        SensorConfig c = stillObject();
        c.scene.noisePercent = 2.0;
        Sensor s(c);
        auto roughness = [&]() {
            const auto p = words(ask(s, 9, 0).payload);
            double sum = 0;
            // Sum of the absolute steps between neighbours over the first 60 points.
            for (std::size_t i = 1; i < 60; ++i) sum += std::abs(double(p[i]) - double(p[i - 1]));
            return sum;
        };
        const double raw = roughness();
        setRam(s, kAverage, 64);
        // Averaging 64 scans must cut roughness below a third of the raw value; filter 32 must cut
        // it below half.
        EXPECT_LT(roughness(), raw / 3);
        setRam(s, kAverage, 1);
        setRam(s, kFilterType, 32);
        EXPECT_LT(roughness(), raw / 2);
    }
    // double speed shortens the cycle of a speed-mode sensor
    {
        Sensor s(stillObject());
        const uint32_t normal = measure(s).cycle;
        setRam(s, kCcdOperationMode, 1);
        // Operation mode 1 halves the cycle time reported at offset 28.
        EXPECT_EQ(measure(s).cycle, normal / 2);
        EXPECT_GT(normal, 0u);
    }
}

TEST(SimSensor, StoredThresholdCurve) {
    Sensor s(stillObject());
    // stored from the uncovered band, at the given percentage
    ASSERT_EQ(ask(s, 13, 50).order, 13);
    const auto curve50 = words(ask(s, 9, 1).payload);
    SensorConfig empty = stillObject();
    empty.scene.objectPresent = false;
    Sensor bare(empty);
    const auto band = words(ask(bare, 9, 0).payload);
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(curve50[i], band[i] * 50 / 100) << i;

    // AUTO_TRACK measures against that curve
    setRam(s, kVideoThdMode, 1);
    EXPECT_EQ(measure(s).edges, 2);

    // only the EEPROM copy (order 14) survives a restart
    ASSERT_EQ(ask(s, 14, 30).order, 14);
    const auto curve30 = words(ask(s, 9, 1).payload);
    ASSERT_EQ(ask(s, 13, 80).order, 13);
    s.restore(s.persistent());
    EXPECT_EQ(words(ask(s, 9, 1).payload), curve30);
    // The percentage is also written to kVideoThdAuto.
    EXPECT_EQ(s.ram()[kVideoThdAuto], 30);
}

TEST(SimSensor, XflashPagesBlocksAndReadLength) {
    SensorConfig c = stillObject();
    Sensor s(c);
    Bytes block(512);
    // i ^ 0x3C gives the bytes a pattern that is not a plain count.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i ^ 0x3C);
    // 512 bytes fill one page of 256 words.
    ASSERT_EQ(ask(s, 182, 0x1F00, block).order, 182);
    EXPECT_EQ(ask(s, 24, 0x1F00).payload, Bytes(block.begin(), block.begin() + 24));
    // addresses count 16-bit words: 0x1F10 is 32 bytes into page 15
    EXPECT_EQ(ask(s, 24, 0x1F10).payload, Bytes(block.begin() + 32, block.begin() + 56));
    ASSERT_EQ(ask(s, 180, 0x1F00).order, 180);
    // An erased page reads as 0xFF.
    EXPECT_EQ(ask(s, 24, 0x1F00).payload, Bytes(24, 0xFF));
    // page 1 written with order 23 keeps a reserved field as written
    Bytes cal = ask(s, 24, 0x1100).payload;
    cal[10] = 0xAB;
    cal[11] = 0xCD;
    ASSERT_EQ(ask(s, 23, 0x1100, cal).order, 23);
    EXPECT_EQ(ask(s, 24, 0x1100).payload, cal);

    // xfReadLen shortens order-24 replies from 24 bytes to 16.
    c.xfReadLen = 16;
    Sensor shortRead(c);
    EXPECT_EQ(ask(shortRead, 24, 0x1100).payload.size(), 16u);
}

TEST(SimSensor, IdentityFollowsTheModel) {
    {
        Sensor s(SensorConfig{});
        const Reply fw = ask(s, 7);
        ASSERT_GE(fw.payload.size(), 72u);
        // The string runs up to the first zero byte; the payload ends in one, as checked below.
        const std::string text(reinterpret_cast<const char*>(fw.payload.data()));
        EXPECT_EQ(text.rfind("K-ORB-MX", 0), 0u);
        EXPECT_EQ(fw.payload.back(), 0);
        // tokens split at ".", ".", " ", " " give a family, a version and a date
        EXPECT_NE(text.find("K-ORB-MX-50.FW405.R01 "), std::string::npos);
        const Bytes hw = ask(s, 10).payload;
        EXPECT_EQ(u32(hw, 0), 402078u);
        EXPECT_EQ(u32(hw, 4), 800845u);
        EXPECT_EQ(u16(hw, 8), 4711);
        EXPECT_EQ(u16(hw, 10), 405);
        EXPECT_EQ(u16(hw, 14), 6144);
        EXPECT_EQ(u16(hw, 16), 1);
        EXPECT_EQ(u16(hw, 18), 6144);
        EXPECT_EQ(u16(hw, 20), 1024);
        const Bytes block = ask(s, 194, kDefaultHwGuard).payload;
        EXPECT_EQ(u16(block, 0), 0x0001);
        EXPECT_EQ(u16(block, 2), 0x0020);
        EXPECT_EQ(u16(block, 12), 4711);
    }
    // For every preset, the identity and pixel count come from the preset, and the default scene
    // must still show two edges.
    for (const auto& p : modelPresets()) {
        SensorConfig c;
        c.modelName = p.name;
        c.modelCode = p.modelCode;
        c.hwType = p.hwType;
        c.pixels = p.pixels;
        c.pitchUm = p.pitchUm;
        c.rangeUm = p.rangeUm;
        c.scene.noisePercent = 0;
        Sensor s(c);
        const Bytes hw = ask(s, 10).payload;
        EXPECT_EQ(u32(hw, 0), static_cast<uint32_t>(p.modelCode)) << p.name;
        EXPECT_EQ(u16(hw, 14), p.pixels) << p.name;
        const std::string text(reinterpret_cast<const char*>(ask(s, 7).payload.data()));
        EXPECT_EQ(text.rfind(p.name, 0), 0u) << p.name;
        EXPECT_EQ(measure(s).edges, 2) << p.name << ": the default scene works on every line length";
    }
    {
        SensorConfig c;
        c.firmwareText = "K-ORB-JOT.1.2 X Y";
        // firmwareLen fixes the reply length at 71 bytes, whatever the text.
        c.firmwareLen = 71;
        Sensor s(c);
        const Bytes p = ask(s, 7).payload;
        ASSERT_EQ(p.size(), 71u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()), 17), "K-ORB-JOT.1.2 X Y");
    }
}

TEST(SimSensor, SameSeedSameScansOtherSeedOtherScans) {
    auto run = [](uint64_t seed) {
        SensorConfig c;
        c.scene.seed = seed;
        Sensor s(c);
        std::vector<Bytes> out;
        for (int i = 0; i < 20; ++i) {
            out.push_back(ask(s, 8).payload);
            out.push_back(ask(s, 9, 0).payload);
        }
        return out;
    };
    // The same seed gives identical raw records and profiles over 20 rounds.
    EXPECT_EQ(run(11), run(11));
    EXPECT_NE(run(11), run(12));
}

TEST(SimSensor, TriggerPayloadIsTheHeadOfANewScan) {
    SensorConfig c;
    Sensor s(c);
    // Each call takes a new scan and increments the trigger count.
    const Bytes first = s.triggerPayload();
    const Bytes second = s.triggerPayload();
    ASSERT_EQ(first.size(), 12u);
    EXPECT_NE(first, second) << "each trigger takes a new scan of the moving object";
    EXPECT_EQ(s.triggerCount(), 2);
    const Measurement m = s.peek();
    // Offsets 4 and 8 hold mValue and mValUm, as in the raw record, so the 12 bytes follow that
    // record's layout.
    EXPECT_EQ(u16(second, 4), m.mValue);
    EXPECT_EQ(u32(second, 8), m.mValUm);
}

TEST(SimSensor, BaudChangeIsReportedForAfterTheReply) {
    Sensor s(stillObject());
    // Index 4 is the default rate.
    EXPECT_EQ(s.baudIndex(), 4);
    const Reply r = ask(s, 190, 1);
    // The new index goes only into the reply for the caller to apply after sending, while the RAM
    // field already holds it.
    EXPECT_EQ(r.newBaudIndex, 1);
    EXPECT_EQ(s.baudIndex(), 4) << "the switch happens once the reply is out";
    EXPECT_EQ(s.ram()[kRs232Baudrate], 1);
    // at power-up the rate comes from the EEPROM
    Pset p = s.eeprom();
    p[kRs232Baudrate] = 0;
    ASSERT_EQ(ask(s, 3, 0, encodePset(p)).order, 3);
    // After the restart the rate comes from the EEPROM's index 0.
    s.restore(s.persistent());
    EXPECT_EQ(s.baudIndex(), 0);
}

class SimStateFile : public ::testing::Test {
protected:
    // Each test gets its own temporary path, removed in TearDown.
    std::string path = simtest::tempPath("state");
    void TearDown() override { std::remove(path.c_str()); }
    void write(const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(SimStateFile, EepromAndXflashSurviveASaveAndLoad) {
    Sensor a(stillObject());
    Pset p = a.eeprom();
    p[kPower] = 123;
    ASSERT_EQ(ask(a, 3, 0, encodePset(p)).order, 3);
    // 3 bytes at word 0x1A00; byte 2 is read back after loading.
    ASSERT_EQ(ask(a, 182, 0x1A00, Bytes{9, 8, 7}).order, 182);
    // takeDirty reports that writes happened since the last call.
    EXPECT_TRUE(a.takeDirty());
    std::string err;
    ASSERT_TRUE(saveState(path, a.persistent(), err)) << err;

    Sensor b(stillObject());
    PersistentState st = b.persistent();
    bool exists = false;
    ASSERT_TRUE(loadState(path, st, exists, err)) << err;
    ASSERT_TRUE(exists);
    b.restore(st);
    EXPECT_EQ(b.eeprom()[kPower], 123);
    // The loaded EEPROM also becomes the RAM.
    EXPECT_EQ(b.ram()[kPower], 123);
    EXPECT_EQ(ask(b, 24, 0x1A00).payload[2], 7);
}

TEST_F(SimStateFile, MalformedFilesAreRefused) {
    PersistentState st = Sensor(stillObject()).persistent();
    bool exists = false;
    std::string err;
    const std::string magic = "mx-sensor-sim state 1\n";
    // The EEPROM record is 54 bytes, or 108 hex digits. 106 and 110 digits are wrong lengths, and
    // 107 zeros plus G is the right length with a bad digit.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no magic line", "eeprom-pset 00\n"},
        {"short record", magic + "eeprom-pset " + std::string(106, '0') + "\n"},
        {"long record", magic + "eeprom-pset " + std::string(110, '0') + "\n"},
        {"bad digit", magic + "eeprom-pset " + std::string(107, '0') + "G\n"},
        {"xflash too short", magic + "xflash 00FF\n"},
    };
    for (const auto& c : cases) {
        write(c.text);
        err.clear();
        EXPECT_FALSE(loadState(path, st, exists, err)) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
    }
    std::remove(path.c_str());
    // A missing file is not an error: loading succeeds and reports exists as false.
    EXPECT_TRUE(loadState(path, st, exists, err));
    EXPECT_FALSE(exists);
}

}  // namespace

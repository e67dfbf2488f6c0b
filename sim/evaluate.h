// evaluate.h — the sensor's evaluation of one scan: video threshold, shadow
// edges, measurement value, levels, lamps and the calibrated value.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "records.h"
#include "scene.h"

namespace mxsim {

using Curve = std::array<uint16_t, 256>;

struct EvalContext {
    int pixels = 6144;
    int adcMax = 1024;
    int videoStep = 24;
    bool gainModes = false;
    bool calibrationMode = false;
    int32_t umSlopeX16384 = 16384;
    int32_t umOffset = 0;
};

// The threshold the sensor applies at pixel p (1-based) for the given
// profile levels; `curve` is the stored threshold curve used by AUTO_TRACK.
struct Threshold {
    bool perPixel = false;   // AUTO_TRACK: follows the stored curve
    uint32_t flat = 0;       // every other mode
    uint16_t level = 0;      // what the record reports as VTHD-LEVEL
};
Threshold thresholdFor(const Pset& p, const EvalContext& ctx, uint16_t levelLeft, uint16_t levelRight,
                       const Curve& curve);

// Mean intensity of the first / last 32 pixels.
uint16_t levelLeftOf(const std::vector<uint16_t>& profile);
uint16_t levelRightOf(const std::vector<uint16_t>& profile);

struct Evaluation {
    Measurement m;       // everything but TEACH-VAL, MAX-VAL and MIN-VAL
    bool valid = false;  // the evaluation mode found the edges it needs
    std::array<uint16_t, 64> edgePixels{};  // the edges in the window, in order (the first 64)
    std::size_t keptEdges = 0;              // how many of edgePixels are set
};

// Evaluates one scan's profile with the parameter record in force.
Evaluation evaluate(const Pset& p, const EvalContext& ctx, const std::vector<uint16_t>& profile,
                    const Curve& curve);
// The same straight from the scene after Scene::prepare(), without a filter:
// the same result as evaluating its profile, but only the pixels near the
// threshold are computed with their noise.
Evaluation evaluate(const Pset& p, const EvalContext& ctx, const Scene& scene, const Curve& curve);

// Samples the full profile at the 256 points of the video picture.
Curve videoPoints(const std::vector<uint16_t>& profile, int step);

// Cycle period in µs for the line length and the CCD mode.
uint32_t cycleTimeUs(int pixels, unsigned ccdMode, bool gainModes);

}  // namespace mxsim

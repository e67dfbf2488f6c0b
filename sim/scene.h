// scene.h — what the simulated sensor looks at: a laser band on a line of
// pixels and an object whose shadow moves over it, scan by scan. Produces
// the intensity of every pixel, deterministically from a seed.
#pragma once

#include <cstdint>
#include <vector>

namespace mxsim {

struct SceneConfig {
    uint64_t seed = 1;
    bool objectPresent = true;
    bool staticObject = false;   // true: the object stays at centre/width
    double centre = 0.0;         // pixels (static object)
    double width = 0.0;          // pixels (static object)
    double centre2 = 0.0;        // a second still object beside the first (width2 > 0)
    double width2 = 0.0;
    unsigned motionPeriod = 400; // scans for one sweep forth and back; 0 = no motion
    double noisePercent = 0.5;   // noise amplitude in percent of full scale, one scan
};

// The sensor settings that change the picture.
struct OpticsSettings {
    unsigned power = 500;     // light power 0..1000
    unsigned ccdMode = 0;     // gain (low/high) or speed (normal/double/quad) mode
    bool gainModes = false;   // the line sensor has gain modes rather than speed modes
    unsigned average = 1;     // scans averaged: lowers the noise by sqrt(average)
    unsigned filter = 0;      // moving-average filter over this many pixels (0, 1: off)
};

class Scene {
public:
    Scene(const SceneConfig& cfg, int pixels, int adcMax);

    void advance() { ++scan_; }
    uint64_t scan() const { return scan_; }

    // Shadow of the object in the current scan, as continuous pixel positions
    // (pixel p covers p-0.5 .. p+0.5). False when there is no object.
    bool shadow(double& left, double& right) const;

    // Intensity of pixels 1..PIXELS (out[0] is pixel 1) in ADC counts,
    // 0 .. adcMax-1. withObject = false gives the uncovered band.
    void profile(const OpticsSettings& s, bool withObject, std::vector<uint16_t>& out) const;

private:
    SceneConfig cfg_;
    int pixels_;
    int adcMax_;
    uint64_t scan_ = 0;
    double phase0_, phase1_, ripplePhase_, baseWidth_;
    std::vector<double> beam_;  // relative brightness of the band at each pixel
};

// A reproducible pseudo-random number in [-1, 1] for the given inputs.
double noiseAt(uint64_t seed, uint64_t scan, uint64_t index);

}  // namespace mxsim

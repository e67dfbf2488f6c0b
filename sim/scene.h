// scene.h — what the simulated sensor looks at: a laser band on a line of
// pixels and an object whose shadow moves over it, scan by scan. Produces
// the intensity of every pixel, deterministically from a seed.
#pragma once

#include <algorithm>
#include <cstddef>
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
    void profile(const OpticsSettings& s, bool withObject, std::vector<uint16_t>& out);

    // The current scan a pixel at a time, for an evaluation that needs most
    // pixels only roughly. After prepare(), sample(i) is exactly what
    // profile() gives for pixel i+1 when no filter is set, and the noise
    // keeps it within noiseAmplitude() of clean(i) (before rounding to the
    // ADC's steps and its range 0..top()).
    void prepare(const OpticsSettings& s, bool withObject);
    int pixels() const { return pixels_; }
    double clean(std::size_t i) const {
        if (i - shadeFrom_ >= shadeTo_ - shadeFrom_) return base_[i];
        if (i - deepFrom_ < deepTo_ - deepFrom_) return deep_[i];
        return shade_[i - shadeFrom_];
    }
    double value(std::size_t i) const;  // clean(i) with the noise
    uint16_t sample(std::size_t i) const { return toSample(value(i)); }
    double noiseAmplitude() const { return noiseAmp_; }
    double top() const { return top_; }
    // The lowest and highest clean() of the pixels kBlock*b .. kBlock*(b+1)-1.
    static constexpr std::size_t kBlock = 64;
    double blockLow(std::size_t b) const {
        return b - shadeBlockFrom_ < shadeLow_.size() ? shadeLow_[b - shadeBlockFrom_] : baseLow_[b];
    }
    double blockHigh(std::size_t b) const {
        return b - shadeBlockFrom_ < shadeHigh_.size() ? shadeHigh_[b - shadeBlockFrom_] : baseHigh_[b];
    }

private:
    SceneConfig cfg_;
    int pixels_;
    int adcMax_;
    uint64_t scan_ = 0;
    double phase0_, phase1_, ripplePhase_, baseWidth_;
    std::vector<double> beam_;  // relative brightness of the band at each pixel
    // set by prepare(); kept from scan to scan so that a scan allocates nothing
    std::vector<double> base_;   // the band at the last light settings
    double basePeak_ = -1.0, baseDark_ = -1.0;
    std::vector<double> deep_;   // the same deep inside a shadow
    std::vector<double> baseLow_, baseHigh_, deepLow_, deepHigh_;  // per block of kBlock pixels
    std::vector<double> shade_;  // pixels shadeFrom_ .. shadeTo_-1 with the shadows,
    std::size_t shadeFrom_ = 0, shadeTo_ = 0;
    std::size_t deepFrom_ = 0, deepTo_ = 0;  // but those from deepFrom_ to deepTo_-1 are in deep_
    std::vector<double> shadeLow_, shadeHigh_;  // the blocks from shadeBlockFrom_ the shadows reach
    std::size_t shadeBlockFrom_ = 0;
    double noiseAmp_ = 0.0, top_ = 0.0;
    uint64_t noiseKey_ = 0;
    std::vector<double> prefix_;  // the filter's running sums

    static void blockBounds(const std::vector<double>& v, std::vector<double>& low, std::vector<double>& high);
    uint16_t toSample(double x) const {
        return static_cast<uint16_t>(std::min(std::max(x, 0.0), top_) + 0.5);  // >= 0: rounds to nearest
    }
};

// A reproducible pseudo-random number in [-1, 1] for the given inputs.
double noiseAt(uint64_t seed, uint64_t scan, uint64_t index);

}  // namespace mxsim

// catalogue.h — the sensor models the simulator can play, and the per-model
// facts it needs (pixel count, pixel pitch, range, video step).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mxsim {

struct ModelPreset {
    const char* name;       // also the first token of the firmware text
    int32_t modelCode;
    int32_t hwType;
    int pixels;
    double pitchUm;         // µm per pixel, the factory calibration slope
    int32_t rangeUm;        // measuring range in µm
};

// All presets, the default (K-ORB-MX-50) first.
const std::vector<ModelPreset>& modelPresets();
// Case-insensitive lookup by name; nullptr when unknown.
const ModelPreset* findPreset(const std::string& name);

// Spacing in pixels of the 256 points of the video profile for a line of
// the given length; a length outside the table uses PIXELS / 256 (at least 1).
int videoStep(int pixels);

// Model families whose line sensor has a gain switch (CCD mode 0 low, 1 high)
// rather than a speed switch (0 normal, 1 double, 2 quad).
bool hasGainModes(int32_t modelCode);

}  // namespace mxsim

// scene.cpp — the light band, the moving shadow and the per-pixel intensity
// of the simulated line sensor.
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace mxsim {

namespace {
constexpr double kPi = 3.14159265358979323846;

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double unitFromSeed(uint64_t seed, uint64_t salt) {
    return static_cast<double>(mix(seed * 0x100000001B3ull + salt) >> 11) / 9007199254740992.0;  // [0,1)
}

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }
}  // namespace

double noiseAt(uint64_t seed, uint64_t scan, uint64_t index) {
    const uint64_t h = mix(mix(seed ^ 0xA5A5A5A5ull) ^ (scan * 0xD6E8FEB86659FD93ull) ^ (index << 1));
    return static_cast<double>(h >> 11) / 4503599627370496.0 - 1.0;  // [-1,1)
}

Scene::Scene(const SceneConfig& cfg, int pixels, int adcMax)
    : cfg_(cfg), pixels_(pixels < 1 ? 1 : pixels), adcMax_(adcMax < 2 ? 2 : adcMax) {
    phase0_ = 2.0 * kPi * unitFromSeed(cfg_.seed, 1);
    phase1_ = 2.0 * kPi * unitFromSeed(cfg_.seed, 2);
    ripplePhase_ = 2.0 * kPi * unitFromSeed(cfg_.seed, 3);
    baseWidth_ = 0.12 * pixels_ * (0.9 + 0.2 * unitFromSeed(cfg_.seed, 4));
    // the band is brightest in the middle, with a faint ripple
    beam_.resize(static_cast<std::size_t>(pixels_));
    for (int p = 1; p <= pixels_; ++p) {
        const double u = (p - 0.5) / pixels_;
        beam_[static_cast<std::size_t>(p - 1)] =
            0.82 + 0.18 * std::cos(2.0 * kPi * (u - 0.5)) + 0.03 * std::sin(2.0 * kPi * 7.0 * u + ripplePhase_);
    }
}

bool Scene::shadow(double& left, double& right) const {
    if (!cfg_.objectPresent) return false;
    double centre, width;
    if (cfg_.staticObject) {
        centre = cfg_.centre;
        width = cfg_.width;
    } else {
        const double n = pixels_;
        double ph = phase0_;
        if (cfg_.motionPeriod > 0)
            ph += 2.0 * kPi * static_cast<double>(scan_ % cfg_.motionPeriod) / cfg_.motionPeriod;
        centre = n / 2.0 + 0.3 * n * std::sin(ph);
        width = baseWidth_ * (1.0 + 0.05 * std::sin(0.37 * ph + phase1_));
    }
    left = centre - width / 2.0;
    right = centre + width / 2.0;
    return true;
}

void Scene::profile(const OpticsSettings& s, bool withObject, std::vector<uint16_t>& out) const {
    const int n = pixels_;
    out.assign(static_cast<std::size_t>(n), 0);

    double gain = 1.0;
    if (s.gainModes) {
        if (s.ccdMode == 1) gain = 1.6;
    } else if (s.ccdMode == 1) {
        gain = 0.6;  // double speed: half the exposure, partly made up by the sensor
    } else if (s.ccdMode == 2) {
        gain = 0.35;
    }
    const double full = adcMax_;
    const double peak = full * std::min(s.power, 1000u) / 1000.0 * 1.5 * gain;
    const double darkLevel = full * 0.02;
    const double noiseAmp =
        full * cfg_.noisePercent / 100.0 / std::sqrt(static_cast<double>(std::max(1u, s.average)));

    double a = 0.0, b = 0.0;
    const bool covered = withObject && shadow(a, b);
    const bool second = covered && cfg_.staticObject && cfg_.width2 > 0.0;
    const double a2 = cfg_.centre2 - cfg_.width2 / 2.0, b2 = cfg_.centre2 + cfg_.width2 / 2.0;
    const double soft = std::max(1.2, n / 4000.0);
    constexpr double residual = 0.03;  // light that still reaches the shadow's middle

    std::vector<double> v(static_cast<std::size_t>(n));
    for (int p = 1; p <= n; ++p) {
        double beam = beam_[static_cast<std::size_t>(p - 1)];
        // beyond 40 edge widths the logistic terms are below 1e-17: skip them
        if (covered && p > a - 40.0 * soft && p < b + 40.0 * soft) {
            const double x = p;
            const double inShadow = logistic((x - a) / soft) - logistic((x - b) / soft);
            beam *= 1.0 - (1.0 - residual) * inShadow;
        }
        if (second && p > a2 - 40.0 * soft && p < b2 + 40.0 * soft) {
            const double x = p;
            const double inShadow = logistic((x - a2) / soft) - logistic((x - b2) / soft);
            beam *= 1.0 - (1.0 - residual) * inShadow;
        }
        double value = darkLevel + peak * beam;
        if (noiseAmp > 0.0) value += noiseAmp * noiseAt(cfg_.seed, scan_, static_cast<uint64_t>(p));
        v[static_cast<std::size_t>(p - 1)] = value;
    }

    if (s.filter >= 2) {
        // centred moving average over `filter` pixels, narrower at the ends
        const int half = static_cast<int>(s.filter) / 2;
        std::vector<double> prefix(static_cast<std::size_t>(n) + 1, 0.0);
        for (int i = 0; i < n; ++i)
            prefix[static_cast<std::size_t>(i) + 1] = prefix[static_cast<std::size_t>(i)] + v[static_cast<std::size_t>(i)];
        std::vector<double> f(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const int lo = std::max(0, i - half);
            const int hi = std::min(n, lo + static_cast<int>(s.filter));
            f[static_cast<std::size_t>(i)] =
                (prefix[static_cast<std::size_t>(hi)] - prefix[static_cast<std::size_t>(lo)]) / (hi - lo);
        }
        v.swap(f);
    }

    const double top = full - 1.0;
    for (int i = 0; i < n; ++i) {
        const double c = std::clamp(v[static_cast<std::size_t>(i)], 0.0, top);
        out[static_cast<std::size_t>(i)] = static_cast<uint16_t>(c + 0.5);  // c >= 0: rounds to nearest
    }
}

}  // namespace mxsim

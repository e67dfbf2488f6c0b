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

// The noise of one pixel from the key of its scan (seed and scan mixed).
inline uint64_t noiseKey(uint64_t seed, uint64_t scan) {
    return mix(seed ^ 0xA5A5A5A5ull) ^ (scan * 0xD6E8FEB86659FD93ull);
}
inline double noiseFromKey(uint64_t key, uint64_t index) {
    return static_cast<double>(mix(key ^ (index << 1)) >> 11) / 4503599627370496.0 - 1.0;  // [-1,1)
}

constexpr double kResidual = 0.03;  // light that still reaches the shadow's middle
constexpr double kDeep = 41.0;      // edge widths inside a shadow from where it is full

// How much of the light the shadow between a and b takes at pixel x.
inline double shadowAt(double x, double a, double b, double soft) {
    // Deep inside, both logistic terms are 1 and 0 to the last bit (exp(-40)
    // is far below half a unit in the last place of 1.0).
    if (x - a >= kDeep * soft && b - x >= kDeep * soft) return 1.0;
    const double za = (x - a) / soft, zb = (x - b) / soft;
    if (za >= 40.0 && zb <= -40.0) return 1.0;
    // A term 40 edge widths past its edge is 1 or 0 beyond the last bit of
    // the other (80 widths nearer its own edge): that one alone is the
    // difference, and only one exponential is needed.
    const double la = za >= 40.0 ? 1.0 : logistic(za);
    if (zb <= -40.0 && zb <= za - 80.0) return la;
    return la - logistic(zb);
}
}  // namespace

double noiseAt(uint64_t seed, uint64_t scan, uint64_t index) { return noiseFromKey(noiseKey(seed, scan), index); }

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

void Scene::prepare(const OpticsSettings& s, bool withObject) {
    const int n = pixels_;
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
    noiseAmp_ = full * cfg_.noisePercent / 100.0 / std::sqrt(static_cast<double>(std::max(1u, s.average)));
    noiseKey_ = noiseKey(cfg_.seed, scan_);
    top_ = full - 1.0;

    // The band as the light settings make it, and as it is deep inside a
    // shadow, kept while the settings stay.
    const std::size_t count = static_cast<std::size_t>(n);
    if (base_.size() != count || basePeak_ != peak || baseDark_ != darkLevel) {
        base_.resize(count);
        deep_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            base_[i] = darkLevel + peak * beam_[i];
            double beam = beam_[i];
            beam *= 1.0 - (1.0 - kResidual) * 1.0;  // as shadowAt() gives it there
            deep_[i] = darkLevel + peak * beam;
        }
        basePeak_ = peak;
        baseDark_ = darkLevel;
        blockBounds(base_, baseLow_, baseHigh_);
        blockBounds(deep_, deepLow_, deepHigh_);
    }

    // The shadows over the pixels they reach.
    shadeFrom_ = shadeTo_ = deepFrom_ = deepTo_ = 0;
    shadeBlockFrom_ = 0;
    shadeLow_.clear();
    shadeHigh_.clear();
    double a = 0.0, b = 0.0;
    if (!withObject || !shadow(a, b)) return;
    const bool second = cfg_.staticObject && cfg_.width2 > 0.0;
    const double a2 = cfg_.centre2 - cfg_.width2 / 2.0, b2 = cfg_.centre2 + cfg_.width2 / 2.0;
    const double soft = std::max(1.2, n / 4000.0);
    // beyond 40 edge widths the logistic terms are below 1e-17: skip them
    double from = a - 40.0 * soft, to = b + 40.0 * soft;
    if (second) {
        from = std::min(from, a2 - 40.0 * soft);
        to = std::max(to, b2 + 40.0 * soft);
    }
    const int first = static_cast<int>(std::clamp(std::floor(from), 1.0, static_cast<double>(n)));
    const int last = static_cast<int>(std::clamp(std::ceil(to), 1.0, static_cast<double>(n)));
    shadeFrom_ = static_cast<std::size_t>(first - 1);
    shadeTo_ = static_cast<std::size_t>(last);

    // Deep inside a single shadow (the test shadowAt() makes) the values are
    // the kept ones: only the pixels about the edges are computed.
    int deepFirst = last + 1, deepLast = last;
    if (!second) {
        auto deepFromA = [&](int p) { return p - a >= kDeep * soft; };
        auto deepFromB = [&](int p) { return b - p >= kDeep * soft; };
        deepFirst = static_cast<int>(std::clamp(std::ceil(a + kDeep * soft), static_cast<double>(first),
                                                static_cast<double>(last) + 1.0));
        while (deepFirst > first && deepFromA(deepFirst - 1)) --deepFirst;
        while (deepFirst <= last && !deepFromA(deepFirst)) ++deepFirst;
        deepLast = static_cast<int>(std::clamp(std::floor(b - kDeep * soft), static_cast<double>(first) - 1.0,
                                               static_cast<double>(last)));
        while (deepLast < last && deepFromB(deepLast + 1)) ++deepLast;
        while (deepLast >= first && !deepFromB(deepLast)) --deepLast;
        if (deepFirst <= deepLast) {
            deepFrom_ = static_cast<std::size_t>(deepFirst - 1);
            deepTo_ = static_cast<std::size_t>(deepLast);
        }
    }
    shade_.resize(shadeTo_ - shadeFrom_);
    for (int p = first; p <= last; ++p) {
        if (p == deepFirst && deepFirst <= deepLast) {
            p = deepLast;
            continue;
        }
        double beam = beam_[static_cast<std::size_t>(p - 1)];
        if (p > a - 40.0 * soft && p < b + 40.0 * soft) beam *= 1.0 - (1.0 - kResidual) * shadowAt(p, a, b, soft);
        if (second && p > a2 - 40.0 * soft && p < b2 + 40.0 * soft)
            beam *= 1.0 - (1.0 - kResidual) * shadowAt(p, a2, b2, soft);
        shade_[static_cast<std::size_t>(p) - 1 - shadeFrom_] = darkLevel + peak * beam;
    }

    // The bounds of the blocks the shadows reach: kept for those wholly deep
    // inside, over their pixels for the others.
    shadeBlockFrom_ = shadeFrom_ / kBlock;
    const std::size_t blockTo = (shadeTo_ + kBlock - 1) / kBlock;
    for (std::size_t blk = shadeBlockFrom_; blk < blockTo; ++blk) {
        const std::size_t lo = blk * kBlock, hi = std::min(count, lo + kBlock);
        if (lo >= deepFrom_ && hi <= deepTo_) {
            shadeLow_.push_back(deepLow_[blk]);
            shadeHigh_.push_back(deepHigh_[blk]);
            continue;
        }
        double low = clean(lo), high = low;
        for (std::size_t i = lo + 1; i < hi; ++i) {
            low = std::min(low, clean(i));
            high = std::max(high, clean(i));
        }
        shadeLow_.push_back(low);
        shadeHigh_.push_back(high);
    }
}

void Scene::blockBounds(const std::vector<double>& v, std::vector<double>& low, std::vector<double>& high) {
    const std::size_t blocks = (v.size() + kBlock - 1) / kBlock;
    low.assign(blocks, 0.0);
    high.assign(blocks, 0.0);
    for (std::size_t b = 0; b < blocks; ++b) {
        const auto from = v.begin() + static_cast<std::ptrdiff_t>(b * kBlock);
        const auto to = v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), (b + 1) * kBlock));
        const auto lowHigh = std::minmax_element(from, to);
        low[b] = *lowHigh.first;
        high[b] = *lowHigh.second;
    }
}

double Scene::value(std::size_t i) const {
    double x = clean(i);
    if (noiseAmp_ > 0.0) x += noiseAmp_ * noiseFromKey(noiseKey_, i + 1);
    return x;
}

void Scene::profile(const OpticsSettings& s, bool withObject, std::vector<uint16_t>& out) {
    prepare(s, withObject);
    const std::size_t n = static_cast<std::size_t>(pixels_);
    out.resize(n);
    uint16_t* const dst = out.data();
    if (s.filter < 2) {
        for (std::size_t i = 0; i < n; ++i) dst[i] = toSample(value(i));
        return;
    }
    // centred moving average over `filter` pixels, narrower at the ends
    const std::size_t width = s.filter;
    const std::size_t half = width / 2;
    prefix_.resize(n + 1);
    prefix_[0] = 0.0;
    for (std::size_t i = 0; i < n; ++i) prefix_[i + 1] = prefix_[i] + value(i);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i > half ? i - half : 0;
        const std::size_t hi = std::min(n, lo + width);
        dst[i] = toSample((prefix_[hi] - prefix_[lo]) / static_cast<double>(hi - lo));
    }
}

}  // namespace mxsim

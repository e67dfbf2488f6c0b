// evaluate.cpp — edge finding and the measurement record of one scan.
#include "evaluate.h"

#include <algorithm>
#include <cmath>

namespace mxsim {

namespace {
constexpr std::size_t kLevelPixels = 32;

uint16_t clampU16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFFu)); }
}  // namespace

uint16_t levelLeftOf(const std::vector<uint16_t>& profile) {
    const std::size_t k = std::min(kLevelPixels, profile.size());
    if (k == 0) return 0;
    uint64_t sum = 0;
    for (std::size_t i = 0; i < k; ++i) sum += profile[i];
    return static_cast<uint16_t>(sum / k);
}

uint16_t levelRightOf(const std::vector<uint16_t>& profile) {
    const std::size_t k = std::min(kLevelPixels, profile.size());
    if (k == 0) return 0;
    uint64_t sum = 0;
    for (std::size_t i = profile.size() - k; i < profile.size(); ++i) sum += profile[i];
    return static_cast<uint16_t>(sum / k);
}

Threshold thresholdFor(const Pset& p, const EvalContext& ctx, uint16_t levelLeft, uint16_t levelRight,
                       const Curve& curve) {
    Threshold t;
    const uint64_t fix = p[kVideoThdFix];
    switch (p[kVideoThdMode]) {
        case 1: {
            t.perPixel = true;
            uint64_t sum = 0;
            for (uint16_t c : curve) sum += c;
            t.level = static_cast<uint16_t>(sum / curve.size());
            return t;
        }
        case 2: t.flat = static_cast<uint32_t>(levelLeft * fix / 100); break;
        case 3: t.flat = static_cast<uint32_t>(levelRight * fix / 100); break;
        case 4: t.flat = static_cast<uint32_t>(((static_cast<uint64_t>(levelLeft) + levelRight) / 2) * fix / 100); break;
        default: t.flat = static_cast<uint32_t>(static_cast<uint64_t>(ctx.adcMax) * fix / 100); break;
    }
    t.level = clampU16(t.flat);
    return t;
}

Curve videoPoints(const std::vector<uint16_t>& profile, int step) {
    Curve c{};
    if (profile.empty()) return c;
    const std::size_t n = profile.size();
    for (std::size_t i = 0; i < c.size(); ++i) {
        std::size_t pix = i * static_cast<std::size_t>(std::max(1, step));
        pix = std::clamp<std::size_t>(pix, 1, n);
        c[i] = profile[pix - 1];
    }
    return c;
}

uint32_t cycleTimeUs(int pixels, unsigned ccdMode, bool gainModes) {
    uint32_t t = 100u + static_cast<uint32_t>(std::max(0, pixels)) / 8u;
    if (!gainModes) {
        if (ccdMode == 1) t /= 2;
        else if (ccdMode == 2) t /= 4;
    }
    return t;
}

namespace {

// The mean of the samples of pixels from..to-1 (1-based).
template <class Scan>
uint16_t meanLevel(const Scan& scan, int from, int to) {
    if (to <= from) return 0;
    uint64_t sum = 0;
    for (int pix = from; pix < to; ++pix) sum += scan.at(pix);
    return static_cast<uint16_t>(sum / static_cast<uint64_t>(to - from));
}

// The evaluation of a scan that tells its samples (at) and, where it can
// tell more cheaply, whether a pixel is above a threshold (lit).
template <class Scan>
Evaluation evaluateScan(const Pset& p, const EvalContext& ctx, const Scan& scan, const Curve& curve) {
    Evaluation ev;
    Measurement& m = ev.m;
    const int n = scan.size();
    const int k = std::min(static_cast<int>(kLevelPixels), n);
    m.levelLeft = meanLevel(scan, 1, 1 + k);
    m.levelRight = meanLevel(scan, n - k + 1, n + 1);
    const Threshold thr = thresholdFor(p, ctx, m.levelLeft, m.levelRight, curve);
    m.vthdLevel = thr.level;
    m.cycleTime = cycleTimeUs(ctx.pixels, p[kCcdOperationMode], ctx.gainModes);
    if (n == 0) return ev;

    int begin = std::clamp<int>(p[kEvalBegin], 1, n);
    int end = std::clamp<int>(p[kEvalEnd], 1, n);
    if (end < begin) std::swap(begin, end);

    const int step = std::max(1, ctx.videoStep);
    auto lit = [&](int pix) {
        if (thr.perPixel) {
            const std::size_t idx = std::min<std::size_t>(255, static_cast<std::size_t>(pix / step));
            return scan.lit(pix, curve[idx]);
        }
        return scan.lit(pix, thr.flat);  // a sample on the threshold counts as dark
    };

    uint32_t edges = 0, dark = 0;
    uint16_t lastEdge = 0;
    auto step1 = [&](int pix, bool cur, bool& prev) {
        if (!cur) ++dark;
        if (cur != prev) {
            ++edges;
            lastEdge = static_cast<uint16_t>(pix);
            if (ev.keptEdges < ev.edgePixels.size()) ev.edgePixels[ev.keptEdges++] = static_cast<uint16_t>(pix);
        }
        prev = cur;
    };
    bool prev = lit(begin);
    if (!prev) ++dark;
    if (thr.perPixel) {
        for (int pix = begin + 1; pix <= end; ++pix) step1(pix, lit(pix), prev);
    } else {
        // A flat threshold, the common case: where the scan can vouch for a
        // run of pixels on one side of it, the run counts at once (an edge
        // only at its first pixel, all dark or none).
        for (int pix = begin + 1; pix <= end;) {
            int last = pix;
            bool state = false;
            if (scan.run(pix, thr.flat, last, state)) {
                last = std::min(last, end);
                step1(pix, state, prev);
                if (!state) dark += static_cast<uint32_t>(last - pix);
                pix = last + 1;
            } else {
                for (last = std::min(last, end); pix <= last; ++pix) step1(pix, scan.lit(pix, thr.flat), prev);
            }
        }
    }
    const uint32_t windowPixels = static_cast<uint32_t>(end - begin + 1);
    m.edges = clampU16(edges);
    if (edges >= 1) m.eLeft = ev.edgePixels[0];
    if (edges >= 2) m.eRight = lastEdge;

    unsigned mode = ctx.calibrationMode ? 2u : p[kEvalMode];
    if (mode > 4) mode = 2;
    switch (mode) {
        case 0:
            ev.valid = edges >= 1;
            m.mValue = m.eLeft;
            break;
        case 1:
            ev.valid = edges >= 1;
            m.mValue = edges >= 2 ? m.eRight : m.eLeft;
            break;
        case 2:
            ev.valid = edges >= 2;
            if (ev.valid) m.mValue = static_cast<uint16_t>(m.eRight - m.eLeft);
            break;
        case 3:
            ev.valid = edges >= 2;
            if (ev.valid) m.mValue = static_cast<uint16_t>((m.eLeft + m.eRight) / 2);
            break;
        default: {  // 4: the gap, the first lit section with a shadow on either side
            // A window that starts lit enters the first shadow at the first edge,
            // so the gap runs from the second edge to the third; one that starts
            // dark has the gap between its first two edges.
            const std::size_t first = lit(begin) ? 1 : 0;
            ev.valid = ev.keptEdges >= first + 2;
            if (ev.valid) m.mValue = static_cast<uint16_t>(ev.edgePixels[first + 1] - ev.edgePixels[first]);
            break;
        }
    }

    if (ev.valid) {
        const double um = static_cast<double>(m.mValue) * ctx.umSlopeX16384 / 16384.0 + ctx.umOffset;
        m.mValUm = static_cast<uint32_t>(static_cast<int64_t>(std::llround(um)));

        const int teach = p[kTeachValue];
        const int upper = teach + p[kUpperTolerance];
        const int lower = teach - p[kLowerTolerance];
        if (m.mValue > upper)
            m.lamp1 = 2;  // above the upper limit: second lamp
        else if (m.mValue < lower)
            m.lamp1 = 1;  // below the lower limit: first lamp
        else
            m.lamp1 = 3;  // in tolerance: both lamps
    }

    const uint32_t count = p[kIntTriggerMode] == 2 ? windowPixels - dark : dark;
    m.darkPixCount = clampU16(count);
    if (p[kIntTriggerMode] == 3) {
        if (dark > p[kTriggerPixel])
            m.lamp2 = 2;  // part
        else if (dark > 0)
            m.lamp2 = 1;  // dirt
    }
    return ev;
}

// A profile computed in full.
struct ProfileScan {
    const std::vector<uint16_t>& profile;
    int size() const { return static_cast<int>(profile.size()); }
    uint32_t at(int pix) const { return profile[static_cast<std::size_t>(pix - 1)]; }
    bool lit(int pix, uint32_t thr) const { return at(pix) > thr; }
    // Whether pixels pix..last are all lit (state true) or all dark. False:
    // ask lit() for each pixel up to last.
    bool run(int /*pix*/, uint32_t /*thr*/, int& last, bool& /*state*/) const {
        last = size();
        return false;
    }
};

// The scene's scan, computed where the noise can decide: a pixel whose value
// before noise lies clear above or below the threshold, by more than the
// noise and the rounding can move it, is lit or dark whatever the noise.
struct SceneScan {
    const Scene& scene;
    double amp = scene.noiseAmplitude() + 1.0;  // noise, and a margin for rounding
    int size() const { return scene.pixels(); }
    uint32_t at(int pix) const { return scene.sample(static_cast<std::size_t>(pix - 1)); }
    bool lit(int pix, uint32_t thr) const {
        const std::size_t i = static_cast<std::size_t>(pix - 1);
        int sure = 0;
        if (sideOf(scene.clean(i), scene.clean(i), thr, sure)) return sure > 0;
        return scene.sample(i) > thr;
    }
    bool run(int pix, uint32_t thr, int& last, bool& state) const {
        const std::size_t block = static_cast<std::size_t>(pix - 1) / Scene::kBlock;
        last = static_cast<int>(std::min((block + 1) * Scene::kBlock, static_cast<std::size_t>(size())));
        int sure = 0;
        if (!sideOf(scene.blockLow(block), scene.blockHigh(block), thr, sure)) return false;
        state = sure > 0;
        return true;
    }
    // Whether values from low to high before noise are surely above (sure
    // 1) or at or below (sure -1) the threshold once noise and rounding
    // have done their worst.
    bool sideOf(double low, double high, uint32_t thr, int& sure) const {
        const double t = thr;
        if (low - amp >= t && scene.top() >= t + 1.0) {
            sure = 1;
            return true;
        }
        if (high + amp <= t) {
            sure = -1;
            return true;
        }
        return false;
    }
};

}  // namespace

Evaluation evaluate(const Pset& p, const EvalContext& ctx, const std::vector<uint16_t>& profile,
                    const Curve& curve) {
    return evaluateScan(p, ctx, ProfileScan{profile}, curve);
}

Evaluation evaluate(const Pset& p, const EvalContext& ctx, const Scene& scene, const Curve& curve) {
    return evaluateScan(p, ctx, SceneScan{scene}, curve);
}

}  // namespace mxsim

// Capability figures, control limits and run rules of a series of readings.
#include "files/capability.h"

#include <algorithm>
#include <cmath>

namespace {
// d2, A2, D3, D4 for subgroup sizes 2..10 (Montgomery, Appendix VI).
constexpr ChartConstants CONSTANTS[MAX_SUBGROUP - 1] = {
    {1.128, 1.880, 0.000, 3.267}, {1.693, 1.023, 0.000, 2.574}, {2.059, 0.729, 0.000, 2.282},
    {2.326, 0.577, 0.000, 2.114}, {2.534, 0.483, 0.000, 2.004}, {2.704, 0.419, 0.076, 1.924},
    {2.847, 0.373, 0.136, 1.864}, {2.970, 0.337, 0.184, 1.816}, {3.078, 0.308, 0.223, 1.777},
};
constexpr double NONE = CapabilityFigures::NONE;

// Cp and Cpk-like figures of a band for one σ; NaN without spread.
void Indices(const ToleranceLimits &band, double mean, double sigma, double &c, double &ck)
{
    // The negated test also turns away a NaN sigma; without spread, c and ck stay as the caller
    // set them.
    if (!(sigma > 0.0) || !std::isfinite(sigma))
        return;
    // Band 10..20 with sigma 1 gives 10 / 6 = 1.67; with mean 13, ck is min(7, 3) / 3 = 1.0.
    c = (band.upper - band.lower) / (6.0 * sigma);
    ck = std::min(band.upper - mean, mean - band.lower) / (3.0 * sigma);
}
} // namespace

// Sizes are clamped to 2..MAX_SUBGROUP, and the table starts at size 2, so size 1 or less gets the
// size-2 row.
ChartConstants ChartConstantsFor(int size) { return CONSTANTS[std::clamp(size, 2, MAX_SUBGROUP) - 2]; }

// The standard normal distribution: z 0 gives 0.5, and z 3 gives about 0.99865.
double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Everything is reset except the resolution, which the new object is built with.
void CapabilityStats::clear() { *this = CapabilityStats(resolution_); }

void CapabilityStats::add(double value)
{
    // The sum of absolute differences between consecutive values, which figures() turns into the
    // mean moving range.
    if (count_ > 0)
        sumOfRanges_ += std::fabs(value - last_);
    last_ = value;
    ++count_;
    // A running mean and sum of squared deviations: adding 2 then 4 gives mean 3 and m2 2, so
    // sdOverall is sqrt(2 / 1) = 1.414.
    const double n = static_cast<double>(count_);
    const double d = value - mean_;
    mean_ += d / n;
    m2_ += d * (value - mean_);
    if (count_ == 1 || value < min_)
        min_ = value;
    if (count_ == 1 || value > max_)
        max_ = value;
    // Values are binned on a multiple of the resolution: 0.0126 at 0.001 falls in bin 13.
    const long long bin = std::llround(value / resolution_);
    ++bins_[bin];
    // The above and below counts are only kept up to date once figures(band) has counted a band;
    // they compare the bin's value, as the recount does, so both agree.
    if (haveCounted_) {
        above_ += binValue(bin) > counted_.upper ? 1 : 0;
        below_ += binValue(bin) < counted_.lower ? 1 : 0;
    }
}

CapabilityFigures CapabilityStats::figures() const
{
    CapabilityFigures f;
    f.count = count_;
    if (f.count == 0)
        return f;
    f.mean = mean_;
    f.min = min_;
    f.max = max_;
    // A single value gives no spread, so the sigma figures stay unset.
    if (f.count > 1) {
        f.sdOverall = std::sqrt(m2_ / static_cast<double>(f.count - 1));
        f.movingRange = static_cast<double>(sumOfRanges_ / static_cast<long double>(f.count - 1));
        // d2 for size 2 (1.128) turns the mean moving range into a short-term sigma.
        f.sdShortTerm = f.movingRange / ChartConstantsFor(2).d2;
    }
    return f;
}

CapabilityFigures CapabilityStats::figures(const ToleranceLimits &band)
{
    CapabilityFigures f = figures();
    // Nothing is counted for an empty series or a band whose upper limit is not above its lower.
    if (f.count == 0 || !(band.upper > band.lower))
        return f;
    // The bins are walked again only when the band changes; after that, add() keeps the counts.
    if (!haveCounted_ || band != counted_) {
        counted_ = band;
        haveCounted_ = true;
        above_ = below_ = 0;
        for (const auto &[bin, n] : bins_) {
            above_ += binValue(bin) > band.upper ? n : 0;
            below_ += binValue(bin) < band.lower ? n : 0;
        }
    }
    const double n = static_cast<double>(f.count);
    f.aboveObserved = static_cast<double>(above_) / n;
    f.belowObserved = static_cast<double>(below_) / n;
    // Cp and Cpk use the short-term sigma, Pp and Ppk the overall one.
    Indices(band, f.mean, f.sdShortTerm, f.cp, f.cpk);
    Indices(band, f.mean, f.sdOverall, f.pp, f.ppk);
    if (f.sdOverall > 0.0) {
        // The share expected beyond each limit under a normal curve: mean 13, sd 1, upper limit 16
        // gives z 3 and about 0.00135.
        f.aboveExpected = 1.0 - NormalCdf((band.upper - f.mean) / f.sdOverall);
        f.belowExpected = NormalCdf((band.lower - f.mean) / f.sdOverall);
    }
    return f;
}

namespace {
// The chart's points without rules: individuals with their moving ranges, or
// the means and ranges of whole subgroups.
std::vector<ChartPoint> Points(const std::vector<double> &readings, int subgroup)
{
    std::vector<ChartPoint> points;
    if (subgroup <= 1) {
        points.reserve(readings.size());
        for (std::size_t i = 0; i < readings.size(); ++i)
            points.push_back({readings[i], i == 0 ? NONE : std::fabs(readings[i] - readings[i - 1]), RULE_NONE});
        return points;
    }
    const std::size_t k = static_cast<std::size_t>(subgroup);
    points.reserve(readings.size() / k);
    // Only whole subgroups become points: 10 readings in groups of 4 give 2 points, and the last 2
    // readings are ignored.
    for (std::size_t i = 0; i + k <= readings.size(); i += k) {
        double sum = 0.0;
        double lo = readings[i], hi = readings[i];
        for (std::size_t j = i; j < i + k; ++j) {
            sum += readings[j];
            lo = std::min(lo, readings[j]);
            hi = std::max(hi, readings[j]);
        }
        points.push_back({sum / static_cast<double>(k), hi - lo, RULE_NONE});
    }
    return points;
}
} // namespace

ChartLimits ComputeChartLimits(const std::vector<double> &baseline, int subgroup)
{
    ChartLimits limits;
    limits.subgroup = std::clamp(subgroup, 1, MAX_SUBGROUP);
    const std::vector<ChartPoint> points = Points(baseline, limits.subgroup);
    if (points.size() < 2)
        return limits;
    double sum = 0.0, rangeSum = 0.0;
    std::size_t ranges = 0;
    for (const ChartPoint &p : points) {
        sum += p.value;
        // p.range == p.range is false only for NaN, so the first individual's missing range is not
        // summed.
        if (p.range == p.range) {
            rangeSum += p.range;
            ++ranges;
        }
    }
    // Individuals use the size-2 constants, as each moving range spans two readings.
    const ChartConstants c = ChartConstantsFor(limits.subgroup == 1 ? 2 : limits.subgroup);
    limits.centre = sum / static_cast<double>(points.size());
    limits.rangeCentre = rangeSum / static_cast<double>(ranges);
    // Individuals: ± 3 MR-bar / d2; subgroup means: ± A2 R-bar.
    const double halfWidth = limits.subgroup == 1 ? 3.0 * limits.rangeCentre / c.d2 : c.a2 * limits.rangeCentre;
    // Centre 10 with a mean moving range of 0.564 gives a half width of 3 × 0.564 / 1.128 = 1.5,
    // so limits 8.5..11.5, and a range limit of 3.267 × 0.564 = 1.84.
    limits.upper = limits.centre + halfWidth;
    limits.lower = limits.centre - halfWidth;
    limits.rangeUpper = c.d4 * limits.rangeCentre;
    limits.rangeLower = c.d3 * limits.rangeCentre;
    return limits;
}

std::vector<ChartPoint> ChartPoints(const std::vector<double> &readings, const ChartLimits &limits)
{
    std::vector<ChartPoint> points = Points(readings, limits.subgroup);
    // Without valid limits, the points come back with no rules set.
    if (!limits.valid())
        return points;
    int side = 0, sideRun = 0;      // points in a row above (+1) or below (-1) the centre
    int trend = 0, trendRun = 1;    // points in a row rising (+1) or falling (-1)
    for (std::size_t i = 0; i < points.size(); ++i) {
        ChartPoint &p = points[i];
        if (p.value > limits.upper || p.value < limits.lower ||
            (p.range == p.range && (p.range > limits.rangeUpper || p.range < limits.rangeLower)))
            p.rules |= RULE_BEYOND_LIMITS;

        const int s = p.value > limits.centre ? 1 : p.value < limits.centre ? -1 : 0;
        // A point on the centre ends the run and starts none; the eighth point in a row on one
        // side is flagged, and so is each point after it.
        sideRun = s != 0 && s == side ? sideRun + 1 : (s != 0 ? 1 : 0);
        side = s;
        if (sideRun >= 8)
            p.rules |= RULE_EIGHT_ON_ONE_SIDE;

        if (i > 0) {
            const double d = p.value - points[i - 1].value;
            const int t = d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
            // Runs count points, so the first step counts 2; a flat step resets to 1, and the
            // sixth point of a steady rise (five steps) is flagged.
            trendRun = t != 0 && t == trend ? trendRun + 1 : (t != 0 ? 2 : 1);
            trend = t;
            if (trendRun >= 6)
                p.rules |= RULE_SIX_TRENDING;
        }
    }
    return points;
}

RuleCounts CountRules(const std::vector<ChartPoint> &points)
{
    RuleCounts counts;
    for (const ChartPoint &p : points) {
        // Points are counted per rule, so one point may count under several rules.
        counts.beyondLimits += (p.rules & RULE_BEYOND_LIMITS) ? 1 : 0;
        counts.eightOnOneSide += (p.rules & RULE_EIGHT_ON_ONE_SIDE) ? 1 : 0;
        counts.sixTrending += (p.rules & RULE_SIX_TRENDING) ? 1 : 0;
    }
    return counts;
}

// Process capability and control charts of a series of readings, by the
// textbook formulas (Montgomery, Introduction to Statistical Quality Control):
//
// - spread: the sample standard deviation s (n - 1), the overall one; and the
//   short-term one from the moving ranges of successive readings, MR-bar / d2
//   with d2 = 1.128 for ranges of two;
// - capability against the tolerance band [LSL, USL]: Cp = (USL - LSL) / 6σ and
//   Cpk = min(USL - mean, mean - LSL) / 3σ with the short-term σ; Pp and Ppk
//   the same with the overall s;
// - the share of readings above and below the band: observed (counted), and
//   expected from a normal distribution with the mean and s;
// - control charts: individuals and moving range (centre x-bar, limits
//   x-bar ± 3 MR-bar / d2, moving-range limit D4 MR-bar = 3.267 MR-bar), or
//   subgroup means and ranges (centre x-double-bar, limits ± A2 R-bar, range
//   limits D3 R-bar and D4 R-bar), from a baseline the operator freezes;
// - run rules: a point beyond the limits; 8 points in a row on one side of
//   the centre line; 6 points in a row steadily rising or falling.
//
// One reading is added in O(1); the figures of a band come from counts kept as
// readings arrive, so that a view of 100,000 readings costs no pass over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

// The tolerance band in the unit of the readings.
struct ToleranceLimits {
    double lower = 0.0;   // LSL
    double upper = 0.0;   // USL
    bool operator==(const ToleranceLimits &o) const { return lower == o.lower && upper == o.upper; }
    bool operator!=(const ToleranceLimits &o) const { return !(*this == o); }
};

struct CapabilityFigures {
    static constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
    std::size_t count = 0;
    double mean = NONE;
    double sdOverall = NONE;        // sample standard deviation (n - 1)
    double sdShortTerm = NONE;      // MR-bar / d2 from the moving ranges
    double movingRange = NONE;      // MR-bar
    double min = NONE;
    double max = NONE;
    // Against the tolerance band (NaN without one, or without spread).
    double cp = NONE, cpk = NONE;   // short-term σ
    double pp = NONE, ppk = NONE;   // overall s
    double aboveObserved = NONE;    // share of readings above USL, counted
    double belowObserved = NONE;    // share below LSL, counted
    double aboveExpected = NONE;    // expected share above USL (normal fit: mean, s)
    double belowExpected = NONE;    // expected share below LSL
};

// d2, A2, D3, D4 for subgroups of 2..10 readings.
struct ChartConstants {
    double d2, a2, d3, d4;
};
// The constants of a subgroup size 2..10 (size 1 is charted as individuals with
// moving ranges of two, whose constants are those of size 2).
ChartConstants ChartConstantsFor(int size);
constexpr int MAX_SUBGROUP = 10;

// The readings of a run, their figures and their capability, in memory that
// does not grow with the run: the readings are counted in a histogram of bins
// `resolution` wide (a sensor's readings are whole pixels or micrometres: with
// that resolution each bin holds one value and the counts are exact).
class CapabilityStats {
public:
    explicit CapabilityStats(double resolution = 1.0) : resolution_(resolution > 0.0 ? resolution : 1.0) {}
    void clear();
    void add(double value);
    std::size_t count() const { return count_; }
    double resolution() const { return resolution_; }
    // The histogram: each bin's value (the multiple of the resolution the
    // readings in it were rounded to) and its count, in rising order.
    const std::map<long long, uint64_t> &bins() const { return bins_; }
    double binValue(long long bin) const { return static_cast<double>(bin) * resolution_; }
    // The figures; with a band, also capability and shares. A band's shares are
    // counted once over the bins and then kept up as readings arrive.
    CapabilityFigures figures() const;
    CapabilityFigures figures(const ToleranceLimits &band);

private:
    double resolution_;
    std::size_t count_ = 0;
    std::map<long long, uint64_t> bins_;
    double last_ = 0.0;
    long double sumOfRanges_ = 0.0L;
    double mean_ = 0.0, m2_ = 0.0, min_ = 0.0, max_ = 0.0;
    ToleranceLimits counted_{};
    bool haveCounted_ = false;
    std::size_t above_ = 0, below_ = 0;
};

// The run rules a chart point can break.
enum ChartRule : uint8_t {
    RULE_NONE = 0,
    RULE_BEYOND_LIMITS = 1,   // beyond a control limit
    RULE_EIGHT_ON_ONE_SIDE = 2, // the 8th (or later) point in a row on one side of the centre line
    RULE_SIX_TRENDING = 4,    // the 6th (or later) point in a row steadily rising or falling
};

// The limits of a control chart: the centre line and the limits of the means
// (individuals or subgroup means) and of the ranges.
struct ChartLimits {
    int subgroup = 1;          // 1: individuals and moving ranges
    double centre = CapabilityFigures::NONE;
    double upper = CapabilityFigures::NONE;
    double lower = CapabilityFigures::NONE;
    double rangeCentre = CapabilityFigures::NONE;
    double rangeUpper = CapabilityFigures::NONE;
    double rangeLower = CapabilityFigures::NONE;
    bool valid() const { return centre == centre && upper == upper; }
};

// One point of a control chart: an individual reading (with its moving range
// to the one before; NaN for the first) or a subgroup's mean and range, and
// the rules it breaks.
struct ChartPoint {
    double value = 0.0;
    double range = CapabilityFigures::NONE;
    uint8_t rules = RULE_NONE;
};

// Control limits from a baseline of readings (the readings the operator
// froze); invalid (NaN) when the baseline has fewer than two points of the
// chart, i.e. two readings, or two whole subgroups.
ChartLimits ComputeChartLimits(const std::vector<double> &baseline, int subgroup);

// The chart points of the readings (whole subgroups only) with the rules each
// breaks against `limits`.
std::vector<ChartPoint> ChartPoints(const std::vector<double> &readings, const ChartLimits &limits);

// How many points break each rule.
struct RuleCounts {
    std::size_t beyondLimits = 0;
    std::size_t eightOnOneSide = 0;
    std::size_t sixTrending = 0;
};
RuleCounts CountRules(const std::vector<ChartPoint> &points);

// The standard normal distribution function.
double NormalCdf(double z);

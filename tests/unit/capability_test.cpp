// Capability figures and control charts against figures computed apart (Python's
// statistics module: mean, stdev, NormalDist) for small data sets, the control
// limits against the textbook constants, and the run rules on series built to
// break each one.
#include "files/capability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// One data set with figures computed independently; resolution is the histogram bin width.
struct CapabilityCase {
    const char *name;
    double resolution;
    std::vector<double> readings;
    ToleranceLimits band;
    double mean, sd, movingRange, sdShortTerm, cp, cpk, pp, ppk, aboveObs, belowObs, aboveExp, belowExp;
};

// Worked "one to five" row: mean 3 and s = √2.5 = 1.5811. Every moving range is 1, so short-term
// sigma is 1 / 1.128 = 0.8865. With band 0..6, Cp = 6 / (6 · 0.8865) = 1.128 and Pp = 6 / (6 ·
// 1.5811) = 0.6325. The expected shares use the overall s: z = 3 / 1.5811 ≈ 1.90 gives about
// 0.0289 per side. In the millimetre row, 5.80 lies above 5.79 and 5.62 below 5.65, so 1/12 is
// observed on each side.
const CapabilityCase CASES[] = {
    {"one to five", 1.0, {1, 2, 3, 4, 5}, {0, 6},
     3, 1.5811388300841898, 1, 0.8865248226950355, 1.128, 1.128, 0.6324555320336759, 0.6324555320336759,
     0, 0, 0.028889785561798664, 0.028889785561798664},
    {"pixels off centre", 0.5, {720.5, 721.0, 719.5, 722.0, 720.0, 718.5, 721.5, 723.0, 719.0, 720.5}, {718.0, 724.0},
     720.55, 1.3834337312964755, 2.0, 1.773049645390071, 0.564, 0.4793999999999914, 0.7228391048864025, 0.614413239153431,
     0, 0, 0.006319277266221723, 0.03264700915862634},
    {"millimetres out of band", 0.001, {5.71, 5.74, 5.69, 5.80, 5.66, 5.73, 5.75, 5.70, 5.62, 5.78, 5.72, 5.77}, {5.65, 5.79},
     5.7225, 0.05119037551585783, 0.07454545454545448, 0.06608639587362987, 0.35307317073170674, 0.34046341463414603,
     0.4558148499243778, 0.4395357481413646, 1.0 / 12, 1.0 / 12, 0.09365022526558042, 0.07834649909681995},
};

// The tolerance is 1e-9 relative to the expected value, but never below 1e-9 absolute, so zero and
// small shares can still be compared.
void ExpectNear(double actual, double expected, const char *what, const char *name)
{
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what << " of " << name;
}

} // namespace

TEST(Capability, FiguresAgreeWithAnIndependentComputation)
{
    for (const CapabilityCase &c : CASES) {
        CapabilityStats stats(c.resolution);
        for (double v : c.readings)
            stats.add(v);
        const CapabilityFigures f = stats.figures(c.band);
        // The bin counts must add up to the readings, so each reading lands in exactly one bin.
        std::size_t binned = 0;
        for (const auto &bin : stats.bins())
            binned += bin.second;
        EXPECT_EQ(binned, c.readings.size()) << c.name;
        EXPECT_EQ(f.count, c.readings.size()) << c.name;
        ExpectNear(f.mean, c.mean, "mean", c.name);
        ExpectNear(f.sdOverall, c.sd, "s", c.name);
        ExpectNear(f.movingRange, c.movingRange, "MR-bar", c.name);
        ExpectNear(f.sdShortTerm, c.sdShortTerm, "short-term sigma", c.name);
        ExpectNear(f.cp, c.cp, "Cp", c.name);
        ExpectNear(f.cpk, c.cpk, "Cpk", c.name);
        ExpectNear(f.pp, c.pp, "Pp", c.name);
        ExpectNear(f.ppk, c.ppk, "Ppk", c.name);
        ExpectNear(f.aboveObserved, c.aboveObs, "share above", c.name);
        ExpectNear(f.belowObserved, c.belowObs, "share below", c.name);
        ExpectNear(f.aboveExpected, c.aboveExp, "expected above", c.name);
        ExpectNear(f.belowExpected, c.belowExp, "expected below", c.name);
    }
}

TEST(Capability, FewReadingsOrNoSpreadGiveNoIndices)
{
    CapabilityStats stats;
    // With no readings the count is 0 and the mean NaN.
    EXPECT_EQ(stats.figures({0, 1}).count, 0u);
    EXPECT_TRUE(std::isnan(stats.figures({0, 1}).mean));
    stats.add(5.0);
    // A single reading gives a mean, but s and every index stay NaN, since a spread needs two
    // readings.
    CapabilityFigures one = stats.figures({0, 10});
    EXPECT_EQ(one.mean, 5.0);
    EXPECT_TRUE(std::isnan(one.sdOverall));
    EXPECT_TRUE(std::isnan(one.cp));
    stats.add(5.0);
    // Two equal readings give s = 0. The indices must come out NaN rather than the infinity a
    // division by zero would give.
    const CapabilityFigures flat = stats.figures({0, 10});
    EXPECT_EQ(flat.sdOverall, 0.0);
    EXPECT_TRUE(std::isnan(flat.cp));   // no spread: no index, not infinity
    EXPECT_TRUE(std::isnan(flat.ppk));
    // A band whose limits are the wrong way round gives no capability either.
    EXPECT_TRUE(std::isnan(stats.figures({10, 0}).aboveObserved));
}

TEST(Capability, SharesFollowANewBandAndNewReadings)
{
    // Bins of 0.5 are used here. The shares below do not depend on the bin width, only on the
    // readings and the band.
    CapabilityStats stats(0.5);
    for (double v : {1.0, 2.0, 3.0, 4.0})
        stats.add(v);
    // In band 1.5..3.5 only 4.0 lies above, giving 1/4. In band 0.5..2.5, 3 and 4 lie above,
    // giving 2/4. After 9 is added, 3 of 5 readings lie above, giving 0.6. Shares are recounted on
    // every figures call.
    EXPECT_DOUBLE_EQ(stats.figures({1.5, 3.5}).aboveObserved, 0.25);
    EXPECT_DOUBLE_EQ(stats.figures({0.5, 2.5}).aboveObserved, 0.5);   // counted afresh for the new band
    stats.add(9.0);
    EXPECT_DOUBLE_EQ(stats.figures({0.5, 2.5}).aboveObserved, 0.6);   // and on for the new reading
    // Clearing drops readings and bins but keeps the resolution given at construction.
    stats.clear();
    EXPECT_EQ(stats.figures({0.5, 2.5}).count, 0u);
    EXPECT_TRUE(stats.bins().empty());
    EXPECT_EQ(stats.resolution(), 0.5);
}

TEST(Capability, TheHistogramCountsEachValueOnce)
{
    // Readings here fall on whole values, so each distinct value gets its own bin.
    CapabilityStats stats;   // whole pixels
    for (double v : {720.0, 721.0, 720.0, 719.0, 720.0})
        stats.add(v);
    // Bins map an integer key to a count; with whole-pixel bins the key equals the value.
    const std::map<long long, uint64_t> expected = {{719, 1}, {720, 3}, {721, 1}};
    EXPECT_EQ(stats.bins(), expected);
    // Memory follows the values that occur, not the readings.
    for (int i = 0; i < 100000; ++i)
        stats.add(720.0 + i % 3);
    // i % 3 yields 720, 721 and 722, so 722 is the only new bin. The map grows with distinct
    // values, not with the number of readings.
    EXPECT_EQ(stats.bins().size(), 4u);   // 719 and 720..722
    // The 5 readings from before plus 100000.
    EXPECT_EQ(stats.count(), 100005u);
}

TEST(ControlChart, LimitsFromTheTextbookConstants)
{
    // Individuals: centre 11.6, MR-bar 1.5, limits ± 3 · 1.5 / 1.128, MR limit 3.267 · 1.5.
    const ChartLimits individuals = ComputeChartLimits({10, 12, 11, 13, 12}, 1);
    // Centre 58 / 5 = 11.6. The moving ranges 2, 1, 2, 1 average to 1.5.
    ASSERT_TRUE(individuals.valid());
    EXPECT_NEAR(individuals.centre, 11.6, 1e-12);
    // The limits are 11.6 ± 3 · 1.5 / 1.128, about 11.6 ± 3.99.
    EXPECT_NEAR(individuals.upper, 11.6 + 4.5 / 1.128, 1e-12);
    EXPECT_NEAR(individuals.lower, 11.6 - 4.5 / 1.128, 1e-12);
    EXPECT_NEAR(individuals.rangeCentre, 1.5, 1e-12);
    EXPECT_NEAR(individuals.rangeUpper, 3.267 * 1.5, 1e-12);
    // For single readings the moving-range chart has lower limit 0.
    EXPECT_EQ(individuals.rangeLower, 0.0);

    // Subgroups of 5: means 3 and 5, ranges 4 and 6: centre 4, R-bar 5,
    // limits ± 0.577 · 5, range limits 0 and 2.114 · 5.
    const ChartLimits groups = ComputeChartLimits({1, 2, 3, 4, 5, 2, 4, 5, 6, 8, 99}, 5);
    // The trailing 99 only starts a third subgroup. Eleven readings in groups of 5 give two full
    // subgroups; the part left over is left out, as the centre of 4 shows.
    ASSERT_TRUE(groups.valid());
    EXPECT_NEAR(groups.centre, 4.0, 1e-12);
    EXPECT_NEAR(groups.rangeCentre, 5.0, 1e-12);
    EXPECT_NEAR(groups.upper, 4.0 + 0.577 * 5.0, 1e-12);
    EXPECT_NEAR(groups.rangeUpper, 2.114 * 5.0, 1e-12);
    // Subgroups of 7 have a lower range limit.
    EXPECT_NEAR(ComputeChartLimits({1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 9}, 7).rangeLower, 0.076 * 6.5, 1e-12);

    // A baseline of one point of the chart gives no limits.
    EXPECT_FALSE(ComputeChartLimits({10}, 1).valid());
    // Six readings in groups of 5 make one full subgroup, which, like a single individual, gives
    // no limits.
    EXPECT_FALSE(ComputeChartLimits({1, 2, 3, 4, 5, 6}, 5).valid());
}

TEST(ControlChart, RunRulesMarkThePointsThatBreakThem)
{
    // The limits are set by hand so the run rules are tested apart from how limits are computed.
    ChartLimits limits;
    limits.centre = 10.0;
    limits.upper = 13.0;
    limits.lower = 7.0;
    limits.rangeCentre = 1.0;
    limits.rangeUpper = 5.0;
    limits.rangeLower = 0.0;
    struct Row {
        const char *name;
        std::vector<double> readings;
        // Each entry is a bit set of the RULE_ flags that point breaks.
        std::vector<uint8_t> rules;   // per point
    };
    const uint8_t B = RULE_BEYOND_LIMITS, E = RULE_EIGHT_ON_ONE_SIDE, T = RULE_SIX_TRENDING, _ = RULE_NONE;
    // Rows built to break one rule each. In "seven then eight", 9 ends a run of seven above. The
    // next run starts at index 8, and both the eighth point of that run (index 15) and the one
    // after it are marked. A point exactly on the centre resets the count, so 4 + 5 never makes
    // eight. In "five then six rising", only the sixth rising point (index 10) is marked. In "six
    // falling", the flat 11, 11 restarts the run, so only index 8, the sixth falling point from
    // index 3, is marked.
    const Row rows[] = {
        {"in control", {10, 11, 9, 10.5, 9.5, 10}, {_, _, _, _, _, _}},
        {"beyond a limit", {10, 13.5, 10, 6.5}, {_, B, _, B}},
        {"moving ranges within their limit", {9, 12.5, 8}, {_, _, _}},
        {"seven then eight on one side", {10.5, 10.2, 10.8, 10.1, 10.3, 10.4, 10.6, 9, 10.1, 10.2, 10.3, 10.2, 10.1, 10.9, 10.4, 10.2, 10.6},
         {_, _, _, _, _, _, _, _, _, _, _, _, _, _, _, E, E}},
        {"a point on the centre ends a run", {11, 11, 11, 11, 10, 11, 11, 11, 11, 11}, {_, _, _, _, _, _, _, _, _, _}},
        {"five then six rising", {9, 9.5, 10, 10.5, 11, 8, 8.5, 9, 9.5, 10, 10.5, 9}, {_, _, _, _, _, _, _, _, _, _, T, _}},
        {"six falling, flat breaks it", {12, 11.5, 11, 11, 10.5, 10, 9.5, 9, 8.5}, {_, _, _, _, _, _, _, _, T}},
    };
    for (const Row &row : rows) {
        const std::vector<ChartPoint> points = ChartPoints(row.readings, limits);
        ASSERT_EQ(points.size(), row.rules.size()) << row.name;
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(points[i].rules, row.rules[i]) << row.name << ", point " << i;
    }
    // A moving range beyond its limit breaks the first rule.
    const auto jumps = ChartPoints({10, 12.9, 7.1}, limits);
    // 7.1 lies inside 7..13, but its moving range of 5.8 exceeds rangeUpper 5, and that alone
    // marks the point B.
    EXPECT_EQ(jumps[2].rules, B);   // |7.1 - 12.9| = 5.8 > 5
    // CountRules counts marked points: the "seven then eight" row has two E points and no B.
    const RuleCounts counts = CountRules(ChartPoints(rows[3].readings, limits));
    EXPECT_EQ(counts.eightOnOneSide, 2u);
    EXPECT_EQ(counts.beyondLimits, 0u);
}

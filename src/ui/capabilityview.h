// The capability view: the histogram of the readings since Run or Reset with
// the set-point, the tolerance limits and the normal curve over it, the
// figures of the process against the band beside it, and a control chart of
// the recent readings (individuals and moving ranges, or subgroup means and
// ranges) judged by the run rules against limits from a baseline the operator
// freezes. It reads what the measurement layer collected (measure/measure.h)
// when the binding has mirrored the store, and only while it is shown, so a
// running loop does no work for it.
#pragma once

#include "files/capability.h"
#include "rt/rt.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class GraphView;
class QLabel;
class QPushButton;
class QSpinBox;

// The figures: a column of names and one of values, drawn by the table itself
// at a fixed size, so that a pass that changes the values repaints only their
// cells and asks for no new layout.
class FiguresTable : public QWidget {
    Q_OBJECT
public:
    struct Row {
        const char *name;   // the row's name for tests ("CAP_COUNT")
        QString caption;
        QString tip;
    };
    FiguresTable(std::vector<Row> rows, const QString &widestValue, QWidget *parent = nullptr);
    void setValue(int row, const QString &text);
    // The value shown in the row of that name (empty for none).
    QString value(const QString &name) const;
    // Whether every value shown fits its cell whole.
    bool valuesFit() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect valueCell(int row) const;
    std::vector<Row> rows_;
    std::vector<QString> values_;
    int nameWidth_ = 0, valueWidth_ = 0, gap_ = 0, line_ = 1;
};

class CapabilityView : public QWidget {
    Q_OBJECT
public:
    explicit CapabilityView(QWidget *parent = nullptr);

    // Takes the figures, the band and the recent readings and draws them.
    void refresh();

    GraphView *histogram() const { return histogram_; }
    const FiguresTable *figures() const { return figures_; }
    GraphView *chart() const { return chart_; }
    GraphView *rangeChart() const { return rangeChart_; }
    QSpinBox *subgroupBox() const { return subgroup_; }
    // A figure as shown, by its row's name ("CAP_COUNT", "CAP_CP", ...).
    QString figure(const QString &name) const { return figures_->value(name); }
    QPushButton *freezeButton() const { return freeze_; }
    // The limits of the chart in the unit shown (invalid before a freeze).
    const ChartLimits &limits() const { return shownLimits_; }
    // Chart points judged since the freeze (or since Run/Reset after it), by rule.
    const RuleCounts &ruleCounts() const { return counts_; }
    // Rule firings announced in the status line since the view was made.
    int announcements() const { return announcements_; }

    QSize sizeHint() const override { return {1, 1}; }
    QSize minimumSizeHint() const override { return {1, 1}; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Takes the readings the ring holds as the baseline of the chart.
    void freezeBaseline();
    // The limits of the frozen baseline for the subgroup size chosen.
    void computeLimits();
    // The baseline's size and limits in words, in the unit shown.
    void showBaselineNote(bool mm);
    void showFigures(const CapabilityFigures &f, const ToleranceLimits &band, double setPoint, bool mm);
    void drawHistogram(const CapabilityFigures &f, const ToleranceLimits &band, double setPoint, bool mm);
    // Judges the chart points that arrived since the last pass: counts and
    // announces each rule's new firings.
    void judgeNewPoints(bool mm);
    void drawChart(bool mm);
    // The readings of chart points [fromPoint, toPoint) of subgroups of k, in
    // pixels or micrometres.
    static void readingsOf(uint64_t k, uint64_t fromPoint, uint64_t toPoint, bool mm, std::vector<double> &out);

    GraphView *histogram_;
    GraphView *chart_;
    GraphView *rangeChart_;
    QSpinBox *subgroup_;
    QPushButton *freeze_;
    FiguresTable *figures_;
    QLabel *baselineNote_;
    QLabel *countLabels_[3];
    QLabel *lastRule_;   // the last rule that fired, whole
    QLabel *unitTitle_;

    Control histControl_, chartControl_, rangeControl_;

    // The frozen baseline in both units, and where it was taken.
    std::vector<double> baselinePixels_, baselineMicrons_;
    uint64_t freezes_ = 0;             // baselines frozen so far
    uint64_t baselineFirst_ = 0;       // the index of its first reading
    unsigned baselineEpoch_ = 0;       // the figures' epoch the baseline was taken in
    uint64_t baselineReadings_ = 0;    // readings of that epoch when it was taken
    ChartLimits limitsPixels_, limitsMicrons_;
    ChartLimits shownLimits_;
    long long noteKey_ = -1;           // the baseline, subgroup size and unit the note shows

    // What the judged points were judged for; a change judges again from the start.
    unsigned judgedEpoch_ = ~0u;
    int judgedSubgroup_ = 0;
    bool judgedMm_ = false;
    uint64_t judgedFreeze_ = ~uint64_t(0);
    uint64_t judgedTo_ = 0;            // chart points judged so far
    RuleCounts counts_;
    // Firings are announced once: the readings up to here have been.
    unsigned announcedEpoch_ = ~0u;
    uint64_t announcedTo_ = 0;
    int announcements_ = 0;

    std::vector<double> scratch_;
    std::vector<ChartPoint> points_;
};

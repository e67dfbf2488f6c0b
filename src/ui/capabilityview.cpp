// The capability view: histogram, figures and control chart of the readings.
#include "ui/capabilityview.h"

#include "link/records.h"
#include "link/session.h"
#include "measure/measure.h"
#include "model/units.h"
#include "ui/graphs.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStringList>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace {

// Used only for the normal curve's height, through the factor √(2π) of the normal density.
constexpr double PI = 3.14159265358979323846;
// Shown in place of any value that is not finite, for a count with no limits to judge by, and as
// every figure's first text.
const QString DASH = QStringLiteral("\u2013");

// The look of the plots.
constexpr int BAR_COLOUR = 0xB4C8E6;
// Colours are 0xRRGGBB values, as the plots' color field takes them.
constexpr int CURVE_COLOUR = 0x0050C8;
constexpr int SETPOINT_COLOUR = 0x000000;
constexpr int LIMIT_COLOUR = 0x008000;     // the tolerance limits, green as on the roll graph
constexpr int VALUE_COLOUR = 0x0050C8;
constexpr int CENTRE_COLOUR = 0x008000;
constexpr int CONTROL_COLOUR = 0x806000;   // the control limits
constexpr int RULE_COLOUR = 0xFF0000;      // a point that breaks a rule

// Chart points judged before the first new one, so that a run of points that
// began earlier is seen whole (the longest rule needs 8 points).
constexpr uint64_t MARGIN = 16;
// Points drawn on the chart: one per few pixel columns, within these bounds.
constexpr int FEWEST_POINTS = 20;
// Bounds of the chart's point count: about one point per four pixel columns, so 600 columns give
// 150 points and 1200 columns give 200.
constexpr int MOST_POINTS = 200;
// The most bars in the histogram; drawHistogram clamps its bar count between 8 and this.
constexpr int MOST_BARS = 80;

// NaN and the infinities count as no value, so every figure that could not be computed shows as
// the dash.
bool Known(double v) { return std::isfinite(v); }

// For example Fixed(1.5, 2) gives "1.50", and a NaN gives the dash.
QString Fixed(double v, int decimals) { return Known(v) ? QString::number(v, 'f', decimals) : DASH; }

// `share` is a fraction: 0.0123 shows as "1.23 %", and 0.00003 shows as "< 0.01 %" rather than
// "0.00 %", so a nonzero share never looks like none; an exact 0 shows "0.00 %".
QString Percent(double share)
{
    if (!Known(share))
        return DASH;
    const double p = 100.0 * share;
    if (p > 0.0 && p < 0.005)
        return QStringLiteral("< 0.01 %");
    return QString::number(p, 'f', 2) + QStringLiteral(" %");
}

// Setting equal text is skipped, so a pass whose text did not change asks for no repaint or new
// layout.
void SetText(QLabel *l, const QString &text)
{
    if (l->text() != text)
        l->setText(text);
}

// Plot `i` of a control as a line through points, or a filled rectangle; the
// plot list grows as needed and keeps its storage from pass to pass.
GraphPlot &PlotAt(Control &c, std::size_t i)
{
    // New plots are default-made; existing ones keep their vectors, so clearing and refilling them
    // reuses the storage.
    if (c.plots.size() <= i)
        c.plots.resize(i + 1);
    return c.plots[i];
}

// Takes slot n and advances n, so the calls in a pass fill the plots in order; an empty point list
// gives an empty line that drawChart fills afterwards.
void Line(Control &c, std::size_t &n, int colour, int width, int style, std::initializer_list<std::pair<double, double>> pts)
{
    GraphPlot &p = PlotAt(c, n++);
    p.rectangle = false;
    p.color = colour;
    p.lineWidth = width;
    p.lineStyle = style;
    p.x.clear();
    p.y.clear();
    for (const auto &[x, y] : pts) {
        p.x.push_back(x);
        p.y.push_back(y);
    }
}

// The rectangle is stored as its two corners: x holds {x1, x2} and y holds {y1, y2}.
void Rect(Control &c, std::size_t &n, int colour, double x1, double y1, double x2, double y2)
{
    GraphPlot &p = PlotAt(c, n++);
    p.rectangle = true;
    p.color = colour;
    p.lineWidth = 1;
    p.lineStyle = VAL_SOLID;
    p.x.assign({x1, x2});
    p.y.assign({y1, y2});
}

// A round number (1, 2 or 5 times a power of ten) at least `raw` (> 0), as
// the steps of an axis are.
double RoundStep(double raw)
{
    // Example: raw 0.37 gives mag 0.1 and f 3.7, so the step is 5 × 0.1 = 0.5; raw 7 gives 10, and
    // raw 2 stays 2.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    return (f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0) * mag;
}

// A whole number of bins of the resolution to a bar: a round number, at least one.
long long BinsPerBar(double raw) { return raw <= 1.0 ? 1 : std::llround(RoundStep(raw)); }

// A range widened to whole steps of a round number, about `parts` of them: it
// changes only when what it holds crosses a step, so that the axes (and the
// picture of their grid and labels) stay while the readings come in.
void Snap(double &lo, double &hi, double parts)
{
    // An empty, reversed or non-finite range is left as it is, so RoundStep never sees a zero or
    // negative width.
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi))
        return;
    // Example: lo 3, hi 47, parts 8 give 44 / 8 = 5.5, so the step is 10 and the range becomes
    // 0..50.
    const double step = RoundStep((hi - lo) / parts);
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
}

// Division that rounds toward minus infinity when b > 0: −1 / 5 gives −1, where the built-in
// division gives 0, so negative bins fall into the right bar.
long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A fixed axis: marked manual, with these bounds and this label.
AxisRange Axis(double lo, double hi, const QString &label)
{
    AxisRange a;
    a.manual = true;
    a.min = lo;
    a.max = hi;
    a.label = label.toStdString();
    return a;
}

// The band of the tolerance test in pixels: the set-point and its limits kept
// on the line, as the roll graph draws them.
struct PixelBand {
    // The set-point's pixel, and the tolerance limits as pixels, clipped to the sensor.
    int setPoint;
    int lower;
    int upper;
};

// Upper is set-point + upper tolerance and lower is set-point − lower tolerance, both clipped to
// 1..PIXELS−1: set-point 1000 with tolerances 50 and 30 gives 970..1050.
PixelBand CurrentPixelBand()
{
    // The sensor's pixel count from the session's hardware record; the upper limit is capped at n
    // − 1.
    const int n = Session().records.hwinfo.PIXELS;
    PixelBand b{MeasuringSetPoint(), 0, 0};
    int tu = 0, tl = 0;
    ToleranceBand(tu, tl);
    b.upper = static_cast<int16_t>(b.setPoint + tu);
    b.lower = static_cast<int16_t>(b.setPoint - tl);
    if (b.upper > n - 1)
        b.upper = n - 1;
    if (b.lower < 1)
        b.lower = 1;
    return b;
}

// Scales all six limit values but keeps the subgroup size; refresh uses f = 1/1000 to turn
// micrometre limits into millimetres.
ChartLimits Scaled(ChartLimits l, double f)
{
    for (double *v : {&l.centre, &l.upper, &l.lower, &l.rangeCentre, &l.rangeUpper, &l.rangeLower})
        *v *= f;
    return l;
}

// A label of a value that changes with every pass: as wide as the widest text
// it shows, and of a fixed size, so that a new text asks for no new layout.
void FixSize(QLabel *l, const QString &widest)
{
    // The width is the widest text plus one average character as a margin, and the height is one
    // line.
    const QFontMetrics fm(l->font());
    l->setFixedSize(fm.horizontalAdvance(widest) + fm.averageCharWidth(), fm.height());
}

// The label has no parent until a layout takes it, and from then on the layout's widget owns it.
QLabel *Bold(const QString &text)
{
    auto *l = new QLabel(text);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

// The name column is as wide as the widest caption and the value column as wide as widestValue;
// the fixed size (14 rows give 14 lines) means setValue never asks for a new layout.
FiguresTable::FiguresTable(std::vector<Row> rows, const QString &widestValue, QWidget *parent)
    : QWidget(parent), rows_(std::move(rows)), values_(rows_.size(), DASH)
{
    const QFontMetrics fm(font());
    for (const Row &r : rows_)
        nameWidth_ = std::max(nameWidth_, fm.horizontalAdvance(r.caption));
    valueWidth_ = fm.horizontalAdvance(widestValue);
    gap_ = 2 * fm.averageCharWidth();
    line_ = fm.height();
    setFixedSize(nameWidth_ + gap_ + valueWidth_, line_ * static_cast<int>(rows_.size()));
}

// A linear search by the row's name; gives an empty QString when no row has that name.
QString FiguresTable::value(const QString &name) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (name == QLatin1String(rows_[i].name))
            return values_[i];
    return QString();
}

// True when each current value fits the value column, which shows whether widestValue was wide
// enough for the texts actually set.
bool FiguresTable::valuesFit() const
{
    const QFontMetrics fm(font());
    return std::all_of(values_.begin(), values_.end(), [&](const QString &v) { return fm.horizontalAdvance(v) <= valueWidth_; });
}

// at() throws std::out_of_range for a row outside the table; only the changed value cell is
// repainted.
void FiguresTable::setValue(int row, const QString &text)
{
    QString &v = values_.at(static_cast<std::size_t>(row));
    if (v == text)
        return;
    v = text;
    update(valueCell(row));
}

// The right-hand column of a row: with 16-pixel lines, row 3 starts at y = 48.
QRect FiguresTable::valueCell(int row) const { return QRect(nameWidth_ + gap_, row * line_, valueWidth_, line_); }

// Each cell is drawn only when it meets the area being repainted, so a setValue repaint draws a
// single cell.
void FiguresTable::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const QRect name(0, i * line_, nameWidth_, line_);
        if (event->rect().intersects(name))
            p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, rows_[static_cast<std::size_t>(i)].caption);
        if (event->rect().intersects(valueCell(i)))
            p.drawText(valueCell(i), Qt::AlignRight | Qt::AlignVCenter,
                       // Never a number cut at its front: a text too wide shows "…" (and should not happen).
                       p.fontMetrics().elidedText(values_[static_cast<std::size_t>(i)], Qt::ElideRight, valueWidth_));
    }
}

bool FiguresTable::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The row comes from the pointer's y over the line height (y 40 with 16-pixel lines gives
        // row 2); max(1, …) keeps a zero height from dividing by zero.
        const int row = static_cast<QHelpEvent *>(event)->pos().y() / std::max(1, line_);
        if (row >= 0 && row < static_cast<int>(rows_.size()) && !rows_[static_cast<std::size_t>(row)].tip.isEmpty())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), rows_[static_cast<std::size_t>(row)].tip, this);
        else
            QToolTip::hideText();
        // The tooltip event is consumed here, whether a tip was shown or hidden.
        return true;
    }
    return QWidget::event(event);
}

// Three graphs on the left share the height and the figures column sits on the right; the object
// names identify the widgets by name.
CapabilityView::CapabilityView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MAIN_CAPABILITY"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *graphs = new QVBoxLayout;
    graphs->setSpacing(2);
    histogram_ = new GraphView(GraphView::XY, QStringLiteral("Measurement-Value [pixel]"), QStringLiteral("Count"));
    histogram_->setObjectName(QStringLiteral("CAP_HISTOGRAM"));
    chart_ = new GraphView(GraphView::XY, QStringLiteral("Reading"), QStringLiteral("Value [pixel]"));
    chart_->setObjectName(QStringLiteral("CAP_CHART"));
    rangeChart_ = new GraphView(GraphView::XY, QStringLiteral("Reading"), QStringLiteral("Moving range [pixel]"));
    rangeChart_->setObjectName(QStringLiteral("CAP_RANGECHART"));
    // The stretch factors 7 : 6 : 5 split the height between the histogram, the chart and the
    // range chart.
    graphs->addWidget(histogram_, 7);
    graphs->addWidget(chart_, 6);
    graphs->addWidget(rangeChart_, 5);
    outer->addLayout(graphs, 1);

    auto *side = new QVBoxLayout;
    side->setSpacing(2);
    unitTitle_ = Bold(QString());
    side->addWidget(unitTitle_);
    // The order of these rows must match the enum in showFigures, because setValue addresses a row
    // by its index.
    const FiguresTable::Row rows[] = {
        {"CAP_COUNT", QStringLiteral("Count"), QStringLiteral("Readings with a value since Run or Reset")},
        {"CAP_NOVALUE", QStringLiteral("No value"), QStringLiteral("Readings without a value (no edge in the beam): counted apart, not in the figures")},
        {"CAP_MEAN", QStringLiteral("Mean"), QString()},
        {"CAP_SD_OVERALL", QStringLiteral("Standard deviation (overall)"), QStringLiteral("The sample standard deviation s (n \u2212 1)")},
        {"CAP_SD_SHORT", QStringLiteral("Short-term (moving range)"), QStringLiteral("\u03C3 from the moving ranges of successive readings: MR-bar / 1.128")},
        {"CAP_CP", QStringLiteral("Cp"), QStringLiteral("(USL \u2212 LSL) / 6\u03C3, short-term \u03C3")},
        {"CAP_CPK", QStringLiteral("Cpk"), QStringLiteral("min(USL \u2212 mean, mean \u2212 LSL) / 3\u03C3, short-term \u03C3")},
        {"CAP_PP", QStringLiteral("Pp"), QStringLiteral("(USL \u2212 LSL) / 6s, overall s")},
        {"CAP_PPK", QStringLiteral("Ppk"), QStringLiteral("min(USL \u2212 mean, mean \u2212 LSL) / 3s, overall s")},
        {"CAP_ABOVE", QStringLiteral("Above USL obs. / exp."), QStringLiteral("Share of readings above the upper limit: counted, and expected from a normal distribution (mean, s)")},
        {"CAP_BELOW", QStringLiteral("Below LSL obs. / exp."), QStringLiteral("Share of readings below the lower limit: counted, and expected from a normal distribution (mean, s)")},
        {"CAP_MINMAX", QStringLiteral("Min / Max"), QString()},
        {"CAP_SETPOINT", QStringLiteral("Set-point"), QString()},
        {"CAP_LIMITS", QStringLiteral("LSL / USL"), QStringLiteral("The tolerance limits: set-point \u2212 lower and + upper tolerance")},
    };
    // The ABOVE and BELOW rows give the widest texts, two percentages, so this sample sizes the
    // value column.
    figures_ = new FiguresTable(std::vector<FiguresTable::Row>(std::begin(rows), std::end(rows)), QStringLiteral("100.00 % / 100.00 %"));
    figures_->setObjectName(QStringLiteral("CAP_FIGURES"));
    side->addWidget(figures_);
    side->addSpacing(fontMetrics().height() / 2);

    side->addWidget(Bold(QStringLiteral("Control chart")));
    auto *controls = new QHBoxLayout;
    auto *subgroupCaption = new QLabel(QStringLiteral("Subgroup"));
    subgroup_ = new QSpinBox;
    subgroup_->setObjectName(QStringLiteral("CAP_SUBGROUP"));
    // Subgroup 1 charts individual readings with moving ranges; larger values chart subgroup means
    // and ranges.
    subgroup_->setRange(1, MAX_SUBGROUP);
    subgroup_->setToolTip(QStringLiteral("1: individual readings and moving ranges; 2..10: subgroup means and ranges"));
    subgroupCaption->setBuddy(subgroup_);
    freeze_ = new QPushButton(QStringLiteral("Freeze baseline"));
    freeze_->setObjectName(QStringLiteral("CAP_FREEZE"));
    freeze_->setAutoDefault(false);
    freeze_->setToolTip(QStringLiteral("Take the recent readings as the baseline of the centre line and the control limits"));
    controls->addWidget(subgroupCaption);
    controls->addWidget(subgroup_);
    controls->addWidget(freeze_, 1);
    side->addLayout(controls);
    baselineNote_ = new QLabel(QStringLiteral("No baseline: the chart has no limits yet."));
    baselineNote_->setObjectName(QStringLiteral("CAP_BASELINE"));
    baselineNote_->setWordWrap(true);
    side->addWidget(baselineNote_);
    auto *counts = new QGridLayout;
    counts->setVerticalSpacing(0);
    const char *countNames[3] = {"CAP_RULE_BEYOND", "CAP_RULE_SIDE", "CAP_RULE_TREND"};
    const QString countCaptions[3] = {QStringLiteral("Beyond the limits"), QStringLiteral("8 in a row on one side"),
                                      QStringLiteral("6 in a row rising/falling")};
    for (int i = 0; i < 3; ++i) {
        countLabels_[i] = new QLabel(DASH);
        countLabels_[i]->setObjectName(QLatin1String(countNames[i]));
        countLabels_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Room for ten digits, so a growing count does not change the layout.
        FixSize(countLabels_[i], QStringLiteral("0000000000"));
        counts->addWidget(new QLabel(countCaptions[i]), i, 0);
        counts->addWidget(countLabels_[i], i, 1);
    }
    side->addLayout(counts);
    // The status row may cut a long one: here it stands whole until the next.
    lastRule_ = new QLabel;
    lastRule_->setObjectName(QStringLiteral("CAP_LAST_RULE"));
    lastRule_->setWordWrap(true);
    side->addWidget(lastRule_);
    side->addStretch(1);
    outer->addLayout(side, 0);

    // freezeBaseline also computes the limits; refresh then shows the note, the counts and the
    // chart with them.
    connect(freeze_, &QPushButton::clicked, this, [this] {
        freezeBaseline();
        refresh();
    });
    // The same baseline gives new limits for the new subgroup size; judgeNewPoints then restarts
    // its counts, because the subgroup size it judged by differs.
    connect(subgroup_, &QSpinBox::valueChanged, this, [this] {
        computeLimits();
        refresh();
    });
}

// refresh does nothing while the view is hidden, so showing it catches up on everything that
// changed meanwhile.
void CapabilityView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

// The figures and the histogram come first. Then the shown limits and the note, then the rule
// judging, then the chart. judgeNewPoints and drawChart both refill scratch_ and points_, so the
// chart's points are the ones left.
void CapabilityView::refresh()
{
    if (!isVisible())
        return;
    const bool mm = mm_flag != 0;
    const PixelBand pb = CurrentPixelBand();
    // The band and set-point are pixels; in mm mode, YSCALE_FAC turns them into millimetres.
    const double toShown = mm ? Session().records.YSCALE_FAC : 1.0;   // pixels of the band to the unit shown
    const ToleranceLimits band{pb.lower * toShown, pb.upper * toShown};
    const double setPoint = pb.setPoint * toShown;
    // The figures come from the readings' own unit (pixels or µm).
    CapabilityStats &stats = mm ? capabilityMicrons : capabilityPixels;
    // Micrometre statistics take limits in µm (1.250 mm gives 1250) and return µm figures.
    // Dividing brings the means, deviations and extremes back to mm (1251.37 µm gives 1.25137 mm);
    // Cp, Cpk and the shares are ratios and stay as they are.
    const double perShown = mm ? 1000.0 : 1.0;
    CapabilityFigures f = stats.figures(ToleranceLimits{band.lower * perShown, band.upper * perShown});
    for (double *v : {&f.mean, &f.sdOverall, &f.sdShortTerm, &f.movingRange, &f.min, &f.max})
        *v /= perShown;
    showFigures(f, band, setPoint, mm);
    drawHistogram(f, band, setPoint, mm);
    // The limits in the unit shown, kept for the rest of the view.
    shownLimits_ = mm ? Scaled(limitsMicrons_, 1.0 / 1000.0) : limitsPixels_;
    showBaselineNote(mm);
    judgeNewPoints(mm);
    drawChart(mm);
}

// With pixels, readings have 0 decimals and figures 2; with mm, readings have 3 and figures 5, so
// a mean reads for example "1.25137 mm".
void CapabilityView::showFigures(const CapabilityFigures &f, const ToleranceLimits &band, double setPoint, bool mm)
{
    const QString unit = mm ? QStringLiteral(" mm") : QStringLiteral(" px");
    // Readings are whole pixels or micrometres; their figures carry two more digits.
    const int whole = mm ? 3 : 0;
    const int figure = whole + 2;
    SetText(unitTitle_, QStringLiteral("Figures since Run / Reset [%1]").arg(unit.trimmed()));
    // The value labels in the order of their rows.
    enum { COUNT, NOVALUE, MEAN, SD_OVERALL, SD_SHORT, CP, CPK, PP, PPK, ABOVE, BELOW, MINMAX, SETPOINT, LIMITS };
    // The row argument is the enum value, which is the row's index in the table built by the
    // constructor.
    auto set = [this](int row, const QString &text) { figures_->setValue(row, text); };
    auto withUnit = [&](double v, int decimals) { return Known(v) ? Fixed(v, decimals) + unit : DASH; };
    set(COUNT, QString::number(static_cast<qulonglong>(f.count)));
    set(NOVALUE, QString::number(static_cast<qulonglong>(readingsWithoutValue)));
    set(MEAN, withUnit(f.mean, figure));
    set(SD_OVERALL, withUnit(f.sdOverall, figure));
    set(SD_SHORT, withUnit(f.sdShortTerm, figure));
    set(CP, Fixed(f.cp, 2));
    set(CPK, Fixed(f.cpk, 2));
    set(PP, Fixed(f.pp, 2));
    set(PPK, Fixed(f.ppk, 2));
    set(ABOVE, Percent(f.aboveObserved) + QStringLiteral(" / ") + Percent(f.aboveExpected));
    set(BELOW, Percent(f.belowObserved) + QStringLiteral(" / ") + Percent(f.belowExpected));
    set(MINMAX, Known(f.min) ? Fixed(f.min, whole) + QStringLiteral(" / ") + Fixed(f.max, whole) + unit : DASH);
    set(SETPOINT, withUnit(setPoint, whole));
    set(LIMITS, Fixed(band.lower, whole) + QStringLiteral(" / ") + Fixed(band.upper, whole) + unit);
}

// The bins are kept in rising order of their index, each index being a reading in steps of the
// resolution with its count; the histogram groups them into bars and overlays the normal curve,
// the limits and the set-point.
void CapabilityView::drawHistogram(const CapabilityFigures &f, const ToleranceLimits &band, double setPoint, bool mm)
{
    const CapabilityStats &stats = mm ? capabilityMicrons : capabilityPixels;
    // For example, a resolution of 1 µm shown in mm gives 0.001 per bin.
    const double toShown = (mm ? 1.0 / 1000.0 : 1.0) * stats.resolution();   // one bin step in the unit shown
    const auto &bins = stats.bins();
    Control &c = histControl_;
    std::size_t n = 0;

    // The x range: the readings and, where they are within reach, the set-point
    // and the limits; a band far from the readings would squeeze the bars.
    double lo = band.lower, hi = band.upper;
    double maxCount = 1.0;
    long long group = 1;
    if (!bins.empty()) {
        const long long first = bins.begin()->first, last = bins.rbegin()->first;
        // Bin i spans i − 0.5 .. i + 0.5 steps, so the data range runs from the first bin's lower
        // edge to the last bin's upper edge.
        const double dataLo = (static_cast<double>(first) - 0.5) * toShown;
        const double dataHi = (static_cast<double>(last) + 0.5) * toShown;
        // The reach is four times the widest of the data span, 6s and ten bins. Data spanning 0.02
        // mm with s 0.004 gives 4 × 0.024 = 0.096, so a limit 0.5 mm away is cut off at 0.096 from
        // the data.
        const double reach = 4.0 * std::max({dataHi - dataLo, Known(f.sdOverall) ? 6.0 * f.sdOverall : 0.0, 10.0 * toShown});
        lo = std::max(std::min({dataLo, band.lower, setPoint}), dataLo - reach);
        hi = std::min(std::max({dataHi, band.upper, setPoint}), dataHi + reach);
        Snap(lo, hi, 8.0);
        // Bins of the resolution, grouped so that a bar is a few pixel columns wide.
        const double columns = std::max(40.0, histogram_->plotArea().width());
        // For example, a plot 600 pixels wide allows 150 bars, clamped to 80.
        const int mostBars = std::clamp(static_cast<int>(columns / 4.0), 8, MOST_BARS);
        const double binsShown = (hi - lo) / toShown;
        // For example, a 0.2 mm range of 0.001 mm bins is 200 bins; over 80 bars that is 2.5,
        // which rounds up to 5 bins a bar.
        group = BinsPerBar(binsShown / mostBars);
        // Counting runs over the map once; groups follow in rising order.
        long long current = FloorDiv(first, group);
        uint64_t sum = 0;
        const double groupWidth = static_cast<double>(group) * toShown;
        // When a bar is narrower than about 6 pixel columns it gets no gap; otherwise 8 % of its
        // width separates it from its neighbour.
        const double gap = (hi - lo) / columns > groupWidth / 6.0 ? 0.0 : groupWidth * 0.08;
        auto addBar = [&](long long g, uint64_t count) {
            // For example, group 2 with 5 bins a bar covers bins 10..14, from 9.5 to 14.5 steps.
            const double x1 = (static_cast<double>(g * group) - 0.5) * toShown;
            const double x2 = x1 + static_cast<double>(group) * toShown;
            Rect(c, n, BAR_COLOUR, x1 + gap / 2, 0.0, x2 - gap / 2, static_cast<double>(count));
            maxCount = std::max(maxCount, static_cast<double>(count));
        };
        for (const auto &[bin, count] : bins) {
            const long long g = FloorDiv(bin, group);
            if (g != current) {
                // A bar is made only for groups that hold bins, so empty groups between readings
                // leave no rectangle.
                addBar(current, sum);
                current = g;
                sum = 0;
            }
            sum += count;
        }
        // The last group has no following bin to close it.
        addBar(current, sum);
    }
    // A range of zero width, such as equal limits with no readings, is widened by one unit on each
    // side.
    if (!(hi > lo)) {
        lo -= 1.0;
        hi += 1.0;
    }
    // The normal curve of mean and s, scaled to the counts of a bar.
    double top = maxCount;
    if (Known(f.sdOverall) && f.sdOverall > 0.0) {
        // n × bar width / (s√(2π)) is the expected count of a bar at the mean. For example, n
        // 1000, width 0.005 and s 0.004 give about 499.
        const double scale = static_cast<double>(f.count) * static_cast<double>(group) * toShown / (f.sdOverall * std::sqrt(2.0 * PI));
        top = std::max(top, scale);
        GraphPlot &p = PlotAt(c, n++);
        p.rectangle = false;
        p.color = CURVE_COLOUR;
        p.lineWidth = 1;
        p.lineStyle = VAL_SOLID;
        // The curve is sampled at 121 points across the x range.
        const int steps = 120;
        p.x.resize(steps + 1);
        p.y.resize(steps + 1);
        for (int i = 0; i <= steps; ++i) {
            const double x = lo + (hi - lo) * i / steps;
            const double z = (x - f.mean) / f.sdOverall;
            p.x[static_cast<std::size_t>(i)] = x;
            p.y[static_cast<std::size_t>(i)] = scale * std::exp(-0.5 * z * z);
        }
    }
    {
        double zero = 0.0;
        // 5 % headroom, then a round top: 499 becomes 524, whose step is RoundStep(104.7) = 200,
        // so the top is 600.
        top *= 1.05;
        Snap(zero, top, 5.0);
    }
    // The limit and set-point lines are drawn from zero to the top.
    Line(c, n, LIMIT_COLOUR, 2, VAL_DASH, {{band.lower, 0.0}, {band.lower, top}});
    Line(c, n, LIMIT_COLOUR, 2, VAL_DASH, {{band.upper, 0.0}, {band.upper, top}});
    Line(c, n, SETPOINT_COLOUR, 1, VAL_SOLID, {{setPoint, 0.0}, {setPoint, top}});
    // Drops plots left over from an earlier pass that had more bars.
    c.plots.resize(n);
    const QString unit = mm ? QStringLiteral("mm") : QStringLiteral("pixel");
    c.axes[VAL_XAXIS] = Axis(lo, hi, QStringLiteral("Measurement-Value [%1]").arg(unit));
    c.axes[VAL_LEFT_YAXIS] = Axis(0.0, top, QStringLiteral("Count"));
    histogram_->apply(c);
}

// Point p holds readings p·k .. p·k + k − 1, so with k 5, points 2..3 read readings 10..19, in µm
// or pixels as mm says.
void CapabilityView::readingsOf(uint64_t k, uint64_t fromPoint, uint64_t toPoint, bool mm, std::vector<double> &out)
{
    out.clear();
    for (uint64_t i = fromPoint * k; i < toPoint * k; ++i)
        out.push_back(recentReadings.at(i, mm));
}

// Copies every held reading in both units and records the run (epoch) and the reading count at the
// freeze, so only readings after the baseline are judged against it.
void CapabilityView::freezeBaseline()
{
    const uint64_t first = recentReadings.first(), total = recentReadings.total;
    baselinePixels_.clear();
    baselineMicrons_.clear();
    // The baseline starts where a subgroup starts, whatever size is chosen later:
    // kept from the first reading held, aligned when the limits are computed.
    for (uint64_t i = first; i < total; ++i) {
        baselinePixels_.push_back(recentReadings.at(i, false));
        baselineMicrons_.push_back(recentReadings.at(i, true));
    }
    baselineFirst_ = first;
    baselineEpoch_ = readingStatsEpoch;
    baselineReadings_ = total;
    // Each freeze changes the keys of the note and of the judging state, so both start afresh.
    ++freezes_;
    computeLimits();
}

void CapabilityView::computeLimits()
{
    // The limits start empty, with only the subgroup size set; before any freeze they stay so and
    // the chart has no limits.
    const int k = subgroup_->value();
    limitsPixels_ = ChartLimits{};
    limitsMicrons_ = ChartLimits{};
    limitsPixels_.subgroup = limitsMicrons_.subgroup = k;
    if (freezes_ == 0)
        return;
    // Skips to the first reading number that is a multiple of k, matching readingsOf: with the
    // first reading 13 and k 5, 13 mod 5 = 3, so 2 are skipped and the baseline starts at 15.
    const std::size_t skip = static_cast<std::size_t>((static_cast<uint64_t>(k) - baselineFirst_ % k) % k);
    // A baseline with no reading past the skip leaves both limits empty.
    if (skip < baselinePixels_.size()) {
        limitsPixels_ = ComputeChartLimits(std::vector<double>(baselinePixels_.begin() + static_cast<std::ptrdiff_t>(skip), baselinePixels_.end()), k);
        limitsMicrons_ = ComputeChartLimits(std::vector<double>(baselineMicrons_.begin() + static_cast<std::ptrdiff_t>(skip), baselineMicrons_.end()), k);
    }
    // −1 never equals a real key, so the next showBaselineNote writes its text.
    noteKey_ = -1;   // the next refresh shows the note of these limits
}

void CapabilityView::showBaselineNote(bool mm)
{
    const int k = subgroup_->value();
    // Packs the freeze count, the subgroup and the unit: 3 freezes, k 5 and mm give 96 + 10 + 1 =
    // 107; the note is rewritten only when this changes.
    const long long key = static_cast<long long>(freezes_) * 32 + k * 2 + (mm ? 1 : 0);
    if (freezes_ == 0 || key == noteKey_)
        return;
    noteKey_ = key;
    const ChartLimits shown = mm ? Scaled(limitsMicrons_, 1.0 / 1000.0) : limitsPixels_;
    const int d = mm ? 3 : 0;
    // Otherwise the baseline gave too few points for limits.
    if (shown.valid())
        baselineNote_->setText(QStringLiteral("Baseline: %1 readings. Centre %2, limits %3 / %4 %5")
                                   .arg(baselinePixels_.size())
                                   .arg(Fixed(shown.centre, d + 2), Fixed(shown.lower, d + 2), Fixed(shown.upper, d + 2),
                                        mm ? QStringLiteral("mm") : QStringLiteral("px")));
    else
        baselineNote_->setText(QStringLiteral("Baseline of %1 readings: too few for limits (two %2 at least).")
                                   .arg(baselinePixels_.size())
                                   .arg(k == 1 ? QStringLiteral("readings") : QStringLiteral("whole subgroups")));
}

// Judges only points not judged yet, adds their rule breaks to the counts, and announces the new
// firings once in the status row and the label.
void CapabilityView::judgeNewPoints(bool mm)
{
    const unsigned epoch = readingStatsEpoch;
    // A new run or reset clears what was announced and the last rule shown.
    if (announcedEpoch_ != epoch) {
        announcedEpoch_ = epoch;
        announcedTo_ = 0;
        lastRule_->clear();
    }
    const ChartLimits &limits = mm ? limitsMicrons_ : limitsPixels_;
    const uint64_t k = static_cast<uint64_t>(std::max(1, limits.subgroup));
    // Judged from the freeze on (in its run; a later run from its start).
    const uint64_t fromReading = epoch == baselineEpoch_ ? baselineReadings_ : 0;
    // Rounds up to whole points: 23 baseline readings with k 5 give point 5 (readings 25..29),
    // since point 4 holds baseline readings.
    const uint64_t fromPoint = (fromReading + k - 1) / k;
    // A change of run, subgroup, unit or baseline restarts judging at fromPoint with zero counts.
    if (judgedEpoch_ != epoch || judgedSubgroup_ != static_cast<int>(k) || judgedMm_ != mm || judgedFreeze_ != freezes_) {
        judgedEpoch_ = epoch;
        judgedSubgroup_ = static_cast<int>(k);
        judgedMm_ = mm;
        judgedFreeze_ = freezes_;
        judgedTo_ = fromPoint;
        counts_ = RuleCounts{};
    }
    // Without limits there is nothing to judge, so each count shows the dash.
    if (!limits.valid()) {
        for (QLabel *l : countLabels_)
            SetText(l, DASH);
        return;
    }
    // Only whole subgroups are points: 23 readings with k 5 give 4, and the 3 left over wait for
    // the next two.
    const uint64_t total = recentReadings.total / k;
    // The first point whose readings are all held: first reading 13 with k 5 gives point 3.
    const uint64_t first = (recentReadings.first() + k - 1) / k;
    // Points that left the ring while the view was hidden are not judged.
    judgedTo_ = std::max(judgedTo_, first);
    if (judgedTo_ < total) {
        // Up to MARGIN earlier points are read again as context, so that a run begun before
        // judgedTo_ is seen whole, but never before the held readings or the baseline.
        const uint64_t from = std::max({first, fromPoint, judgedTo_ >= MARGIN ? judgedTo_ - MARGIN : 0});
        readingsOf(k, from, total, mm, scratch_);
        points_ = ChartPoints(scratch_, limits);
        const QString what = k == 1 ? QStringLiteral("readings") : QStringLiteral("subgroup means");
        const QString one = k == 1 ? QStringLiteral("a reading") : QStringLiteral("a subgroup mean");
        QString words[3];
        for (uint64_t p = judgedTo_; p < total; ++p) {
            const std::size_t i = static_cast<std::size_t>(p - from);
            const ChartPoint &pt = points_[i];
            counts_.beyondLimits += (pt.rules & RULE_BEYOND_LIMITS) ? 1 : 0;
            counts_.eightOnOneSide += (pt.rules & RULE_EIGHT_ON_ONE_SIDE) ? 1 : 0;
            counts_.sixTrending += (pt.rules & RULE_SIX_TRENDING) ? 1 : 0;
            // A firing is the first point of a stretch that breaks a rule.
            const uint8_t before = i > 0 ? points_[i - 1].rules : uint8_t(RULE_NONE);
            // Rules set on this point but not on the one before: if the earlier point broke SIDE
            // and this one SIDE and BEYOND, only BEYOND is fresh.
            const uint8_t fresh = pt.rules & static_cast<uint8_t>(~before);
            // announcedTo_ counts readings, so points already announced under another subgroup
            // size stay silent. With k 5 and announcedTo_ 30, point 5 (ending at reading 30) is
            // skipped.
            if (fresh == RULE_NONE || (p + 1) * k <= announcedTo_)
                continue;
            // Beyond the limits with the value inside them means the range broke its limit.
            if (fresh & RULE_BEYOND_LIMITS) {
                if (pt.value > limits.upper)
                    words[0] = one + QStringLiteral(" above the upper control limit");
                else if (pt.value < limits.lower)
                    words[0] = one + QStringLiteral(" below the lower control limit");
                else
                    words[0] = (k == 1 ? QStringLiteral("a moving range") : QStringLiteral("a range")) +
                               (pt.range > limits.rangeUpper ? QStringLiteral(" above its upper control limit")
                                                             : QStringLiteral(" below its lower control limit"));
            }
            // Each kind keeps only its latest firing in this pass.
            if (fresh & RULE_EIGHT_ON_ONE_SIDE)
                words[1] = QStringLiteral("8 %1 in a row %2 the centre line").arg(what, pt.value > limits.centre ? QStringLiteral("above") : QStringLiteral("below"));
            if (fresh & RULE_SIX_TRENDING)
                words[2] = QStringLiteral("6 %1 in a row %2").arg(what, i > 0 && pt.value > points_[i - 1].value ? QStringLiteral("rising") : QStringLiteral("falling"));
        }
        judgedTo_ = total;
        // Kept in readings, so the mark still holds after the subgroup size changes.
        announcedTo_ = std::max(announcedTo_, total * k);
        QStringList said;
        for (const QString &w : words)
            if (!w.isEmpty())
                said << w;
        // A pass announces at most one sentence, listing the kinds that fired.
        if (!said.isEmpty()) {
            ++announcements_;
            const QString sentence = QStringLiteral("Control chart: ") + said.join(QStringLiteral("; "));
            lastRule_->setText(sentence);
            ShowStatusNote(sentence.toStdString());
        }
    }
    SetText(countLabels_[0], QString::number(counts_.beyondLimits));
    SetText(countLabels_[1], QString::number(counts_.eightOnOneSide));
    SetText(countLabels_[2], QString::number(counts_.sixTrending));
}

void CapabilityView::drawChart(bool mm)
{
    // The chart draws the newest `fit` points; points_ is computed over up to MARGIN extra earlier
    // points, so that rules are judged over the whole run.
    const ChartLimits &limits = mm ? limitsMicrons_ : limitsPixels_;
    const uint64_t k = static_cast<uint64_t>(subgroup_->value());
    const double toShown = mm ? 1.0 / 1000.0 : 1.0;
    const uint64_t total = recentReadings.total / k;
    const uint64_t first = (recentReadings.first() + k - 1) / k;
    // For example, 600 pixel columns give 150 points.
    const int fit = std::clamp(static_cast<int>(chart_->plotArea().width() / 4.0), FEWEST_POINTS, MOST_POINTS);
    // The newest `fit` points, never before the first whole point held.
    const uint64_t drawFrom = std::max(first, total > static_cast<uint64_t>(fit) ? total - fit : 0);
    const uint64_t from = std::max(first, drawFrom >= MARGIN ? drawFrom - MARGIN : 0);
    readingsOf(k, from, total, mm, scratch_);
    ChartLimits judged = limits;
    // The points are judged with the spin box's subgroup size, the same size readingsOf groups
    // them by.
    judged.subgroup = static_cast<int>(k);
    points_ = ChartPoints(scratch_, judged);

    // x: the points before the newest (0), so that the axis stays as points come in.
    const double x1 = 0.5, x0 = x1 - fit;
    // The newest point sits at 0 and earlier ones at negative x: with 100 points, point 99 is at 0
    // and point 50 at −49; the axis is fixed at 0.5 − fit .. 0.5.
    const auto xOf = [total](uint64_t p) { return static_cast<double>(p + 1) - static_cast<double>(total); };
    // Any value lowers lo and raises hi; with no points and no limits, hi stays below lo and the
    // 0..1 fallback applies.
    double lo = std::numeric_limits<double>::max(), hi = -lo, rhi = 0.0;
    for (uint64_t p = drawFrom; p < total; ++p) {
        const ChartPoint &pt = points_[static_cast<std::size_t>(p - from)];
        lo = std::min(lo, pt.value * toShown);
        hi = std::max(hi, pt.value * toShown);
        if (Known(pt.range))
            rhi = std::max(rhi, pt.range * toShown);
    }
    const ChartLimits shown = Scaled(judged, toShown);
    if (shown.valid()) {
        lo = std::min({lo, shown.lower, shown.centre});
        hi = std::max({hi, shown.upper, shown.centre});
        rhi = std::max(rhi, shown.rangeUpper);
    }
    if (!(hi >= lo)) {
        lo = 0.0;
        hi = 1.0;
    }
    // The padding is 5 % of the span, at least 1 pixel or 0.001 mm, so a flat line is not drawn on
    // the axis edge.
    const double pad = std::max((hi - lo) * 0.05, mm ? 0.001 : 1.0);
    lo -= pad;
    hi += pad;
    Snap(lo, hi, 5.0);
    // 5 % headroom plus one unit, then a round top from zero.
    rhi = rhi * 1.05 + (mm ? 0.001 : 1.0);
    {
        double zero = 0.0;
        Snap(zero, rhi, 4.0);
    }

    Control &c = chartControl_;
    Control &r = rangeControl_;
    std::size_t n = 0, m = 0;
    // The values' and the ranges' lines first, filled below.
    Line(c, n, VALUE_COLOUR, 1, VAL_SOLID, {});
    Line(r, m, VALUE_COLOUR, 1, VAL_SOLID, {});
    for (uint64_t p = drawFrom; p < total; ++p) {
        const ChartPoint &pt = points_[static_cast<std::size_t>(p - from)];
        const double x = xOf(p);
        c.plots[0].x.push_back(x);
        c.plots[0].y.push_back(pt.value * toShown);
        // A point without a range, such as the first reading with no moving range, has no point on
        // the range chart.
        if (Known(pt.range)) {
            r.plots[0].x.push_back(x);
            r.plots[0].y.push_back(pt.range * toShown);
        }
    }
    if (shown.valid()) {
        Line(c, n, CENTRE_COLOUR, 1, VAL_SOLID, {{x0, shown.centre}, {x1, shown.centre}});
        Line(c, n, CONTROL_COLOUR, 1, VAL_DASH, {{x0, shown.upper}, {x1, shown.upper}});
        Line(c, n, CONTROL_COLOUR, 1, VAL_DASH, {{x0, shown.lower}, {x1, shown.lower}});
        Line(r, m, CENTRE_COLOUR, 1, VAL_SOLID, {{x0, shown.rangeCentre}, {x1, shown.rangeCentre}});
        Line(r, m, CONTROL_COLOUR, 1, VAL_DASH, {{x0, shown.rangeUpper}, {x1, shown.rangeUpper}});
        // The lower range limit is drawn only when it lies above zero.
        if (shown.rangeLower > 0.0)
            Line(r, m, CONTROL_COLOUR, 1, VAL_DASH, {{x0, shown.rangeLower}, {x1, shown.rangeLower}});
        // The points that break a rule, marked red on the chart of what broke it.
        const double w = 0.4 * std::max(1.0, fit / 100.0);
        const double h = (hi - lo) * 0.03, rh = rhi * 0.04;
        // The baseline's own points made the limits: they are not judged.
        const uint64_t judgedFrom = readingStatsEpoch == baselineEpoch_ ? (baselineReadings_ + k - 1) / k : 0;
        for (uint64_t p = std::max(drawFrom, judgedFrom); p < total; ++p) {
            const ChartPoint &pt = points_[static_cast<std::size_t>(p - from)];
            if (pt.rules == RULE_NONE)
                continue;
            const double x = xOf(p), v = pt.value * toShown;
            // Only a range break with the value inside its limits is marked on the range chart;
            // every other break is marked on the value chart.
            const bool rangeOnly = pt.rules == RULE_BEYOND_LIMITS && v <= shown.upper && v >= shown.lower;
            if (rangeOnly)
                Rect(r, m, RULE_COLOUR, x - w, pt.range * toShown - rh, x + w, pt.range * toShown + rh);
            else
                Rect(c, n, RULE_COLOUR, x - w, v - h, x + w, v + h);
        }
    }
    // Drops markers and lines left over from an earlier pass.
    c.plots.resize(n);
    r.plots.resize(m);
    const QString unit = mm ? QStringLiteral("mm") : QStringLiteral("pixel");
    const QString xName = k == 1 ? QStringLiteral("Reading (0: the newest)") : QStringLiteral("Subgroup (0: the newest)");
    c.axes[VAL_XAXIS] = Axis(x0, x1, xName);
    c.axes[VAL_LEFT_YAXIS] = Axis(lo, hi, (k == 1 ? QStringLiteral("Value [%1]") : QStringLiteral("Mean [%1]")).arg(unit));
    r.axes[VAL_XAXIS] = Axis(x0, x1, xName);
    r.axes[VAL_LEFT_YAXIS] = Axis(0.0, rhi, (k == 1 ? QStringLiteral("Moving range [%1]") : QStringLiteral("Range [%1]")).arg(unit));
    chart_->apply(c);
    rangeChart_->apply(r);
}

// The graph control on Qt Charts, for the drawing benchmark.
#include "charts_graph.h"

#include "ui/text.h"

#include <QAreaSeries>
#include <QChart>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Unpacks a 0xRRGGBB integer into its three channels and ignores any bits above the lowest 24; for
// example, 0x0050C8 gives red 0, green 80, blue 200.
QColor RgbColor(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Any style other than the three listed here, including an unknown value, is drawn as a solid
// line.
Qt::PenStyle PenStyleOf(int lineStyle)
{
    switch (lineStyle) {
    case VAL_DASH: return Qt::DashLine;
    case VAL_DOT: return Qt::DotLine;
    case VAL_DASH_DOT: return Qt::DashDotLine;
    default: return Qt::SolidLine;
    }
}

// Colours of the cursors: the measuring point, then the evaluation window.
const int CURSOR_COLORS[] = {0x000000, 0x0050C8, 0x0050C8};
// Trace colours of a strip chart until the logic sets them.
const int TRACE_COLORS[] = {0x008000, 0x008000, 0x000000, 0x0050C8, 0x7030A0, 0x806000};

} // namespace

// The constructor builds the chart without animation or legend and adds one x and one y axis,
// which every series attaches to later. In Bar mode the y axis is fixed to 0..1 and hidden, and
// the x title's last bracketed text becomes the label suffix.
ChartsGraphView::ChartsGraphView(Mode mode, const QString &xTitle, const QString &yTitle, QWidget *parent)
    : QChartView(parent), mode_(mode), xTitle_(xTitle), yTitle_(yTitle)
{
    chart_ = new QChart;
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->hide();
    chart_->setBackgroundRoundness(0);
    chart_->setMargins(QMargins(2, 2, 2, 2));
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    setChart(chart_);
    setRenderHint(QPainter::Antialiasing, true);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);   // nothing to edit; the tab key passes it by

    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    ax_ = new QValueAxis(this);
    ay_ = new QValueAxis(this);
    for (QValueAxis *a : {ax_, ay_}) {
        a->setLabelsFont(small);
        a->setTitleFont(small);
        a->setGridLineColor(QColor(225, 225, 225));
        a->setLabelFormat(QStringLiteral("%g"));
    }
    ax_->setTitleText(xTitle);
    ay_->setTitleText(yTitle);
    xFull_ = xTitle;
    yFull_ = yTitle;
    // fitTitle measures against the plot area, so both titles are fitted again whenever the
    // chart's layout changes that area.
    connect(chart_, &QChart::plotAreaChanged, this, [this] {
        fitTitle(ax_);
        fitTitle(ay_);
    });
    chart_->addAxis(ax_, Qt::AlignBottom);
    chart_->addAxis(ay_, Qt::AlignLeft);
    if (mode == Bar) {
        // A one-line picture of the sensor: the y axis carries no quantity.
        ay_->setRange(0.0, 1.0);
        ay_->setLabelsVisible(false);
        ay_->setLineVisible(false);
        ay_->setGridLineVisible(false);
        ay_->setTickCount(2);
        // The title names the unit; the labels carry it instead.
        const qsizetype open = xTitle.lastIndexOf(QLatin1Char('[')), close = xTitle.lastIndexOf(QLatin1Char(']'));
        if (open >= 0 && close > open)
            unitSuffix_ = xTitle.mid(open + 1, close - open - 1);
        ax_->setTitleVisible(false);
    }
    // The strip chart's x values are point indices, so its labels show whole numbers only.
    if (mode == Strip)
        ax_->setLabelFormat(QStringLiteral("%.0f"));
}

// Each series is added to the chart and then bound to both shared axes, so all series are drawn on
// one scale.
void ChartsGraphView::attach(QAbstractSeries *s)
{
    chart_->addSeries(s);
    s->attachAxis(ax_);
    s->attachAxis(ay_);
}

// Keeps the longest leading run of series whose kind (area or line) already matches. For example,
// existing [line, area, line] and wanted [line, line] keep one series, delete the other two and
// add one line. The cursors are deleted too, and cursorSlot adds them again after the new plots.
void ChartsGraphView::ensureSlots(const std::vector<bool> &rectangles)
{
    // Series draw in the order they were added: keep the plots in plot order
    // and the cursors above them, so a change of kind rebuilds from there on.
    std::size_t keep = 0;
    while (keep < plotSeries_.size() && keep < rectangles.size() &&
           (plotSeries_[keep]->type() == QAbstractSeries::SeriesTypeArea) == rectangles[keep])
        ++keep;
    // With nothing to change, the cursors are also left as they are.
    if (keep == plotSeries_.size() && keep == rectangles.size())
        return;
    for (std::size_t i = keep; i < plotSeries_.size(); ++i) {
        chart_->removeSeries(plotSeries_[i]);
        delete plotSeries_[i];
    }
    plotSeries_.resize(keep);
    for (QLineSeries *c : cursorSeries_) {
        chart_->removeSeries(c);
        delete c;
    }
    cursorSeries_.clear();
    for (std::size_t i = keep; i < rectangles.size(); ++i) {
        QAbstractSeries *s;
        if (rectangles[i]) {
            // Each rectangle is an area between two line series, and each rectangle series is
            // parented to its area so it is deleted with it.
            auto *area = new QAreaSeries(new QLineSeries, new QLineSeries);
            area->upperSeries()->setParent(area);
            area->lowerSeries()->setParent(area);
            s = area;
        } else {
            s = new QLineSeries;
        }
        attach(s);
        plotSeries_.push_back(s);
    }
}

// Slots are created on demand. Asking for index i also creates every missing slot below it, each
// added after all existing series so that it draws on top.
QLineSeries *ChartsGraphView::cursorSlot(std::size_t i)
{
    while (cursorSeries_.size() <= i) {
        auto *s = new QLineSeries;
        attach(s);
        cursorSeries_.push_back(s);
    }
    return cursorSeries_[i];
}

// An empty or inverted range is widened around its lower end. For example, lo = hi = 5 becomes
// 4..6.
void ChartsGraphView::setAxis(QValueAxis *axis, const AxisRange &a, double autoMin, double autoMax, const QString &fallbackTitle)
{
    double lo = a.manual ? a.min : autoMin;
    double hi = a.manual ? a.max : autoMax;
    if (!(hi > lo)) {
        lo -= 1.0;
        hi = lo + 2.0;
    }
    // Ticks are recomputed only when the range changes. resizeEvent covers changes of size.
    if (axis->min() != lo || axis->max() != hi)
        setTicks(axis, lo, hi);
    // The store's label wins over the constructor's title. On the x axis the override, while set,
    // replaces both for display, and xStore_ keeps the store's name for when the override is
    // cleared.
    const QString title = a.label.empty() ? fallbackTitle : StoreText(a.label);
    if (axis == ax_) {
        xStore_ = title;
        xFull_ = xOverride_.isEmpty() ? title : xOverride_;
    } else {
        yFull_ = title;
    }
    fitTitle(axis);
    // A precision of 2 gives "%.2f". On the sensor bar with suffix "px" this becomes "%.2f px".
    QString format = a.precision >= 0 ? QStringLiteral("%.%1f").arg(a.precision) : QStringLiteral("%g");
    // The sensor bar is a picture of the line: no room for an axis title, so
    // each label carries the unit.
    if (mode_ == Bar && axis == ax_ && !unitSuffix_.isEmpty())
        format += QLatin1Char(' ') + unitSuffix_;
    if (axis->labelFormat() != format)
        axis->setLabelFormat(format);
}

// Worked example: a horizontal axis 600 wide with a font height of 15 has a length of 510. If
// "000000" is 42 wide, the count is 12.1, which is clamped to 10. A range of 0..6143 gives raw
// 614.3, mag 100, f 6.143 and so a step of 1000.
void ChartsGraphView::setTicks(QValueAxis *axis, double lo, double hi)
{
    // Ticks at round numbers (1, 2 or 5 times a power of ten), as many as the
    // axis has room for: labels that do not fit would be cut to dots.
    const QFontMetrics fm(axis->labelsFont());
    const bool vertical = axis == ay_;
    const double length = vertical ? height() - 4.0 * fm.height() : width() - 6.0 * fm.height();
    const double room = vertical ? 2.5 * fm.height() : fm.horizontalAdvance(QStringLiteral("000000"));
    const double count = std::clamp(length / room, 1.5, 10.0);
    const double raw = (hi - lo) / count;
    // raw is positive here because setAxis ensures hi > lo before calling.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    const double step = (f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0) * mag;
    axis->setTickType(QValueAxis::TicksDynamic);
    // Anchoring at zero puts the ticks on multiples of the step.
    axis->setTickAnchor(0.0);
    // Never the small interval over the large range: that would be very many ticks.
    if (step < axis->tickInterval()) {
        axis->setRange(lo, hi);
        axis->setTickInterval(step);
    } else {
        axis->setTickInterval(step);
        axis->setRange(lo, hi);
    }
}

// Clearing the override falls back to the store's name, or to the constructor's title if the store
// gave none.
void ChartsGraphView::setXTitleOverride(const QString &title)
{
    if (title == xOverride_)
        return;
    xOverride_ = title;
    xFull_ = title.isEmpty() ? (xStore_.isEmpty() ? xTitle_ : xStore_) : title;
    fitTitle(ax_);
}

// Before the first layout the plot area is empty, so room is zero and the title is left whole.
void ChartsGraphView::fitTitle(QValueAxis *axis)
{
    // A title longer than its axis goes on two lines, the name above its unit;
    // where even that does not fit it keeps its unit: "Measurement-Value [pixel]"
    // becomes "Value [pixel]", then "[pixel]".
    const QString &full = axis == ax_ ? xFull_ : yFull_;
    const QRectF plot = chart_->plotArea();
    const double room = axis == ax_ ? plot.width() : plot.height();
    const QFontMetrics fm(axis->titleFont());
    // The text is escaped because the two-line form uses <br> markup, and a plain title must not
    // be read as markup.
    QString title = full.toHtmlEscaped();
    if (room > 0 && fm.horizontalAdvance(full) > room) {
        const qsizetype open = full.lastIndexOf(QLatin1Char('['));
        const QString unit = open >= 0 ? full.mid(open) : QString();
        const QString name = (open >= 0 ? full.left(open) : full).trimmed();
        // Two lines, broken at a blank or after a hyphen where the longer line is
        // shortest. The title's text box has a small margin of its own.
        QString best;
        double bestWidth = std::numeric_limits<double>::max();
        // Trying every blank or hyphen in "Measurement-Value [pixel]" compares "Measurement-" /
        // "Value [pixel]" with "Measurement-Value" / "[pixel]". A hyphen stays at the end of the
        // first line, and the break whose wider line is narrowest is kept.
        for (qsizetype i = 1; i + 1 < full.size(); ++i) {
            const bool blank = full[i] == QLatin1Char(' ');
            if (!blank && full[i] != QLatin1Char('-'))
                continue;
            const QString first = full.left(blank ? i : i + 1).trimmed();
            const QString second = full.mid(i + 1).trimmed();
            if (first.isEmpty() || second.isEmpty())
                continue;
            const double w = std::max(fm.horizontalAdvance(first), fm.horizontalAdvance(second));
            if (w < bestWidth) {
                bestWidth = w;
                best = first.toHtmlEscaped() + QStringLiteral("<br>") + second.toHtmlEscaped();
            }
        }
        // fm.height() stands for the text box's own margin.
        if (!best.isEmpty() && bestWidth + fm.height() <= room) {
            if (axis->titleText() != best)
                axis->setTitleText(best);
            return;
        }
        // The fallback keeps the name's last word with the unit. If that is still too wide, only
        // the unit remains; a title without a unit keeps the last word even when too wide.
        const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char(' ')), name.lastIndexOf(QLatin1Char('-')));
        const QString shorter = (cut >= 0 ? name.mid(cut + 1) : name) + (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
        title = (fm.horizontalAdvance(shorter) <= room || unit.isEmpty() ? shorter : unit).toHtmlEscaped();
    }
    if (axis->titleText() != title)
        axis->setTitleText(title);
}

// The base class resizes the chart first. Ticks then follow the new size over the unchanged
// ranges, and the Bar y axis keeps the two ticks set by the constructor.
void ChartsGraphView::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    fitTitle(ax_);
    fitTitle(ay_);
    setTicks(ax_, ax_->min(), ax_->max());
    if (mode_ != Bar)
        setTicks(ay_, ay_->min(), ay_->max());
}

void ChartsGraphView::apply(const Control &c)
{
    // The bounds start inverted so the first point sets them. If no point arrives, the check after
    // the plots falls back to 0..1.
    double xmin = std::numeric_limits<double>::max(), xmax = -xmin;
    double ymin = xmin, ymax = -xmin;
    auto extend = [&](double x, double y) {
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    };

    // Slot order is the strip traces first, then the store's plots. The loops below consume
    // plotSeries_ in that same order.
    std::vector<bool> kinds;
    if (mode_ == Strip)
        kinds.assign(static_cast<std::size_t>(std::max(1, c.numTraces)), false);
    for (const GraphPlot &p : c.plots)
        kinds.push_back(p.rectangle);
    ensureSlots(kinds);

    std::size_t slot = 0;
    if (mode_ == Strip) {
        // The newest pointsPerScreen points of numTraces values each, oldest left.
        const std::size_t traces = static_cast<std::size_t>(std::max(1, c.numTraces));
        const std::size_t perScreen = static_cast<std::size_t>(std::max(1, c.pointsPerScreen));
        std::vector<const double *> values;
        // The history is flattened in order: value k belongs to point k / traces and trace k %
        // traces. With 6 traces and 600 values there are 100 points. With 150 points and 101 per
        // screen, drawing starts at point 49.
        for (const auto &block : c.stripHistory)
            for (const double &v : block)
                values.push_back(&v);
        // An incomplete last point is dropped by the integer division.
        std::size_t points = values.size() / traces;
        const std::size_t first = points > perScreen ? points - perScreen : 0;
        for (std::size_t t = 0; t < traces; ++t) {
            auto *s = static_cast<QLineSeries *>(plotSeries_[slot++]);
            QList<QPointF> pts;
            pts.reserve(static_cast<qsizetype>(points - first));
            for (std::size_t p = first; p < points; ++p) {
                const double y = *values[p * traces + t];
                pts.append(QPointF(static_cast<double>(p - first), y));
                extend(static_cast<double>(p - first), y);
            }
            s->replace(pts);
            // Traces without a colour from the logic cycle through the six defaults.
            const int rgb = t < c.traceColors.size() ? c.traceColors[t] : TRACE_COLORS[t % 6];
            QPen pen(RgbColor(rgb));
            pen.setWidthF(1.5);
            s->setPen(pen);
        }
        // The x range always spans a full screen, so a short history fills from the left.
        xmin = 0.0;
        xmax = static_cast<double>(perScreen - 1);
    }
    for (const GraphPlot &p : c.plots) {
        const std::size_t n = std::min(p.x.size(), p.y.size());
        const QColor color = RgbColor(p.color);
        if (p.rectangle) {
            auto *area = static_cast<QAreaSeries *>(plotSeries_[slot++]);
            // The slot is consumed even when there are too few corners, so the later plots still
            // find their own series. Only the first two corners are used, and their order does not
            // matter.
            if (n < 2)
                continue;
            const double x1 = std::min(p.x[0], p.x[1]), x2 = std::max(p.x[0], p.x[1]);
            const double y1 = std::min(p.y[0], p.y[1]), y2 = std::max(p.y[0], p.y[1]);
            area->upperSeries()->replace(QList<QPointF>{{x1, y2}, {x2, y2}});
            area->lowerSeries()->replace(QList<QPointF>{{x1, y1}, {x2, y1}});
            area->setBrush(color);
            area->setPen(QPen(color, 1.0));
            extend(x1, y1);
            extend(x2, y2);
            continue;
        }
        auto *s = static_cast<QLineSeries *>(plotSeries_[slot++]);
        QList<QPointF> pts;
        pts.reserve(static_cast<qsizetype>(n));
        for (std::size_t i = 0; i < n; ++i) {
            pts.append(QPointF(p.x[i], p.y[i]));
            extend(p.x[i], p.y[i]);
        }
        s->replace(pts);
        QPen pen(color);
        pen.setStyle(PenStyleOf(p.lineStyle));
        // A width of 0 gives Qt's cosmetic one-pixel pen.
        pen.setWidthF(p.lineWidth <= 0 ? 0.0 : static_cast<double>(p.lineWidth));
        pen.setCapStyle(Qt::FlatCap);
        s->setPen(pen);
    }

    if (xmin > xmax) {
        xmin = 0.0;
        xmax = 1.0;
        ymin = 0.0;
        ymax = 1.0;
    }
    setAxis(ax_, c.axes[VAL_XAXIS], xmin, xmax, xTitle_);
    // The sensor bar's y axis stays at 0..1 unless the store sets a manual range.
    if (mode_ == Bar)
        setAxis(ay_, c.axes[VAL_LEFT_YAXIS].manual ? c.axes[VAL_LEFT_YAXIS] : AxisRange{true, 0.0, 1.0, {}, -1}, 0.0, 1.0, yTitle_);
    else
        setAxis(ay_, c.axes[VAL_LEFT_YAXIS], ymin, ymax, yTitle_);

    // Cursors as vertical lines over the whole height.
    for (std::size_t i = 0; i < c.cursors.size(); ++i) {
        // Cursors are placed after setAxis, so they reach from the y axis's final minimum to its
        // maximum. Colours past the third reuse the last one.
        QLineSeries *s = cursorSlot(i);
        const double x = c.cursors[i].x;
        s->replace(QList<QPointF>{{x, ay_->min()}, {x, ay_->max()}});
        QPen pen(RgbColor(CURSOR_COLORS[std::min<std::size_t>(i, 2)]));
        pen.setWidthF(i == 0 ? 2.0 : 1.5);
        s->setPen(pen);
    }
    // Cursor series beyond those the store lists are removed from the end.
    while (cursorSeries_.size() > c.cursors.size()) {
        chart_->removeSeries(cursorSeries_.back());
        delete cursorSeries_.back();
        cursorSeries_.pop_back();
    }
}

// Graph controls drawn with QPainter.
#include "ui/graphs.h"

#include "ui/text.h"

#include <QEvent>
#include <QPainter>
#include <QStaticText>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QColor RgbColor(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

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

// The look of the axes.
const QColor GRID_COLOR(225, 225, 225);
const QColor AXIS_COLOR(214, 214, 214);
const QColor LABEL_COLOR(64, 64, 68);
constexpr double TICK = 5.0;      // tick marks outside the plot area
constexpr double PAD = 3.0;       // between tick marks, labels and titles
constexpr double MARGIN = 4.0;    // between the frame and what is drawn
constexpr int MAX_TICKS = 60;

// Pixel coordinates stay within what the rasteriser handles well, on a grid of
// quarter pixels: a value that moves less than that draws the same picture.
double Clamp(double v) { return std::round(std::clamp(v, -1.0e6, 1.0e6) * 4.0) / 4.0; }

// Sets a series' look, telling whether it changed.
bool SetStyle(GraphSeries &s, bool area, const QPen &pen, const QBrush &brush)
{
    if (s.area == area && s.pen == pen && s.brush == brush)
        return false;
    s.area = area;
    s.pen = pen;
    s.brush = brush;
    return true;
}

} // namespace

GraphView::GraphView(Mode mode, const QString &xTitle, const QString &yTitle, QWidget *parent)
    : QFrame(parent), mode_(mode), xTitle_(xTitle), yTitle_(yTitle)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);   // nothing to edit; the tab key passes it by
    // Every pixel is drawn by the graph: nothing beneath needs a repaint.
    setAttribute(Qt::WA_OpaquePaintEvent);

    small_ = font();
    small_.setPointSizeF(small_.pointSizeF() * 0.85);
    xFull_ = xTitle;
    yFull_ = yTitle;
    ax_.titleLines_ = QStringList{xTitle.toHtmlEscaped()};
    ay_.titleLines_ = QStringList{yTitle.toHtmlEscaped()};
    if (mode == Bar) {
        // A one-line picture of the sensor: the y axis carries no quantity.
        ay_.min_ = 0.0;
        ay_.max_ = 1.0;
        ay_.step_ = 1.0;
        ay_.visible_ = false;
        ay_.titleVisible_ = false;
        // The title names the unit; the labels carry it instead.
        const qsizetype open = xTitle.lastIndexOf(QLatin1Char('[')), close = xTitle.lastIndexOf(QLatin1Char(']'));
        if (open >= 0 && close > open)
            ax_.suffix_ = xTitle.mid(open + 1, close - open - 1);
        ax_.titleVisible_ = false;
    }
    if (mode == Strip)
        ax_.format_ = QStringLiteral("%.0f");
}

// The sizes the window's layout was made with.
QSize GraphView::sizeHint() const { return QSize(600, 482); }

QSize GraphView::minimumSizeHint() const { return QSize(70, 70); }

void GraphView::setAxis(GraphAxis &axis, const AxisRange &a, double autoMin, double autoMax, const QString &fallbackTitle)
{
    double lo = a.manual ? a.min : autoMin;
    double hi = a.manual ? a.max : autoMax;
    if (!(hi > lo)) {
        lo -= 1.0;
        hi = lo + 2.0;
    }
    if (axis.min_ != lo || axis.max_ != hi) {
        setTicks(axis, lo, hi);
        pixelsDirty_ = true;
    }
    const QString title = a.label.empty() ? fallbackTitle : StoreText(a.label);
    if (&axis == &ax_) {
        xStore_ = title;
        const QString full = xOverride_.isEmpty() ? title : xOverride_;
        if (full != xFull_) {
            xFull_ = full;
            layoutDirty_ = true;
        }
    } else if (title != yFull_) {
        yFull_ = title;
        layoutDirty_ = true;
    }
    const QString format = a.precision >= 0 ? QStringLiteral("%.%1f").arg(a.precision) : QStringLiteral("%g");
    if (axis.format_ != format) {
        axis.format_ = format;
        layoutDirty_ = true;
    }
}

void GraphView::setTicks(GraphAxis &axis, double lo, double hi)
{
    // Ticks at round numbers (1, 2 or 5 times a power of ten), as many as the
    // axis has room for: labels that do not fit would overlap.
    const QFontMetrics fm(small_);
    const bool vertical = &axis == &ay_;
    const double length = vertical ? height() - 4.0 * fm.height() : width() - 6.0 * fm.height();
    const double room = vertical ? 2.5 * fm.height() : fm.horizontalAdvance(QStringLiteral("000000"));
    const double count = std::clamp(length / room, 1.5, 10.0);
    const double raw = (hi - lo) / count;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    const double step = (f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0) * mag;
    if (axis.min_ == lo && axis.max_ == hi && axis.step_ == step)
        return;
    axis.min_ = lo;
    axis.max_ = hi;
    axis.step_ = step;
    layoutDirty_ = true;
}

void GraphView::setXTitleOverride(const QString &title)
{
    if (title == xOverride_)
        return;
    xOverride_ = title;
    xFull_ = title.isEmpty() ? (xStore_.isEmpty() ? xTitle_ : xStore_) : title;
    layoutDirty_ = true;
    layoutPlot();
    update();
}

void GraphView::fitTitle(GraphAxis &axis)
{
    // A title longer than its axis goes on two lines, the name above its unit;
    // where even that does not fit it keeps its unit: "Measurement-Value [pixel]"
    // becomes "Value [pixel]", then "[pixel]".
    const QString &full = &axis == &ax_ ? xFull_ : yFull_;
    const double room = &axis == &ax_ ? plot_.width() : plot_.height();
    if (full == axis.fittedFull_ && room == axis.fittedRoom_)
        return;
    axis.fittedFull_ = full;
    axis.fittedRoom_ = room;
    const QFontMetrics fm(small_);
    QStringList lines{full.toHtmlEscaped()};
    if (room > 0 && fm.horizontalAdvance(full) > room) {
        const qsizetype open = full.lastIndexOf(QLatin1Char('['));
        const QString unit = open >= 0 ? full.mid(open) : QString();
        const QString name = (open >= 0 ? full.left(open) : full).trimmed();
        // Two lines, broken at a blank or after a hyphen where the longer line is
        // shortest, with a small margin.
        QStringList best;
        double bestWidth = std::numeric_limits<double>::max();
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
                best = QStringList{first.toHtmlEscaped(), second.toHtmlEscaped()};
            }
        }
        if (!best.isEmpty() && bestWidth + fm.height() <= room) {
            lines = best;
        } else {
            const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char(' ')), name.lastIndexOf(QLatin1Char('-')));
            const QString shorter = (cut >= 0 ? name.mid(cut + 1) : name) + (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
            lines = QStringList{(fm.horizontalAdvance(shorter) <= room || unit.isEmpty() ? shorter : unit).toHtmlEscaped()};
        }
    }
    axis.titleLines_ = lines;
}

QString GraphView::tickLabel(const GraphAxis &axis, double v) const
{
    QString s = QString::asprintf(axis.format_ == QLatin1String("%g") ? "%g" : qPrintable(axis.format_), v);
    if (!axis.suffix_.isEmpty())
        s += QLatin1Char(' ') + axis.suffix_;
    return s;
}

namespace {
// The ticks of an axis: multiples of its interval within its range.
template <class F> void ForTicks(const GraphAxis &a, F f)
{
    const double step = a.tickInterval();
    if (!(step > 0.0) || !std::isfinite(a.min()) || !std::isfinite(a.max()))
        return;
    const double eps = step * 1e-9;
    double k = std::ceil((a.min() - eps) / step);
    for (int n = 0; n < MAX_TICKS; ++n, k += 1.0) {
        double v = k * step;
        if (v > a.max() + eps)
            break;
        if (std::abs(v) < eps)
            v = 0.0;
        f(v);
    }
}
} // namespace

void GraphView::layoutPlot()
{
    // The plot area: what is left inside the frame once the tick labels and
    // the titles have their room. A title that goes on two lines takes room
    // from the plot area, so the titles are fitted twice.
    const QFontMetricsF fm(small_);
    const double lh = fm.height();
    const QRectF inner = QRectF(contentsRect()).adjusted(MARGIN, MARGIN, -MARGIN, -MARGIN);
    double yLabels = 0.0, lastX = 0.0;
    if (ay_.visible_)
        ForTicks(ay_, [&](double v) { yLabels = std::max(yLabels, staticText(tickLabel(ay_, v)).size().width()); });
    if (ax_.visible_)
        ForTicks(ax_, [&](double v) { lastX = staticText(tickLabel(ax_, v)).size().width(); });
    for (int pass = 0; pass < 2; ++pass) {
        // Without a y axis the first x label needs the room the last one has.
        double left = inner.left() + (ay_.visible_ || !ax_.visible_ ? 0.0 : lastX / 2.0), bottom = inner.bottom();
        if (ay_.titleVisible_)
            left += static_cast<double>(ay_.titleLines_.size()) * lh + PAD;
        if (ay_.visible_)
            left += yLabels + PAD + TICK;
        if (ax_.titleVisible_)
            bottom -= static_cast<double>(ax_.titleLines_.size()) * lh + PAD;
        if (ax_.visible_)
            bottom -= lh + PAD + xTick();
        const double top = inner.top() + (ay_.visible_ ? lh / 2.0 : 0.0);
        const double right = inner.right() - (ax_.visible_ ? lastX / 2.0 : 0.0);
        plot_ = QRectF(QPointF(std::round(left), std::round(top)), QPointF(std::round(right), std::round(bottom)));
        if (plot_.width() < 1.0 || plot_.height() < 1.0)
            plot_ = QRectF(inner.topLeft(), QSizeF(1.0, 1.0));
        const auto xLines = ax_.titleLines_.size(), yLines = ay_.titleLines_.size();
        fitTitle(ax_);
        fitTitle(ay_);
        if (ax_.titleLines_.size() == xLines && ay_.titleLines_.size() == yLines)
            break;
    }
    layoutDirty_ = false;
    pixelsDirty_ = true;
    backgroundDirty_ = true;
}

double GraphView::xTick() const
{
    // The sensor bar is a picture of the line: its labels sit right below it.
    return mode_ == Bar ? 0.0 : TICK;
}

QPointF GraphView::toPixel(double x, double y) const
{
    const double sx = plot_.width() / (ax_.max_ - ax_.min_), sy = plot_.height() / (ay_.max_ - ay_.min_);
    return QPointF(Clamp(plot_.left() + (x - ax_.min_) * sx), Clamp(plot_.bottom() - (y - ay_.min_) * sy));
}

const QStaticText &GraphView::staticText(const QString &text) const
{
    // Labels repeat as the axes move: each is laid out once.
    auto it = texts_.find(text);
    if (it == texts_.end()) {
        if (texts_.size() > 256)
            texts_.clear();
        QStaticText st(text);
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), small_);
        it = texts_.insert(text, st);
    }
    return it.value();
}

void GraphView::drawBackground()
{
    const qreal dpr = devicePixelRatioF();
    if (background_.size() != size() * dpr) {
        background_ = QPixmap(size() * dpr);
        background_.setDevicePixelRatio(dpr);
    }
    background_.fill(Qt::white);
    backgroundDirty_ = false;
    QPainter p(&background_);
    drawFrame(&p);
    const QFontMetricsF fm(small_);
    const double lh = fm.height();
    p.setFont(small_);

    // Grid lines and tick marks, crisp on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    auto xAt = [this](double v) { return std::round(toPixel(v, 0.0).x()); };
    auto yAt = [this](double v) { return std::round(toPixel(0.0, v).y()); };
    const double l = plot_.left(), r = plot_.right(), t = plot_.top(), b = plot_.bottom();
    if (ax_.visible_) {
        ForTicks(ax_, [&](double v) {
            const double x = xAt(v);
            p.setPen(GRID_COLOR);
            p.drawLine(QPointF(x, t), QPointF(x, b));
            p.setPen(AXIS_COLOR);
            if (xTick() > 0.0)
                p.drawLine(QPointF(x, b), QPointF(x, b + xTick()));
        });
    }
    if (ay_.visible_) {
        ForTicks(ay_, [&](double v) {
            const double y = yAt(v);
            p.setPen(GRID_COLOR);
            p.drawLine(QPointF(l, y), QPointF(r, y));
            p.setPen(AXIS_COLOR);
            p.drawLine(QPointF(l - TICK, y), QPointF(l, y));
        });
    }
    p.setPen(AXIS_COLOR);
    if (ax_.visible_)
        p.drawLine(QPointF(l, b), QPointF(r, b));
    if (ay_.visible_)
        p.drawLine(QPointF(l, t), QPointF(l, b));

    // Tick labels and titles.
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(LABEL_COLOR);
    if (ax_.visible_) {
        ForTicks(ax_, [&](double v) {
            const QStaticText &st = staticText(tickLabel(ax_, v));
            p.drawStaticText(QPointF(std::round(xAt(v) - st.size().width() / 2), b + xTick() + PAD / 2), st);
        });
    }
    if (ay_.visible_) {
        ForTicks(ay_, [&](double v) {
            const QStaticText &st = staticText(tickLabel(ay_, v));
            p.drawStaticText(QPointF(std::round(l - TICK - PAD - st.size().width()), yAt(v) - std::round(lh / 2)), st);
        });
    }
    auto plain = [](const QString &line) {
        QString text = line;
        text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
        text.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
        return text;
    };
    if (ax_.titleVisible_ && !ax_.titleLines_.isEmpty()) {
        double top = b + (ax_.visible_ ? xTick() + PAD + lh : 0.0) + PAD / 2;
        for (const QString &line : ax_.titleLines_) {
            const QStaticText &st = staticText(plain(line));
            p.drawStaticText(QPointF(std::round(plot_.center().x() - st.size().width() / 2), top), st);
            top += lh;
        }
    }
    if (ay_.titleVisible_ && !ay_.titleLines_.isEmpty()) {
        // Turned text is slow to draw: the title is drawn once into a picture
        // of its own and kept while it and the plot's height stay.
        const int w = static_cast<int>(std::ceil(static_cast<double>(ay_.titleLines_.size()) * lh));
        const int h = static_cast<int>(std::round(plot_.height()));
        const QString key = ay_.titleText() + QLatin1Char('|') + QString::number(h);
        if (key != yTitleKey_ || yTitlePicture_.devicePixelRatio() != dpr) {
            yTitleKey_ = key;
            yTitlePicture_ = QPixmap(QSize(w, h) * dpr);
            yTitlePicture_.setDevicePixelRatio(dpr);
            yTitlePicture_.fill(Qt::white);
            QPainter tp(&yTitlePicture_);
            tp.setFont(small_);
            tp.setPen(LABEL_COLOR);
            tp.setRenderHint(QPainter::TextAntialiasing, true);
            tp.translate(0.0, h / 2.0);
            tp.rotate(-90.0);
            double top = 0.0;
            for (const QString &line : ay_.titleLines_) {
                tp.drawText(QRectF(-h / 2.0, top, h, lh), Qt::AlignHCenter | Qt::AlignTop, plain(line));
                top += lh;
            }
        }
        p.drawPixmap(QPointF(contentsRect().left() + MARGIN, plot_.center().y() - h / 2.0), yTitlePicture_);
    }
}

void GraphView::mapLine(const QPolygonF &in, QPolygonF &out) const
{
    const qsizetype n = in.size();
    const double columns = std::max(1.0, std::ceil(plot_.width()));
    bool ordered = static_cast<double>(n) > 2.0 * columns;
    for (qsizetype i = 1; ordered && i < n; ++i)
        ordered = in[i].x() >= in[i - 1].x();
    if (!ordered) {
        // A point in the middle of a horizontal or vertical run adds nothing:
        // the steady traces (set-point, tolerances) become one segment.
        out.resize(0);
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF q = toPixel(in[i].x(), in[i].y());
            const qsizetype m = out.size();
            if (m >= 2 && ((out[m - 1].y() == q.y() && out[m - 2].y() == q.y() && out[m - 2].x() <= out[m - 1].x() &&
                            out[m - 1].x() <= q.x()) ||
                           (out[m - 1].x() == q.x() && out[m - 2].x() == q.x() && out[m - 2].y() <= out[m - 1].y() &&
                            out[m - 1].y() <= q.y())))
                out[m - 1] = q;
            else
                out.append(q);
        }
        return;
    }
    // More points than pixel columns: the lowest and highest of each column,
    // in the order they came.
    out.resize(0);
    qsizetype i = 0;
    while (i < n) {
        const QPointF first = toPixel(in[i].x(), in[i].y());
        const double column = std::floor(first.x());
        QPointF lo = first, hi = first, last = first;
        qsizetype loAt = i, hiAt = i;
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const QPointF q = toPixel(in[j].x(), in[j].y());
            if (std::floor(q.x()) != column)
                break;
            if (q.y() > lo.y()) {
                lo = q;
                loAt = j;
            }
            if (q.y() < hi.y()) {
                hi = q;
                hiAt = j;
            }
            last = q;
        }
        out.append(first);
        if (loAt != i && hiAt != i) {
            out.append(loAt < hiAt ? lo : hi);
            out.append(loAt < hiAt ? hi : lo);
        } else if (loAt != i || hiAt != i) {
            out.append(loAt != i ? lo : hi);
        }
        if (j - 1 != i && j - 1 != loAt && j - 1 != hiAt)
            out.append(last);
        i = j;
    }
}

namespace {
// A horizontal or vertical stretch of a line a whole number of pixels wide is
// sharpest on the pixel grid: one of odd width through the pixels' middles,
// one of even width along their edges. Sloping stretches, and lines of other
// widths, keep their quarter pixels.
void SnapToPixels(const QPen &pen, QPolygonF &line)
{
    const double w = std::max(1.0, pen.widthF());
    if (std::abs(w - std::round(w)) > 1e-6)
        return;
    const bool odd = static_cast<long>(std::round(w)) % 2 == 1;
    auto snap = [odd](double v) { return odd ? std::floor(v) + 0.5 : std::round(v); };
    const qsizetype n = line.size();
    QPointF prev;
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF q = line[i];
        const bool level = (i > 0 && prev.y() == q.y()) || (i + 1 < n && line[i + 1].y() == q.y());
        const bool upright = (i > 0 && prev.x() == q.x()) || (i + 1 < n && line[i + 1].x() == q.x());
        line[i] = QPointF(upright ? snap(q.x()) : q.x(), level ? snap(q.y()) : q.y());
        prev = q;
    }
}
} // namespace

void GraphView::mapSeries()
{
    pixels_.resize(plots_.size() + cursors_.size());
    for (std::size_t i = 0; i < plots_.size(); ++i) {
        mapLine(plots_[i].points, pixels_[i]);
        SnapToPixels(plots_[i].pen, pixels_[i]);
    }
    for (std::size_t i = 0; i < cursors_.size(); ++i) {
        mapLine(cursors_[i].points, pixels_[plots_.size() + i]);
        SnapToPixels(cursors_[i].pen, pixels_[plots_.size() + i]);
    }
    pixelsDirty_ = false;
}

void GraphView::paintEvent(QPaintEvent *)
{
    if (layoutDirty_)
        layoutPlot();
    const qreal dpr = devicePixelRatioF();
    if (backgroundDirty_ || background_.size() != size() * dpr)
        drawBackground();
    if (pixelsDirty_)
        mapSeries();
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
    // The lines, clipped to the plot area.
    p.setClipRect(plot_);
    p.setRenderHint(QPainter::Antialiasing, true);
    auto draw = [&](const GraphSeries &s, const QPolygonF &px) {
        if (s.area) {
            if (px.size() < 2)
                return;
            p.setPen(s.pen);
            p.setBrush(s.brush);
            p.drawRect(QRectF(px[0], px[1]).normalized());
            return;
        }
        p.setBrush(Qt::NoBrush);
        if (px.size() < 2)
            return;
        const double w = s.pen.widthF();
        if (s.pen.style() == Qt::SolidLine && w > 1.0 && w <= 2.0 && px.size() > 4) {
            // A solid line a little wider than a pixel through many points: two
            // one-pixel lines, w - 1 apart across both axes, draw the same band
            // at a small part of the cost of stroking the wide outline.
            QPen thin = s.pen;
            thin.setWidthF(1.0);
            p.setPen(thin);
            const double half = (w - 1.0) / 2.0;
            p.translate(-half, -half);
            p.drawPolyline(px);
            p.translate(2.0 * half, 2.0 * half);
            p.drawPolyline(px);
            p.translate(-half, -half);
            return;
        }
        p.setPen(s.pen);
        p.drawPolyline(px);
    };
    for (std::size_t i = 0; i < plots_.size(); ++i)
        draw(plots_[i], pixels_[i]);
    for (std::size_t i = 0; i < cursors_.size(); ++i)
        draw(cursors_[i], pixels_[plots_.size() + i]);
}

void GraphView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    setTicks(ax_, ax_.min_, ax_.max_);
    if (mode_ != Bar)
        setTicks(ay_, ay_.min_, ay_.max_);
    layoutDirty_ = true;
    layoutPlot();
}

void GraphView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::EnabledChange) {
        if (event->type() == QEvent::FontChange) {
            small_ = font();
            small_.setPointSizeF(small_.pointSizeF() * 0.85);
            texts_.clear();
            yTitleKey_.clear();
            ax_.fittedRoom_ = ay_.fittedRoom_ = -1.0;
        }
        layoutDirty_ = true;
        update();
    }
}

void GraphView::apply(const Control &c)
{
    double xmin = std::numeric_limits<double>::max(), xmax = -xmin;
    double ymin = xmin, ymax = -xmin;
    auto extend = [&](double x, double y) {
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    };

    const std::size_t traces = mode_ == Strip ? static_cast<std::size_t>(std::max(1, c.numTraces)) : 0;
    bool restyled = plots_.size() != traces + c.plots.size() || cursors_.size() != c.cursors.size();
    plots_.resize(traces + c.plots.size());

    if (mode_ == Strip) {
        // The newest pointsPerScreen points of numTraces values each, oldest left.
        const std::size_t perScreen = static_cast<std::size_t>(std::max(1, c.pointsPerScreen));
        std::size_t values = 0;
        for (const auto &block : c.stripHistory)
            values += block.size();
        const std::size_t points = values / traces;
        const std::size_t first = points > perScreen ? points - perScreen : 0;
        for (std::size_t t = 0; t < traces; ++t) {
            GraphSeries &s = plots_[t];
            s.points.resize(static_cast<qsizetype>(points - first));
            const int rgb = t < c.traceColors.size() ? c.traceColors[t] : TRACE_COLORS[t % 6];
            QPen pen(RgbColor(rgb));
            pen.setWidthF(1.5);
            restyled |= SetStyle(s, false, pen, QBrush());
        }
        std::size_t k = 0;
        for (const auto &block : c.stripHistory) {
            for (const double v : block) {
                const std::size_t p = k / traces, t = k % traces;
                ++k;
                if (p < first || p >= points)
                    continue;
                const double x = static_cast<double>(p - first);
                plots_[t].points[static_cast<qsizetype>(p - first)] = QPointF(x, v);
                extend(x, v);
            }
        }
        xmin = 0.0;
        xmax = static_cast<double>(perScreen - 1);
    }
    std::size_t slot = traces;
    for (const GraphPlot &p : c.plots) {
        GraphSeries &s = plots_[slot++];
        const std::size_t n = std::min(p.x.size(), p.y.size());
        const QColor color = RgbColor(p.color);
        if (p.rectangle) {
            restyled |= SetStyle(s, true, QPen(color, 1.0), QBrush(color));
            if (n < 2) {
                s.points.resize(0);
                continue;
            }
            const double x1 = std::min(p.x[0], p.x[1]), x2 = std::max(p.x[0], p.x[1]);
            const double y1 = std::min(p.y[0], p.y[1]), y2 = std::max(p.y[0], p.y[1]);
            s.points.resize(2);
            s.points[0] = QPointF(x1, y1);
            s.points[1] = QPointF(x2, y2);
            extend(x1, y1);
            extend(x2, y2);
            continue;
        }
        s.points.resize(static_cast<qsizetype>(n));
        for (std::size_t i = 0; i < n; ++i) {
            s.points[static_cast<qsizetype>(i)] = QPointF(p.x[i], p.y[i]);
            extend(p.x[i], p.y[i]);
        }
        QPen pen(color);
        pen.setStyle(PenStyleOf(p.lineStyle));
        pen.setWidthF(p.lineWidth <= 0 ? 0.0 : static_cast<double>(p.lineWidth));
        pen.setCapStyle(Qt::FlatCap);
        restyled |= SetStyle(s, false, pen, QBrush());
    }

    if (xmin > xmax) {
        xmin = 0.0;
        xmax = 1.0;
        ymin = 0.0;
        ymax = 1.0;
    }
    setAxis(ax_, c.axes[VAL_XAXIS], xmin, xmax, xTitle_);
    if (mode_ == Bar)
        setAxis(ay_, c.axes[VAL_LEFT_YAXIS].manual ? c.axes[VAL_LEFT_YAXIS] : AxisRange{true, 0.0, 1.0, {}, -1}, 0.0, 1.0, yTitle_);
    else
        setAxis(ay_, c.axes[VAL_LEFT_YAXIS], ymin, ymax, yTitle_);

    // Cursors as vertical lines over the whole height.
    cursors_.resize(c.cursors.size());
    for (std::size_t i = 0; i < c.cursors.size(); ++i) {
        GraphSeries &s = cursors_[i];
        const double x = c.cursors[i].x;
        s.points.resize(2);
        s.points[0] = QPointF(x, ay_.min_);
        s.points[1] = QPointF(x, ay_.max_);
        QPen pen(RgbColor(CURSOR_COLORS[std::min<std::size_t>(i, 2)]));
        pen.setWidthF(i == 0 ? 2.0 : 1.5);
        restyled |= SetStyle(s, false, pen, QBrush());
    }

    // A repaint only where the picture changes: the same pixels in the same
    // look (values that moved less than a quarter pixel) ask for none, and new
    // lines on the same axes repaint the plot area only.
    const bool relayout = layoutDirty_;
    if (relayout)
        layoutPlot();
    std::swap(pixels_, shown_);
    mapSeries();
    if (relayout || backgroundDirty_)
        update();
    else if (restyled || pixels_ != shown_)
        update(plot_.toAlignedRect().adjusted(-3, -3, 3, 3));
}

// The large readout of the measurement value.
#include "ui/bigreadout.h"

#include "link/flags.h"
#include "link/health.h"
#include "link/records.h"
#include "link/session.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/binding.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QLabel>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {

QLabel *Part(QWidget *parent, const char *name, Qt::Alignment align)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(align);
    l->setContentsMargins(0, 0, 0, 0);
    l->setIndent(0);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QString Number(double v, int precision) { return QString::number(v, 'f', std::clamp(precision, 0, 6)); }

// The pixel size of `f`'s family whose line height is at least `height`.
int PixelSizeForHeight(QFont f, int height)
{
    f.setPixelSize(100);
    const double perPixel = QFontMetricsF(f).height() / 100.0;
    int px = std::max(1, static_cast<int>(std::floor(height / perPixel)));
    for (;;) {
        f.setPixelSize(px);
        if (QFontMetrics(f).height() >= height)
            return px;
        ++px;
    }
}

} // namespace

BigReadout::BigReadout(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MAIN_BIGREADOUT"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    value_ = Part(this, "MAIN_BIGREADOUT_VALUE", Qt::AlignRight | Qt::AlignVCenter);
    unit_ = Part(this, "MAIN_BIGREADOUT_UNIT", Qt::AlignLeft | Qt::AlignTop);
    limits_ = Part(this, "MAIN_BIGREADOUT_LIMITS", Qt::AlignHCenter | Qt::AlignVCenter);
    stats_ = Part(this, "MAIN_BIGREADOUT_STATS", Qt::AlignHCenter | Qt::AlignVCenter);
    // Drawn on the base colour: text in the text colour.
    for (QLabel *l : {value_, unit_, limits_, stats_})
        l->setForegroundRole(QPalette::Text);
    value_->setText(QStringLiteral("0"));
    unit_->setText(QStringLiteral("px"));
}

QString BigReadout::widestValue() const
{
    // Digits are equally wide in the window's fonts: the widest value the
    // sensor's line can give keeps the figures in place while they change.
    QString w(wholeDigits_, QLatin1Char('0'));
    if (millimetres_ && precision_ > 0)
        w += QLatin1Char('.') + QString(precision_, QLatin1Char('0'));
    return w;
}

void BigReadout::refresh()
{
    const bool mm = GetCtrlValInt(PANEL_MAIN, MAIN_BINSWmillimeter) != 0;
    const Control &shown = CtrlRef(PANEL_MAIN, mm ? MAIN_MVAL_MM : MAIN_PIXVAL);
    const int precision = mm ? std::clamp(shown.precision, 0, 6) : 0;
    const double widest = mm ? std::ceil(Session().records.MAXRANGE_MM) : static_cast<double>(Session().records.hwinfo.PIXELS);
    const int digits = std::clamp(static_cast<int>(QString::number(std::max(widest, 1.0), 'f', 0).size()), 1, 6);
    if (mm != millimetres_ || precision != precision_ || digits != wholeDigits_) {
        millimetres_ = mm;
        precision_ = precision;
        wholeDigits_ = digits;
        arrangedFor_ = -1;
    }
    const QString unit = mm ? QStringLiteral("mm") : QStringLiteral("px");
    // A dimmed value display holds no value (nothing in the beam): a dash, no figure and no unit.
    value_->setText(shown.dimmed ? QStringLiteral("\u2014") : Number(shown.num, precision));
    unit_->setText(shown.dimmed ? QString() : unit);
    value_->setToolTip(shown.dimmed ? QStringLiteral("no value: the sensor found no edge to measure") : QString());

    // The tolerance test's colour, as on the value displays; before the first
    // reading the displays are black and so is the readout. A value from a
    // sensor that no longer answers, or over a closed link, is not the present
    // one: it turns grey, whatever its test said, as the displays do.
    QPalette pal = palette();
    const QColor colour = stale_                          ? StaleColour(this)
                          : shown.textColor == VAL_BLACK ? QApplication::palette(this).color(QPalette::Text)
                                                         : StoreColor(shown.textColor);
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    if (value_->palette().color(value_->foregroundRole()) != colour) {
        value_->setPalette(pal);
        unit_->setPalette(pal);
    }

    QString limits;
    const QChar minus(0x2212);
    if (mm) {
        const Control &s = CtrlRef(PANEL_PARA1, PARA1_TEACH_MM);
        const Control &up = CtrlRef(PANEL_MAIN, MAIN_TOL_UP_MM);
        const Control &lo = CtrlRef(PANEL_MAIN, MAIN_TOL_LO_MM);
        limits = QStringLiteral("Set-point %1 mm    Tolerance +%2 / %3%4 mm")
                     .arg(Number(s.num, std::max(precision, 1)), Number(up.num, up.precision), minus,
                          Number(lo.num, lo.precision));
    } else {
        // The set-point and band of the tolerance test that coloured the value.
        int tu = 0, tl = 0;
        ToleranceBand(tu, tl);
        limits = QStringLiteral("Set-point %1 px    Tolerance +%2 / %3%4 px")
                     .arg(MeasuringSetPoint())
                     .arg(tu)
                     .arg(minus)
                     .arg(tl);
    }
    limits_->setText(limits);

    const Control &mean = CtrlRef(PANEL_MAIN, MAIN_STAT_MEAN);
    const Control &sdev = CtrlRef(PANEL_MAIN, MAIN_STAT_SDEV);
    QString stats = QStringLiteral("Mean %1 %2    Std. dev. %3 %2    Count %4")
                        .arg(Number(mean.num, mean.precision), unit, Number(sdev.num, sdev.precision))
                        .arg(static_cast<qlonglong>(std::llround(CtrlRef(PANEL_MAIN, MAIN_STAT_COUNT).num)));
    // Riding through failed cycles: how many the run has had.
    if (Session().loopFlags.keep_going > 0 || Session().linkState.health.failedCycles > 0)
        stats += QStringLiteral("    Failed cycles %1").arg(Session().linkState.health.failedCycles);
    stats_->setText(stats);
    // A small line that has outgrown the width (a count with more digits) takes a smaller font.
    for (const QLabel *l : {limits_, stats_})
        if (l->fontMetrics().horizontalAdvance(l->text()) > width())
            arrangedFor_ = -1;
    arrange();
}

void BigReadout::setStale(bool stale)
{
    if (stale_ == stale)
        return;
    stale_ = stale;
    if (isVisible())
        refresh();
}

void BigReadout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangedFor_ = -1;
    arrange();
}

void BigReadout::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void BigReadout::arrange()
{
    const int windowHeight = window()->height();
    if (arrangedFor_ == windowHeight && arrangedWidth_ == width())
        return;
    arrangedFor_ = windowHeight;
    arrangedWidth_ = width();

    const int w = width();
    const int h = height();
    // The small lines: larger with the readout, as wide as the widget allows
    // (with room for a few more digits), never below the window's own font.
    QFont small = QApplication::font(this);
    const int basePx = QFontInfo(small).pixelSize();
    int smallPx = std::max(basePx, h / 18);
    small.setPixelSize(smallPx);
    const QString slack = QStringLiteral("000");
    const int widestSmall = std::max(QFontMetrics(small).horizontalAdvance(limits_->text() + slack),
                                     QFontMetrics(small).horizontalAdvance(stats_->text() + slack));
    if (widestSmall > w * 96 / 100)
        smallPx = std::max(basePx, smallPx * (w * 96 / 100) / std::max(1, widestSmall));
    small.setPixelSize(smallPx);
    const int smallLine = QFontMetrics(small).height();

    // The value takes what the two small lines leave, as wide as the widget
    // allows, but its line is never lower than a quarter of the window.
    QFont big = font();
    big.setBold(true);
    int px = PixelSizeForHeight(big, std::max(1, (h - 3 * smallLine) * 3 / 4));
    const auto pairWidth = [&](int size) {
        QFont v = big, u = big;
        v.setPixelSize(size);
        u.setPixelSize(std::max(1, size * 3 / 10));
        u.setBold(false);
        return QFontMetrics(v).horizontalAdvance(widestValue()) + size / 8 +
               QFontMetrics(u).horizontalAdvance(QStringLiteral("mm"));
    };
    const int room = w * 94 / 100;
    if (pairWidth(px) > room)
        px = std::max(1, px * room / pairWidth(px));
    px = std::max(px, PixelSizeForHeight(big, (windowHeight + 3) / 4));

    big.setPixelSize(px);
    QFont unitFont = big;
    unitFont.setBold(false);
    unitFont.setPixelSize(std::max(1, px * 3 / 10));
    value_->setFont(big);
    unit_->setFont(unitFont);
    limits_->setFont(small);
    stats_->setFont(small);

    const QFontMetrics fv(big), fu(unitFont);
    const int lineHeight = fv.height();
    const int valueWidth = fv.horizontalAdvance(widestValue());
    const int gap = px / 8;
    const int pair = valueWidth + gap + fu.horizontalAdvance(QStringLiteral("mm"));
    const int blockHeight = lineHeight + smallLine / 2 + 2 * smallLine;
    const int top = std::max(0, (h - blockHeight) / 2);
    const int left = (w - pair) / 2;
    // Right-aligned up to the figures' fixed right end: a longer value grows to the left.
    value_->setGeometry(0, top, left + valueWidth, lineHeight);
    const int baseline = top + fv.ascent();
    unit_->setGeometry(left + valueWidth + gap, baseline - fu.ascent(), w, fu.height());
    const int below = top + lineHeight + smallLine / 2;
    limits_->setGeometry(0, below, w, smallLine);
    stats_->setGeometry(0, below + smallLine, w, smallLine);
}

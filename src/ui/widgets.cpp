// Small widgets of the main window.
#include "ui/widgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>

Lamp::Lamp(const QColor &onColor, QWidget *parent) : QWidget(parent), onColor_(onColor)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Lamp::setOn(bool on)
{
    // An unchanged state returns before update(), so setting the same state on each reading
    // schedules no repaint.
    if (on_ == on)
        return;
    on_ = on;
    update();
}

QSize Lamp::sizeHint() const
{
    // The side is the font's line height, so the lamp scales with the font, and the Fixed policy
    // holds it at that size.
    const int d = fontMetrics().height();
    return {d, d};
}

void Lamp::setStale(bool stale)
{
    if (stale_ == stale)
        return;
    stale_ = stale;
    update();
}

QColor Lamp::fillColour() const
{
    // Stale: a lamp that was on keeps a lighter grey than one that was off, so
    // that the last state still shows, but no output colour.
    QColor fill = stale_ ? (on_ ? StaleColour(this) : palette().color(QPalette::Button).darker(115))
                         : on_ ? onColor_ : palette().color(QPalette::Button).darker(115);
    // A disabled lamp lightens whichever colour was chosen, stale or live.
    if (!isEnabled())
        fill = fill.lighter(130);
    return fill;
}

void Lamp::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The diameter is two pixels less than the shorter side, leaving room for the outline, and the
    // circle is centred: a 20 by 16 lamp draws a 14 pixel circle at x 3, y 1.
    const int d = qMin(width(), height()) - 2;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    p.setPen(QPen(palette().color(QPalette::Mid), 1.0));
    p.setBrush(fillColour());
    p.drawEllipse(r);
}

// This is the application palette's disabled text colour for the widget's class, not the widget's
// own palette, so colours the logic set on a widget do not change the grey.
QColor StaleColour(const QWidget *w) { return QApplication::palette(w).color(QPalette::Disabled, QPalette::Text); }

BinarySwitch::BinarySwitch(const QString &offText, const QString &onText, int offValue, int onValue, QWidget *parent)
    : QWidget(parent), offValue_(offValue), onValue_(onValue)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    offButton_ = new QToolButton(this);
    onButton_ = new QToolButton(this);
    // Index 0 is the off button and 1 the on button; these group ids are what idClicked maps back
    // to offValue and onValue.
    int i = 0;
    for (QToolButton *b : {offButton_, onButton_}) {
        b->setText(i == 0 ? offText : onText);
        b->setCheckable(true);
        b->setAutoRaise(false);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        group->addButton(b, i++);
        lay->addWidget(b);
        connect(b, &QToolButton::pressed, this, &BinarySwitch::pressed);
    }
    // The off position is checked at the start, so value() gives offValue until setValue or a
    // click.
    offButton_->setChecked(true);
    // No focus proxy: a container with one is a stop of its own in the focus
    // chain, where it was made, and Tab would jump there from the commands
    // that precede its buttons. Not a Tab stop itself either; a focus given to
    // the switch (its caption's Alt letter) goes on to the position that is on.
    setFocusPolicy(Qt::ClickFocus);
    // idClicked follows a click, and setValue checks a button without one, so userChanged reports
    // the operator's changes.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { emit userChanged(id == 1 ? onValue_ : offValue_); });
}

// The focus passes on, with the same reason, to whichever position is checked.
void BinarySwitch::focusInEvent(QFocusEvent *event)
{
    (onButton_->isChecked() ? onButton_ : offButton_)->setFocus(event->reason());
}

int BinarySwitch::value() const { return onButton_->isChecked() ? onValue_ : offValue_; }

void BinarySwitch::setValue(int value)
{
    // Blocking both buttons keeps their toggled and pressed signals quiet; a value that is neither
    // offValue nor onValue checks the off button.
    const QSignalBlocker b1(offButton_), b2(onButton_);
    (value == onValue_ ? onButton_ : offButton_)->setChecked(true);
}

ValueDisplay::ValueDisplay(const QString &unit, int minChars, QWidget *parent)
    : QLabel(parent), unit_(unit), minChars_(minChars)
{
    // The base background and sunken frame look like an input, while NoTextInteraction keeps the
    // text unselectable; the Fixed vertical policy holds it at one line.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ValueDisplay::setValueText(const QString &value)
{
    // There is no early return here, unlike setUnit; compose() skips setText when the text comes
    // out the same.
    value_ = value;
    compose();
}

void ValueDisplay::setUnit(const QString &unit)
{
    if (unit_ == unit)
        return;
    unit_ = unit;
    compose();
}

void ValueDisplay::setStale(bool stale)
{
    if (stale_ == stale)
        return;
    stale_ = stale;
    // The text is drawn in the placeholder role, which the logic's colours
    // (text and window text) leave alone; fresh, in the display's own role again.
    if (stale) {
        QPalette pal = palette();
        pal.setColor(QPalette::PlaceholderText, StaleColour(this));
        setPalette(pal);
        setForegroundRole(QPalette::PlaceholderText);
    } else {
        // NoRole gives the label its default foreground role again; the grey set in
        // PlaceholderText stays in the palette but is no longer drawn.
        setForegroundRole(QPalette::NoRole);
    }
}

void ValueDisplay::compose()
{
    // With no unit, or an empty value, only the value shows, so a cleared display is blank rather
    // than a lone unit: "12.5" with "mm" shows "12.5 mm".
    const QString t = unit_.isEmpty() || value_.isEmpty() ? value_ : value_ + QLatin1Char(' ') + unit_;
    if (text() != t)
        setText(t);
}

QSize ValueDisplay::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // The width fits minChars zeros and the unit, or the present text if wider, plus frames,
    // margins and one blank: minChars 6 with "mm" measures "000000 mm".
    QString sample(minChars_, QLatin1Char('0'));
    if (!unit_.isEmpty())
        sample += QLatin1Char(' ') + unit_;
    int w = fm.horizontalAdvance(sample);
    w = qMax(w, fm.horizontalAdvance(text()));
    const int m = 2 * (frameWidth() + margin()) + fm.horizontalAdvance(QLatin1Char(' '));
    // The height is one font line, both frames and 4 pixels, whatever the text.
    return {w + m, fm.height() + 2 * frameWidth() + 4};
}

StatusLine::StatusLine(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The Ignored horizontal policy lets the row give the line any width; painting wraps or cuts
    // the text to the width it gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

namespace {
// The text of a status line wrapped at its blanks into at most `maxLines`
// lines of `width`; the last line takes the rest, cut with "…" when it does
// not fit (`cut` tells).
QStringList WrapLines(QString text, const QFont &font, int width, int maxLines, bool &cut)
{
    cut = false;
    QStringList lines;
    // A zero or negative width gives no lines, so nothing is drawn and cut stays false.
    if (width <= 0)
        return lines;
    // Newlines become Unicode line separators, which QTextLayout breaks at; they are removed from
    // the lines afterwards.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetrics fm(font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // At the last allowed line, all the rest of the text, its breaks turned to blanks, is
        // elided into that one line instead of being laid out further; with maxLines 1 the first
        // line takes the whole text.
        if (lines.size() == maxLines - 1) {
            QString rest = text.mid(line.textStart()).trimmed();
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            const QString shown = fm.elidedText(rest, Qt::ElideRight, width);
            cut = shown != rest;
            lines << shown;
            break;
        }
        // Earlier lines are cut from the text as laid out, with line separators removed and blanks
        // trimmed.
        lines << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
    }
    layout.endLayout();
    // Trailing empty lines, such as one from a text ending in a line break, are dropped, so the
    // text that remains is centred.
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

QStringList StatusLine::shownLines() const
{
    bool cut = false;
    // This uses the same inset as paintEvent, margin plus 2 pixels on each side, so the lines
    // measured here are the lines drawn.
    return WrapLines(text(), font(), contentsRect().adjusted(margin() + 2, 0, -margin() - 2, 0).width(), LINES, cut);
}

bool StatusLine::isCut() const
{
    bool cut = false;
    // The text is laid out again only to learn whether it was cut; the lines are discarded.
    WrapLines(text(), font(), contentsRect().adjusted(margin() + 2, 0, -margin() - 2, 0).width(), LINES, cut);
    return cut;
}

QString StatusLine::shownToolTip() const
{
    if (!isCut())
        return toolTip();
    // When cut, the tip is the whole text first, then a blank line and the control's own tool tip,
    // if it has one.
    return toolTip().isEmpty() ? text() : text() + QStringLiteral("\n\n") + toolTip();
}

QSize StatusLine::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    // The height always fits LINES line spacings plus frames, whatever the text, so the row does
    // not change height between messages; the width is QLabel's.
    return {hint.width(), LINES * fontMetrics().lineSpacing() + 2 * frameWidth() + 2};
}

QSize StatusLine::minimumSizeHint() const
{
    // The minimum width fits "Transmission…" plus frames; the height is the same fixed height.
    return {fontMetrics().horizontalAdvance(QStringLiteral("Transmission\u2026")) + 2 * frameWidth(), sizeHint().height()};
}

bool StatusLine::event(QEvent *event)
{
    // Tool tip events are handled here, so that the tip is shownToolTip(), any tip is hidden when
    // it is empty, and the event is consumed.
    if (event->type() == QEvent::ToolTip) {
        const QString tip = shownToolTip();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, this);
        return true;
    }
    return QLabel::event(event);
}

void StatusLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
    const QRect r = contentsRect().adjusted(margin() + 2, 0, -margin() - 2, 0);
    // The pen takes the foreground role's colour from the active or disabled group, so a disabled
    // line draws in disabled colours and a stale one in its placeholder grey.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QStringList lines = shownLines();
    const int spacing = fontMetrics().lineSpacing();
    // One line in the middle of the row, two filling it.
    int y = r.top() + (r.height() - static_cast<int>(lines.size()) * spacing) / 2;
    // With a height of 36 and a spacing of 15, one line starts at top plus 10, two lines at top
    // plus 3.
    for (const QString &line : lines) {
        p.drawText(QRect(r.left(), y, r.width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
}

SliderBox::SliderBox(int min, int max, const QString &unit, QWidget *parent) : QWidget(parent), unit_(unit)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(min, max);
    // The page step is a twentieth of the range, at least 1: 0 to 1000 gives 50, and 0 to 10 gives
    // 1.
    slider_->setPageStep(qMax(1, (max - min) / 20));
    value_ = new QLabel(this);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label keeps room for the maximum with its unit and a trailing blank, so the slider does
    // not shift as the number grows.
    value_->setMinimumWidth(value_->fontMetrics().horizontalAdvance(QString::number(max) + QLatin1Char(' ') + unit + QLatin1Char(' ')));
    lay->addWidget(slider_, 1);
    lay->addWidget(value_);
    // A focus given to the box, as from Tab or a caption's letter, goes to the slider.
    setFocusProxy(slider_);
    connect(slider_, &QSlider::valueChanged, this, &SliderBox::showValue);
    showValue(slider_->value());
}

void SliderBox::setValueSilently(int v)
{
    // Blocking the slider keeps valueChanged from its listeners, so the label is set by hand
    // instead, from the slider's value after it was clamped to the range.
    const QSignalBlocker b(slider_);
    slider_->setValue(v);
    showValue(slider_->value());
}

void SliderBox::showValue(int v) { value_->setText(QString::number(v) + QLatin1Char(' ') + unit_); }

Banner::Banner(QWidget *parent) : QFrame(parent)
{
    setAutoFillBackground(true);
    row_ = new QHBoxLayout(this);
    // Margins and spacing scale with the font at a third of the line height: a height of 15 gives
    // 10 left and right, 5 above and below, and 15 between items.
    const int m = fontMetrics().height() / 3;
    row_->setContentsMargins(2 * m, m, 2 * m, m);
    row_->setSpacing(3 * m);
}

// The status row's link indicator.
#include "ui/linkindicator.h"

#include "link/exchange.h"
#include "link/flags.h"
#include "link/health.h"
#include "link/session.h"
#include "link/transport.h"
#include "measure/measure.h"
#include "rt/rt.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int REFRESH_MS = 250;

// A one-line label that gives up width when the row is short, eliding its end
// (the tool tip has it all), so that the window's smallest size stays as it was.
class ElidedLabel : public QLabel {
public:
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("TCP\u2026")), QLabel::minimumSizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = contentsRect();
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};
constexpr int LAMP_SIZE = 12;

QString Text(const std::string &s) { return QString::fromStdString(s); }

QString SensorText()
{
    LinkState &linkState = Session().linkState;
    if (!linkState.health.identified)
        return {};
    const QString model = linkState.health.model.empty() ? QStringLiteral("MODEL-CODE %1").arg(linkState.health.modelCode)
                                                   : Text(linkState.health.model);
    return model + QStringLiteral(" S/N %1").arg(linkState.health.serialNo);
}
} // namespace

QColor LinkIndicator::colourConnected() { return QColor(0x2e, 0x7d, 0x32); }
QColor LinkIndicator::colourUnidentified() { return QColor(0xe0, 0x9b, 0x00); }
QColor LinkIndicator::colourNotAnswering() { return QColor(0xff, 0x00, 0x00); }
QColor LinkIndicator::colourDisconnected() { return QColor(0x9e, 0x9e, 0x9e); }

LinkIndicator::LinkIndicator(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("LINK_INDICATOR"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Two lines, as the status line beside it: the lamp, the state and the
    // sensor first, the link below.
    auto *g = new QGridLayout(this);
    g->setContentsMargins(4, 1, 4, 1);
    g->setHorizontalSpacing(4);
    g->setVerticalSpacing(0);
    lamp_ = new QLabel;
    lamp_->setFixedSize(LAMP_SIZE, LAMP_SIZE);
    wordLabel_ = new QLabel;
    wordLabel_->setTextFormat(Qt::PlainText);
    text_ = new ElidedLabel;
    text_->setTextFormat(Qt::PlainText);
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    g->addWidget(lamp_, 0, 0);
    g->addWidget(wordLabel_, 0, 1);
    g->addWidget(text_, 1, 1);
    g->setColumnStretch(1, 1);
    timer_ = new QTimer(this);
    timer_->setInterval(REFRESH_MS);
    connect(timer_, &QTimer::timeout, this, &LinkIndicator::refresh);
    timer_->start();
    refresh();
}

void LinkIndicator::refresh()
{
    LinkState &linkState = Session().linkState;
    const LinkCondition state = CurrentLinkState();
    QColor colour;
    switch (state) {
    case LinkCondition::Connected:
        colour = linkState.health.identified ? colourConnected() : colourUnidentified();
        break;
    case LinkCondition::NotAnswering: colour = colourNotAnswering(); break;
    case LinkCondition::Disconnected: colour = colourDisconnected(); break;
    }
    // The readings a second of the loop that runs, measured afresh at its start.
    const double now = Timer();
    const bool loopRuns = LoopsRunning() > 0;
    if (loopRuns && !loopWasRunning_)
        meter_.Restart(now);
    loopWasRunning_ = loopRuns;
    // Nothing measured while no loop runs: "–" beside Rate, not a rate of 0.
    rate_ = loopRuns ? meter_.Sample(now) : ReadingRateMeter::Rate{0.0, false};
    const bool slow = state == LinkCondition::Connected && loopRuns && rate_.known && ReadingsSlow(rate_.perSecond);
    const QString word = slow ? QStringLiteral("slow") : QString::fromLatin1(LinkStateWord(state));
    const QString link = Text(LinkDescription());
    const QString sensor = SensorText();

    // The state and which sensor this is on the first line, whole; the link on
    // the second, cut only in a very short row (the Host display shows it too).
    const QString first = sensor.isEmpty() ? word : word + QStringLiteral(" \u00b7 ") + sensor;
    const QString summary = first + QStringLiteral(" \u00b7 ") + link;

    QStringList tip;
    tip << QStringLiteral("Link: ") + link;
    tip << QStringLiteral("Sensor: ") + (sensor.isEmpty() ? QStringLiteral("not identified") : sensor);
    const std::string cause = LinkFailureText();
    tip << QStringLiteral("State: ") + word + (cause.empty() ? QString() : QStringLiteral(" \u2014 ") + Text(cause));
    if (linkState.health.lastGoodReply >= 0.0) {
        const double ago = now - linkState.health.lastGoodReply;
        tip << QStringLiteral("Last good reply: %1 s ago").arg(QLocale::c().toString(ago, 'f', 1));
    }
    if (loopRuns && rate_.known) {
        QString readings = QStringLiteral("Readings: %1 a second").arg(QLocale::c().toString(rate_.perSecond, 'f', rate_.perSecond < 10.0 ? 1 : 0));
        const double possible = PossibleReadingRate();
        if (possible > 0.0)
            readings += QStringLiteral(" (the sensor and the line could give %1)").arg(QLocale::c().toString(possible, 'f', 0));
        tip << readings;
    }
    if (Session().loopFlags.keep_going > 0 || linkState.health.failedCycles > 0)
        tip << QStringLiteral("Failed cycles ridden through: %1 (%2 in a row, up to %3)")
                   .arg(linkState.health.failedCycles)
                   .arg(linkState.health.failedInRow)
                   .arg(Session().loopFlags.keep_going);
    const QString tipText = tip.join(QLatin1Char('\n'));

    if (summary != summary_) {
        summary_ = summary;
        text_->setText(link);
        wordLabel_->setText(first);
        // As wide as the longest state word before this sensor's name, so that
        // a change of state neither cuts the name nor moves the status text.
        const QString widest = QStringLiteral("closed by the sensor") + (sensor.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + sensor);
        wordLabel_->setMinimumWidth(std::max(wordLabel_->minimumWidth(), wordLabel_->fontMetrics().horizontalAdvance(widest)));
    }
    if (word != word_ || colour != colour_) {
        word_ = word;
        colour_ = colour;
        lamp_->setStyleSheet(QStringLiteral("background-color: %1; border-radius: %2px; border: 1px solid #555;")
                                 .arg(colour.name())
                                 .arg(LAMP_SIZE / 2));
    }
    if (tipText != tip_) {
        tip_ = tipText;
        setToolTip(tipText);
    }
    emit refreshed();
}

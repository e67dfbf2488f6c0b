// The link indicator in the status row, against the simulator through the real
// window: the link and the identified sensor after the start, and the state and
// its real cause when the sensor stops answering during Run.
#include "realpanel.h"

#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/linkindicator.h"
#include "ui/mainwindow.h"

#include <QTest>
#include <QTimer>

namespace {
LinkIndicator *Indicator(RealPanel &panel)
{
    auto *w = panel.window()->findChild<LinkIndicator *>(QStringLiteral("LINK_INDICATOR"));
    if (w)
        w->refresh();
    return w;
}
} // namespace

class LinkIndicatorTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheLinkAndTheIdentifiedSensor()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        LinkIndicator *ind = Indicator(panel);
        QVERIFY(ind);
        QVERIFY(ind->isVisible());
        const QString link = QStringLiteral("TCP 127.0.0.1:%1").arg(panel.sim().port());
        QCOMPARE(ind->summary(), QStringLiteral("connected \u00b7 K-ORB-MX-50 S/N 4711 \u00b7 ") + link);
        QCOMPARE(ind->lampColour(), LinkIndicator::colourConnected());
        QVERIFY2(ind->toolTip().contains(QStringLiteral("Link: ") + link), qPrintable(ind->toolTip()));

        // Another sensor on the next start: its own model and serial number.
        panel.close();
        RealPanel other;
        QVERIFY2(other.start({"--model", "K-ORB-MX-75", "--serial-no", "321"}), other.error().c_str());
        QVERIFY(Indicator(other)->summary().contains(QStringLiteral(" \u00b7 K-ORB-MX-75 S/N 321 \u00b7 ")));
        QCOMPARE(Indicator(other)->stateWord(), QStringLiteral("connected"));
    }

    // The sensor answers Run's fifth request with an error reply: the status
    // line says "Timeout..." as always, the indicator says what happened.
    void anErrorReplyDuringRunIsNamedInTheToolTip()
    {
        RealPanel panel;
        QVERIFY2(panel.start({"--fault", "order 8 nth 5 error 1"}), panel.error().c_str());
        panel.click("MAIN_BTNRun");   // returns when the loop has ended
        RealPanel::pump(50);
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_RED));
        LinkIndicator *ind = Indicator(panel);
        QCOMPARE(ind->stateWord(), QStringLiteral("not answering"));
        QCOMPARE(ind->lampColour(), LinkIndicator::colourNotAnswering());
        QVERIFY2(ind->toolTip().contains(
                     QStringLiteral("State: not answering \u2014 error reply 1 from the sensor (invalid order code)")),
                 qPrintable(ind->toolTip()));
        // The next good reply makes it connected again.
        QTimer::singleShot(300, [&panel] { panel.click("MAIN_BTNStop"); });
        panel.click("MAIN_BTNRun");
        QCOMPARE(Indicator(panel)->stateWord(), QStringLiteral("connected"));
        QVERIFY(!Indicator(panel)->toolTip().contains(QStringLiteral("error reply")));
    }

    // The simulator ends while Run measures: the indicator no longer shows a
    // working link, and its tool tip says the sensor closed the connection.
    void theSensorGoneDuringRunShowsDisconnected()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        QString wordWhileRunning;
        QTimer::singleShot(300, [&] {
            wordWhileRunning = Indicator(panel)->stateWord();
            panel.sim().stop();
        });
        panel.click("MAIN_BTNRun");
        RealPanel::pump(50);
        QCOMPARE(wordWhileRunning, QStringLiteral("connected"));
        LinkIndicator *ind = Indicator(panel);
        QCOMPARE(ind->stateWord(), QStringLiteral("disconnected"));
        QCOMPARE(ind->lampColour(), LinkIndicator::colourDisconnected());
        QVERIFY2(ind->toolTip().contains(QStringLiteral("the sensor closed the connection")), qPrintable(ind->toolTip()));
        // The sensor it last identified stays named.
        QVERIFY(ind->summary().contains(QStringLiteral("K-ORB-MX-50 S/N 4711")));
    }
};

QTEST_MAIN(LinkIndicatorTest)
#include "linkindicator_test.moc"

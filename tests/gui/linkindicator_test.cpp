// The link indicator in the status row, against the simulator through the real
// window: the link and the identified sensor after the start, and the state and
// its real cause when the sensor stops answering during Run.
#include "link/session.h"
#include "realpanel.h"

#include "link/flags.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/linkindicator.h"
#include "ui/mainwindow.h"

#include <QLabel>
#include <QTabWidget>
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
    // The store outlives one panel: a Disconnect would leave Stop dimmed for the next.
    void init() { ResetControlStore(); }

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
        QCOMPARE(ind->stateWord(), QStringLiteral("error reply"));
        QCOMPARE(ind->lampColour(), LinkIndicator::colourNotAnswering());
        QVERIFY2(ind->toolTip().contains(
                     QStringLiteral("State: error reply \u2014 error reply 1 from the sensor (invalid order code)")),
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
        QCOMPARE(ind->stateWord(), QStringLiteral("closed by the sensor"));
        QCOMPARE(ind->lampColour(), LinkIndicator::colourDisconnected());
        QVERIFY2(ind->toolTip().contains(QStringLiteral("the sensor closed the connection")), qPrintable(ind->toolTip()));
        // The sensor it last identified stays named.
        QVERIFY(ind->summary().contains(QStringLiteral("K-ORB-MX-50 S/N 4711")));
    }

    // The visible word names the kind of failure the simulator's fault makes
    // on Run's third request; the tool tip keeps the cause in full.
    void theWordNamesTheKindOfFailure_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("linkOpen");
        QTest::newRow("no reply") << "order 8 nth 3 timeout" << "no reply" << "no reply within 2.0 s" << true;
        QTest::newRow("bytes that are no frame") << "order 8 nth 3 garbage 16" << "bad replies" << "not a frame" << true;
        QTest::newRow("bad header CRC") << "order 8 nth 3 bad-header-crc" << "bad replies" << "bad check byte" << true;
        QTest::newRow("bad payload CRC") << "order 8 nth 3 bad-payload-crc" << "bad replies" << "failed its check" << true;
        QTest::newRow("over-long reply") << "order 8 nth 3 huge-length" << "bad replies" << "announcing 65535 bytes" << true;
        QTest::newRow("reply cut short") << "order 8 nth 3 header-only" << "bad replies" << "the reply stopped after 8 of 44" << true;
        QTest::newRow("short record") << "order 8 nth 3 truncate 20" << "bad replies" << "too short for the 36-byte record" << true;
        QTest::newRow("error reply") << "order 8 nth 3 error 3" << "error reply" << "error reply 3 from the sensor" << true;
        QTest::newRow("closed by the sensor") << "order 8 nth 3 close" << "closed by the sensor" << "the sensor closed the connection" << false;
        QTest::newRow("no link") << "" << "no link" << "" << false;
    }
    void theWordNamesTheKindOfFailure()
    {
        QFETCH(QString, fault);
        QFETCH(QString, word);
        QFETCH(QString, cause);
        QFETCH(bool, linkOpen);
        RealPanel panel;
        std::vector<std::string> options;
        if (!fault.isEmpty())
            options = {"--fault", fault.toStdString()};
        QVERIFY2(panel.start(options), panel.error().c_str());
        if (fault.isEmpty()) {
            qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
            RealPanel::pump(50);
            panel.click("CONN_CBTNDisconnect");
        } else {
            panel.click("MAIN_BTNRun");   // returns when the fault has ended the loop
            QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Failed);
        }
        RealPanel::pump(100);
        LinkIndicator *ind = Indicator(panel);
        QCOMPARE(ind->stateWord(), word);
        QCOMPARE(ind->lampColour(), linkOpen ? LinkIndicator::colourNotAnswering() : LinkIndicator::colourDisconnected());
        QVERIFY2(ind->toolTip().contains(QStringLiteral("State: ") + word), qPrintable(ind->toolTip()));
        QVERIFY2(ind->toolTip().contains(cause), qPrintable(ind->toolTip()));
    }

    // Replies that come late: the link works (green), but the word says
    // "slow", and the readings a second beside the scan rate show why. A sound
    // link measures far faster and stays "connected".
    void aLateSensorIsSlow_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("runMs");
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        QTest::newRow("300 ms") << "order 8 always delay 300" << 2000 << 2.0 << 4.0;
        QTest::newRow("1500 ms") << "order 8 always delay 1500" << 3500 << 0.4 << 1.0;
        QTest::newRow("at once") << "" << 1500 << 200.0 << 1e9;
    }
    void aLateSensorIsSlow()
    {
        QFETCH(QString, fault);
        QFETCH(int, runMs);
        QFETCH(double, lowest);
        QFETCH(double, highest);
        RealPanel panel;
        std::vector<std::string> options;
        if (!fault.isEmpty())
            options = {"--fault", fault.toStdString()};
        QVERIFY2(panel.start(options), panel.error().c_str());
        QString word, tip, readings;
        QColor colour;
        QTimer::singleShot(runMs, [&] {
            LinkIndicator *ind = Indicator(panel);
            word = ind->stateWord();
            colour = ind->lampColour();
            tip = ind->toolTip();
            readings = panel.window()->findChild<QLabel *>(QStringLiteral("MAIN_READINGRATE"))->text();
            panel.click("MAIN_BTNStop");
        });
        panel.click("MAIN_BTNRun");
        QCOMPARE(word, fault.isEmpty() ? QStringLiteral("connected") : QStringLiteral("slow"));
        QCOMPARE(colour, LinkIndicator::colourConnected());
        QVERIFY2(readings.endsWith(QStringLiteral(" 1/s")), qPrintable(readings));
        const double perSecond = readings.section(QLatin1Char(' '), 0, 0).toDouble();
        QVERIFY2(perSecond >= lowest && perSecond <= highest, qPrintable(readings));
        QVERIFY2(tip.contains(QStringLiteral("Readings: ")), qPrintable(tip));
        // The sensor's own scan rate stays what it is.
        QCOMPARE(GetCtrlValInt(PANEL_MAIN, MAIN_SCANRATE), 1152);
    }
};

QTEST_MAIN(LinkIndicatorTest)
#include "linkindicator_test.moc"

// Riding through failed cycles, set on the Link page of the real window: Run
// measures on through single bad replies, counting them in the link
// indicator's tool tip and the large readout; it still ends on a closed link
// and on one failure more in a row than the setting allows. The setting is
// kept in the settings file.
#include "link/session.h"
#include "realpanel.h"

#include "link/flags.h"
#include "link/health.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/bigreadout.h"
#include "ui/linkindicator.h"
#include "ui/mainwindow.h"

#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <string>

namespace {

// Types the setting into the Link page's input, as the operator does.
void SetRideThrough(RealPanel &panel, int cycles)
{
    qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
    RealPanel::pump(50);
    auto *input = qobject_cast<QSpinBox *>(panel.widget("CONN_NUMkeepgoing"));
    QVERIFY(input);
    QVERIFY(input->isVisible());
    input->setFocus();
    input->selectAll();
    QTest::keyClicks(input, QString::number(cycles));
    QTest::keyClick(input, Qt::Key_Tab);
    RealPanel::pump(50);
    QCOMPARE(Session().loopFlags.keep_going, cycles);
    qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(0);
}

bool Measuring(const std::string &status) { return status == LOOP_OK_TEXT_A || status == LOOP_OK_TEXT_B; }

QString IndicatorTip(RealPanel &panel)
{
    auto *ind = panel.window()->findChild<LinkIndicator *>(QStringLiteral("LINK_INDICATOR"));
    ind->refresh();
    return ind->toolTip();
}

} // namespace

class RideThroughTest : public QObject {
    Q_OBJECT
private slots:
    // Each test starts from a fresh store (it outlives one panel) and the default setting.
    void init()
    {
        ResetControlStore();
        Session().loopFlags.keep_going = 0;
    }

    // The default: the first failed cycle ends Run, as always.
    void byDefaultTheFirstFailureEndsRun()
    {
        RealPanel panel;
        QVERIFY2(panel.start({"--fault", "order 8 nth 5 garbage 16"}), panel.error().c_str());
        QCOMPARE(Session().loopFlags.keep_going, 0);
        panel.click("MAIN_BTNRun");   // returns when the loop has ended
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Failed);
        QCOMPARE(Session().linkState.health.failedCycles, 0);
    }

    // Every seventh reply is garbage: with the setting at 2, Run measures on
    // until Stop, and the failed cycles are counted where the operator looks.
    void singleBadRepliesAreRiddenThroughAndCounted()
    {
        RealPanel panel;
        QVERIFY2(panel.start({"--fault", "order 8 every 7 garbage 16"}), panel.error().c_str());
        SetRideThrough(panel, 2);
        panel.click("MAIN_BTNBigReadout");
        auto *readout = panel.window()->findChild<BigReadout *>(QStringLiteral("MAIN_BIGREADOUT"));
        QTRY_VERIFY(readout->isVisible());

        std::string statusWhileRunning;
        QTimer::singleShot(800, [&] {
            statusWhileRunning = RealPanel::status();
            panel.click("MAIN_BTNStop");
        });
        panel.click("MAIN_BTNRun");
        RealPanel::pump(100);
        QVERIFY2(Measuring(statusWhileRunning) || statusWhileRunning.rfind("Cycle failed (bad replies)", 0) == 0,
                 statusWhileRunning.c_str());
        QCOMPARE(RealPanel::status(), std::string("Data-Transfer Stopped!"));
        const int failed = Session().linkState.health.failedCycles;
        QVERIFY2(failed >= 2, qPrintable(QString::number(failed)));
        // Six good readings stand between two failed ones: the run counts at
        // least six for each failure (exactly six when Stop came right after one).
        QVERIFY2(GetCtrlValInt(PANEL_MAIN, MAIN_STAT_COUNT) >= 6 * failed, qPrintable(QString::number(failed)));
        QVERIFY2(readout->statsLabel()->text().endsWith(QStringLiteral("Failed cycles %1").arg(failed)),
                 qPrintable(readout->statsLabel()->text()));
        // None in a row, or the one Stop came right after.
        const int inRow = Session().linkState.health.failedInRow;
        QVERIFY2(inRow <= 1, qPrintable(QString::number(inRow)));
        const QString tip = IndicatorTip(panel);
        QVERIFY2(tip.contains(QStringLiteral("Failed cycles ridden through: %1 (%2 in a row, up to 2)").arg(failed).arg(inRow)),
                 qPrintable(tip));
    }

    // One failure more in a row than allowed ends Run as a failure always did;
    // a closed link ends it at once, whatever the setting.
    void runStillEndsOnTooManyFailuresInARowAndOnAClosedLink_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("ridden");
        QTest::newRow("error replies from the 10th") << "order 8 from 10 error 3" << 3;
        QTest::newRow("closed at the 10th") << "order 8 nth 10 close" << 0;
    }
    void runStillEndsOnTooManyFailuresInARowAndOnAClosedLink()
    {
        QFETCH(QString, fault);
        QFETCH(int, ridden);
        RealPanel panel;
        QVERIFY2(panel.start({"--fault", fault.toStdString()}), panel.error().c_str());
        SetRideThrough(panel, 3);
        panel.click("MAIN_BTNRun");   // returns when the loop has ended
        RealPanel::pump(50);
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Failed);
        QCOMPARE(Session().linkState.health.failedCycles, ridden);
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_RED));
        QCOMPARE(GetActiveTabPage(PANEL_MAIN, MAIN_TAB), int(TAB_CONN));
    }

    // Accept stores the setting; the next start reads it back onto the page.
    void theSettingIsKeptInTheSettingsFile()
    {
        QByteArray text;
        {
            RealPanel panel;
            QVERIFY2(panel.start(), panel.error().c_str());
            SetRideThrough(panel, 4);
            qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
            RealPanel::pump(50);
            panel.click("CONN_CBTNAcceptComSetting");
            RealPanel::pump(50);
            QFile file(panel.settingsDir() + QStringLiteral("/MX-Zelph.ini"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            text = file.readAll();
            QVERIFY2(text.contains("[CONNECTION]\r\nCOMM TYPE = 1\r\n") && text.contains("KEEP GOING = 4\r\n\r\n[IP ADDRESSES]"),
                     text.constData());
        }
        Session().loopFlags.keep_going = 0;
        SetCtrlVal(PANEL_CONN, CONN_NUMkeepgoing, 0);
        RealPanel again;
        QFile copy(again.settingsDir() + QStringLiteral("/MX-Zelph.ini"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(text);
        copy.close();
        QVERIFY2(again.start(), again.error().c_str());
        QCOMPARE(Session().loopFlags.keep_going, 4);
        QCOMPARE(qobject_cast<QSpinBox *>(again.widget("CONN_NUMkeepgoing"))->value(), 4);
    }
};

QTEST_MAIN(RideThroughTest)
#include "ridethrough_test.moc"

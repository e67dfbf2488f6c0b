// The large readout and the running figures of the readings, in the real window
// against the simulator looking at one still object without noise (a shadow
// 300 pixels wide centred at pixel 1000, measured as its width).
#include "link/session.h"
#include "realpanel.h"

#include "link/flags.h"
#include "link/health.h"
#include "link/transport.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/bigreadout.h"
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

namespace {

std::vector<std::string> StillObject(int teach)
{
    return {"--object", "1000:300", "--noise", "0", "--motion-period", "0", "--set", "Eval-Mode=2",
            "--set", "Hardware-Mode=0", "--set", "Teach-Value=" + std::to_string(teach),
            "--set", "Upper-Tolerance=10", "--set", "Lower-Tolerance=10"};
}

BigReadout *Readout(const RealPanel &panel) { return panel.window()->findChild<BigReadout *>(QStringLiteral("MAIN_BIGREADOUT")); }

// Clicks one side of the unit switch (the store, and so the switch, outlives
// one panel of the test program).
void ChooseUnits(const RealPanel &panel, bool millimetres)
{
    auto *units = panel.window()->findChild<BinarySwitch *>(QStringLiteral("MAIN_BINSWmillimeter"));
    QVERIFY(units);
    QTest::mouseClick(units->button(millimetres), Qt::LeftButton);
    QCOMPARE(GetCtrlValInt(PANEL_MAIN, MAIN_BINSWmillimeter), millimetres ? 1 : 0);
}

// Runs the measurement loop for about `ms`.
void RunFor(RealPanel &panel, int ms)
{
    QTimer::singleShot(ms, [&panel] { panel.click("MAIN_BTNStop"); });
    panel.click("MAIN_BTNRun");   // returns when the loop has ended
    RealPanel::pump(100);         // the last mirror pass
}

// The colour a label draws its text in, as its palette says and as its pixels show.
QColor Painted(QLabel *l)
{
    const QColor said = l->palette().color(l->foregroundRole());
    const QImage image = l->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == said)
                return said;
    return QColor();   // not drawn in that colour
}

// Loop cycles counted by the loop's own end-of-cycle hook.
int g_cycles = 0;
int g_countAtFirstCycle = -1;
void CountCycle()
{
    if (g_cycles++ == 0)
        g_countAtFirstCycle = GetCtrlValInt(PANEL_MAIN, MAIN_STAT_COUNT);
}

} // namespace

class BigReadoutTest : public QObject {
    Q_OBJECT
private slots:
    void toggledByButtonAndKeyAndAsHighAsAQuarterOfTheWindow()
    {
        RealPanel panel;
        QVERIFY2(panel.start(StillObject(300)), panel.error().c_str());
        BigReadout *readout = Readout(panel);
        QVERIFY(readout);
        QVERIFY(!readout->isVisible());
        QVERIFY(panel.widget("MAIN_TAB")->isVisible());

        panel.click("MAIN_BTNBigReadout");
        QTRY_VERIFY(readout->isVisible());
        QVERIFY(!panel.widget("MAIN_TAB")->isVisible());
        QVERIFY(panel.widget("MAIN_BTNRun")->isVisible());   // the commands stay

        MainWindow *window = panel.window();
        for (const QSize size : {QSize(780, 548), QSize(1600, 1000), QSize(1000, 900), QSize(780, 548)}) {
            window->resize(size);
            QTRY_COMPARE(window->size(), size);
            RealPanel::pump(50);
            QLabel *value = readout->valueLabel();
            const QFontMetrics fm(value->font());
            const QString where = QStringLiteral("at %1x%2: ").arg(size.width()).arg(size.height());
            QVERIFY2(fm.height() * 4 >= window->height(),
                     qPrintable(where + QStringLiteral("line height %1").arg(fm.height())));
            // The figures are shown whole, inside the readout.
            QVERIFY2(value->height() >= fm.height(), qPrintable(where + QStringLiteral("cut in height")));
            QVERIFY2(value->width() >= fm.horizontalAdvance(value->text()), qPrintable(where + QStringLiteral("cut in width")));
            QVERIFY2(readout->rect().contains(value->geometry()), qPrintable(where + QStringLiteral("leaves the readout")));
            // The set-point and the figures beneath it are whole too.
            for (QLabel *line : {readout->limitsLabel(), readout->statsLabel()})
                QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <= readout->width(),
                         qPrintable(where + line->text() + QStringLiteral(" is wider than the readout")));
        }

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_F8);
        QTRY_VERIFY(!readout->isVisible());
        QVERIFY(panel.widget("MAIN_TAB")->isVisible());
        QTest::keyClick(window, Qt::Key_F8);
        QTRY_VERIFY(readout->isVisible());
    }

    void valueAndColourFollowTheToleranceTestInEitherUnit_data()
    {
        QTest::addColumn<int>("teach");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("inside") << 300 << QColor(0, 128, 0);
        QTest::newRow("outside") << 1000 << QColor(255, 0, 0);
    }
    void valueAndColourFollowTheToleranceTestInEitherUnit()
    {
        QFETCH(int, teach);
        QFETCH(QColor, colour);
        RealPanel panel;
        QVERIFY2(panel.start(StillObject(teach)), panel.error().c_str());
        ChooseUnits(panel, false);
        panel.click("MAIN_BTNBigReadout");
        BigReadout *readout = Readout(panel);
        QTRY_VERIFY(readout->isVisible());
        RunFor(panel, 400);

        const int pixels = GetCtrlValInt(PANEL_MAIN, MAIN_PIXVAL);
        QVERIFY2(std::abs(pixels - 300) <= 3, qPrintable(QString::number(pixels)));
        QCOMPARE(readout->valueLabel()->text(), QString::number(pixels));
        QCOMPARE(readout->unitLabel()->text(), QStringLiteral("px"));
        QCOMPARE(Painted(readout->valueLabel()), colour);
        QVERIFY2(readout->limitsLabel()->text().startsWith(QStringLiteral("Set-point %1 px").arg(teach)),
                 qPrintable(readout->limitsLabel()->text()));

        // Millimetres: the calibrated value as the millimetre display shows it.
        ChooseUnits(panel, true);
        RunFor(panel, 300);
        const Control &mm = CtrlRef(PANEL_MAIN, MAIN_MVAL_MM);
        QCOMPARE(readout->valueLabel()->text(), QString::number(mm.num, 'f', mm.precision));
        QVERIFY(mm.num > 0.0);
        QCOMPARE(readout->unitLabel()->text(), QStringLiteral("mm"));
        QCOMPARE(Painted(readout->valueLabel()), colour);

        // The sensor gone: Run fails, and the value it left turns grey.
        panel.sim().stop();
        panel.click("MAIN_BTNRun");
        RealPanel::pump(200);
        QVERIFY(CurrentLinkState() != LinkCondition::Connected);
        QTRY_VERIFY(readout->isVisible());
        QCOMPARE(Painted(readout->valueLabel()), QApplication::palette(readout).color(QPalette::Disabled, QPalette::Text));
    }

    // After Disconnect, and when the sensor goes silent, the value displays and
    // the output lamps of the measurement view turn grey as the large readout
    // does; the next reading makes them live again.
    void valuesAndLampsGreyUntilTheNextReading_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Disconnect") << "disconnect";
        QTest::newRow("the sensor goes silent") << "silent";
    }
    void valuesAndLampsGreyUntilTheNextReading()
    {
        QFETCH(QString, how);
        RealPanel panel;
        QVERIFY2(panel.start(StillObject(300)), panel.error().c_str());
        ChooseUnits(panel, false);
        RunFor(panel, 200);
        auto *value = qobject_cast<ValueDisplay *>(panel.widget("MAIN_PIXVAL"));
        auto *mm = qobject_cast<ValueDisplay *>(panel.widget("MAIN_MVAL_MM"));
        auto *out0 = qobject_cast<Lamp *>(panel.widget("MAIN_LAMP1A"));
        auto *out1 = qobject_cast<Lamp *>(panel.widget("MAIN_LAMP1B"));
        QVERIFY(value && mm && out0 && out1);
        const QColor inTolerance(0, 128, 0);
        QCOMPARE(Painted(value), inTolerance);
        QCOMPARE(Painted(mm), inTolerance);
        QVERIFY(out0->isOn() && out1->isOn());   // in tolerance: both outputs on
        const QColor lampOn = out0->fillColour();
        QVERIFY(lampOn != StaleColour(out0));

        if (how == QLatin1String("disconnect")) {
            qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
            RealPanel::pump(50);
            panel.click("CONN_CBTNDisconnect");
            qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(0);
        } else {
            // The simulator stops with its connection open: no reply ends the loop.
            QVERIFY(panel.sim().signal(SIGSTOP));
            panel.click("MAIN_BTNRun");
            QVERIFY(panel.sim().signal(SIGCONT));
            QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Failed);
            QCOMPARE(Session().linkState.health.cause, LinkFault::NoReply);
            qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(0);
        }
        RealPanel::pump(400);
        const QColor grey = StaleColour(value);
        QCOMPARE(Painted(value), grey);
        QCOMPARE(Painted(mm), grey);
        QVERIFY(out0->isOn());   // the state they showed stays, in grey
        QCOMPARE(out0->fillColour(), grey);
        QCOMPARE(out1->fillColour(), grey);
        QVERIFY(qobject_cast<ValueDisplay *>(panel.widget("MAIN_EDGE_LEFT"))->isStale());

        // Measuring again (Run connects first after the Disconnect): live again.
        RunFor(panel, 300);
        QCOMPARE(Painted(value), inTolerance);
        QCOMPARE(Painted(mm), inTolerance);
        QCOMPARE(out0->fillColour(), lampOn);
        QVERIFY(!qobject_cast<ValueDisplay *>(panel.widget("MAIN_EDGE_LEFT"))->isStale());
    }

    void figuresCountDuringRunAndStartAgainOnReset()
    {
        RealPanel panel;
        QVERIFY2(panel.start(StillObject(300)), panel.error().c_str());
        ChooseUnits(panel, false);
        std::vector<int> counts;
        int afterReset = -1;
        const auto sample = [&counts] { counts.push_back(GetCtrlValInt(PANEL_MAIN, MAIN_STAT_COUNT)); };
        QTimer::singleShot(200, sample);
        QTimer::singleShot(400, sample);
        QTimer::singleShot(500, [&] {
            panel.click("MAIN_ButtonReset");
            afterReset = GetCtrlValInt(PANEL_MAIN, MAIN_STAT_COUNT);
            g_cycles = 0;   // the cycle this click interrupted brings the first reading after it
        });
        SetLoopCycleHook(CountCycle);
        RunFor(panel, 800);
        QCOMPARE(counts.size(), std::size_t(2));
        QVERIFY2(counts[0] > 0 && counts[1] > counts[0], qPrintable(QStringLiteral("%1 %2").arg(counts[0]).arg(counts[1])));
        QCOMPARE(afterReset, 0);
        // Exactly the readings since Reset.
        const int total = GetCtrlValInt(PANEL_MAIN, MAIN_STAT_COUNT);
        QVERIFY(total > 0);
        QCOMPARE(total, g_cycles);

        // A still object without noise: every reading is the same.
        QCOMPARE(GetCtrlValDouble(PANEL_MAIN, MAIN_STAT_MEAN), GetCtrlValDouble(PANEL_MAIN, MAIN_PIXVAL));
        QCOMPARE(GetCtrlValDouble(PANEL_MAIN, MAIN_STAT_SDEV), 0.0);
        // The large readout shows them.
        panel.click("MAIN_BTNBigReadout");
        QTRY_VERIFY(Readout(panel)->isVisible());
        const QString expected = QStringLiteral("Mean %1 px    Std. dev. 0.00 px    Count %2")
                                     .arg(QString::number(GetCtrlValDouble(PANEL_MAIN, MAIN_PIXVAL), 'f', 2))
                                     .arg(total);
        QCOMPARE(Readout(panel)->statsLabel()->text(), expected);

        // The next Run starts them afresh: its first cycle has one reading.
        g_cycles = 0;
        g_countAtFirstCycle = -1;
        RunFor(panel, 300);
        SetLoopCycleHook(nullptr);
        QCOMPARE(g_countAtFirstCycle, 1);
        QCOMPARE(GetCtrlValInt(PANEL_MAIN, MAIN_STAT_COUNT), g_cycles);
    }
};

QTEST_MAIN(BigReadoutTest)
#include "bigreadout_test.moc"

// The unit switch and the zoom toggle on a stopped window (Readings says that
// nothing is measured): every display of the unit converts what it holds at once (the max/min group, the roll graph's
// history and axis), and switching back gives the first figures again.
#include "realpanel.h"

#include "link/session.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/graphs.h"
#include "ui/widgets.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

GraphView *Graph(const RealPanel &panel, const char *name) { return qobject_cast<GraphView *>(panel.widget(name)); }

double Shown(const RealPanel &panel, const char *name)
{
    auto *label = qobject_cast<QLabel *>(panel.widget(name));
    bool ok = false;
    const double v = label ? QLocale::c().toDouble(label->text(), &ok) : NAN;
    return ok ? v : NAN;
}

// The measurement trace of the roll graph as drawn (trace order: upper, lower,
// set-point, value, B, A).
QPolygonF ValueTrace(const RealPanel &panel)
{
    const auto &series = Graph(panel, "MAIN_ROLLGRAPH")->plotSeries();
    return series.size() > 3 ? series[3].points : QPolygonF();
}

void ClickUnit(RealPanel &panel, bool millimetres)
{
    auto *units = qobject_cast<BinarySwitch *>(panel.widget("MAIN_BINSWmillimeter"));
    QTest::mouseClick(units->button(millimetres), Qt::LeftButton);
    RealPanel::pump(100);
}

} // namespace

class UnitSwitchTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetControlStore(); }

    void aStoppedWindowConvertsWhatItShows()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        QTimer::singleShot(600, [&panel] { panel.click("MAIN_BTNStop"); });
        panel.click("MAIN_BTNRun");
        RealPanel::pump(150);
        QCOMPARE(LoopsRunning(), 0);

        GraphView *roll = Graph(panel, "MAIN_ROLLGRAPH");
        QVERIFY(roll && roll->isVisible());
        // Stopped, nothing is measured: Readings says so rather than a rate of 0.
        RealPanel::pump(300);
        QCOMPARE(qobject_cast<QLabel *>(panel.widget("MAIN_READINGRATE"))->text(), QStringLiteral("\u2013 1/s"));
        const double maxPixels = Shown(panel, "MAIN_MAXMIN_MAX");
        const double actPixels = Shown(panel, "MAIN_MAXMIN_ACT");
        const QPolygonF pixels = ValueTrace(panel);
        QVERIFY(!std::isnan(maxPixels) && maxPixels > 10.0);
        QVERIFY(pixels.size() >= 100);
        const double newest = pixels.back().y();
        QVERIFY(newest > 10.0);
        QVERIFY(roll->axisY()->titleText().contains(QStringLiteral("[pixel]")));
        // Zoomed from the start: the axis spans the set-point's neighbourhood,
        // not the whole line.
        const double pixelSpan = roll->axisY()->max() - roll->axisY()->min();
        QVERIFY2(pixelSpan < Session().records.hwinfo.PIXELS / 2.0, qPrintable(QString::number(pixelSpan)));
        QVERIFY(newest >= roll->axisY()->min() && newest <= roll->axisY()->max());

        ClickUnit(panel, true);
        const DeviceRecords &records = Session().records;
        QCOMPARE(GetCtrlValInt(PANEL_MAIN, MAIN_BINSWmillimeter), 1);
        QVERIFY(std::fabs(Shown(panel, "MAIN_MAXMIN_MAX") - maxPixels * records.DSLOPE_UM / 1000.0) < 0.01);
        QVERIFY(std::fabs(Shown(panel, "MAIN_MAXMIN_ACT") - actPixels * records.DSLOPE_UM / 1000.0) < 0.01);
        QVERIFY(roll->axisY()->titleText().contains(QStringLiteral("[mm]")));
        const QPolygonF mm = ValueTrace(panel);
        QCOMPARE(mm.size(), pixels.size());
        QVERIFY(std::fabs(mm.back().y() - newest * records.YSCALE_FAC) < 1e-9);
        // The value lies inside the axis in its new unit.
        QVERIFY(mm.back().y() >= roll->axisY()->min() && mm.back().y() <= roll->axisY()->max());
        QVERIFY(roll->axisY()->max() <= std::ceil(records.MAXRANGE_MM));

        ClickUnit(panel, false);
        QCOMPARE(Shown(panel, "MAIN_MAXMIN_MAX"), maxPixels);
        QCOMPARE(ValueTrace(panel), pixels);
        QVERIFY(roll->axisY()->titleText().contains(QStringLiteral("[pixel]")));

        // The zoom toggle acts at once too: off, the whole line.
        qobject_cast<QPushButton *>(panel.widget("MAIN_TOGGButtonZoom"))->click();
        RealPanel::pump(100);
        QCOMPARE(roll->axisY()->min(), 0.0);
        QCOMPARE(roll->axisY()->max(), double(Session().records.hwinfo.PIXELS));
    }
};

QTEST_MAIN(UnitSwitchTest)
#include "unitswitch_test.moc"

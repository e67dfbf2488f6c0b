// The capability view in the real window against the simulator: its figures
// are those of the readings the loop got (computed here from the measurement
// records the loop's cycle hook sees, by the textbook formulas), in the unit
// the graphs show; and a frozen baseline judges the readings that follow,
// marks a point that breaks a rule and says so once in the status line.
#include "link/session.h"
#include "realpanel.h"

#include "link/records.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/capabilityview.h"
#include "ui/graphs.h"
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A still object 300 pixels wide centred at pixel 1000, measured as its width
// (with the noise given on its edges), against the set-point 300 and tolerances +12/-8.
std::vector<std::string> Width(const char *noise)
{
    return {"--object", "1000:300", "--noise", noise, "--motion-period", "0", "--set", "Eval-Mode=2",
            "--set", "Hardware-Mode=0", "--set", "Teach-Value=300", "--set", "Upper-Tolerance=12",
            "--set", "Lower-Tolerance=8"};
}

CapabilityView *View(const RealPanel &panel) { return panel.window()->findChild<CapabilityView *>(); }

// A figure as the view shows it, or a rule count beside the chart.
QString Shown(const RealPanel &panel, const char *name)
{
    if (auto *l = panel.window()->findChild<QLabel *>(QLatin1String(name)))
        return l->text();
    return panel.window()->findChild<CapabilityView *>()->figure(QLatin1String(name));
}

void ChooseUnits(const RealPanel &panel, bool millimetres)
{
    auto *units = panel.window()->findChild<BinarySwitch *>(QStringLiteral("MAIN_BINSWmillimeter"));
    QVERIFY(units);
    QTest::mouseClick(units->button(millimetres), Qt::LeftButton);
    QCOMPARE(GetCtrlValInt(PANEL_MAIN, MAIN_BINSWmillimeter), millimetres ? 1 : 0);
}

// The readings of the loop's successful cycles, as the sensor sent them.
struct Reading {
    int pixels;
    uint32_t microns;
    bool value;
};
std::vector<Reading> g_readings;
void TakeReading()
{
    const RAW &raw = Session().records.raw;
    g_readings.push_back({raw.M_VALUE, raw.M_VAL_um, MeasurementHasValue(raw, Session().records.pset.Eval_Mode)});
}

void RunFor(RealPanel &panel, int ms)
{
    g_readings.clear();
    SetLoopCycleHook(TakeReading);
    QTimer::singleShot(ms, [&panel] { panel.click("MAIN_BTNStop"); });
    panel.click("MAIN_BTNRun");   // returns when the loop has ended
    SetLoopCycleHook(nullptr);
    RealPanel::pump(100);         // the last mirror pass
}

// The figures by the textbook: mean, s (n - 1), σ = MR-bar / 1.128, Cp, Cpk.
struct Expected {
    std::size_t count = 0;
    double mean = 0.0, s = 0.0, sigma = 0.0, cp = 0.0, cpk = 0.0;
};
Expected Figures(const std::vector<double> &x, double lsl, double usl)
{
    Expected e;
    e.count = x.size();
    for (double v : x)
        e.mean += v;
    e.mean /= static_cast<double>(x.size());
    double ss = 0.0, mr = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        ss += (x[i] - e.mean) * (x[i] - e.mean);
        if (i > 0)
            mr += std::fabs(x[i] - x[i - 1]);
    }
    e.s = std::sqrt(ss / static_cast<double>(x.size() - 1));
    e.sigma = mr / static_cast<double>(x.size() - 1) / 1.128;
    e.cp = (usl - lsl) / (6.0 * e.sigma);
    e.cpk = std::min(usl - e.mean, e.mean - lsl) / (3.0 * e.sigma);
    return e;
}

// The vertical lines drawn over the histogram, by their x (set-point and limits).
std::vector<double> VerticalLines(GraphView *g)
{
    std::vector<double> xs;
    for (const GraphSeries &s : g->plotSeries())
        if (!s.area && s.count() == 2 && s.points[0].x() == s.points[1].x())
            xs.push_back(s.points[0].x());
    std::sort(xs.begin(), xs.end());
    return xs;
}

double BarTotal(GraphView *g)
{
    double total = 0.0;
    for (const GraphSeries &s : g->plotSeries())
        if (s.area && s.count() == 2)
            total += s.points[1].y() - s.points[0].y();
    return total;
}

// The status line's texts of the control chart, as they reach the status line.
void (*g_statusLine)(const std::string &) = nullptr;
std::vector<std::string> g_chartTexts;
void SpyStatusLine(const std::string &text)
{
    if (text.rfind("Control chart:", 0) == 0 && std::find(g_chartTexts.begin(), g_chartTexts.end(), text) == g_chartTexts.end())
        g_chartTexts.push_back(text);
    g_statusLine(text);
}

} // namespace

class CapabilityTest : public QObject {
    Q_OBJECT
private slots:
    void figuresAreThoseOfTheReadingsInTheUnitShown()
    {
        RealPanel panel;
        QVERIFY2(panel.start(Width("3")), panel.error().c_str());
        ChooseUnits(panel, false);
        RunFor(panel, 700);
        std::vector<double> pixels, microns;
        for (const Reading &r : g_readings) {
            QVERIFY(r.value);
            pixels.push_back(r.pixels);
            microns.push_back(r.microns);
        }
        QVERIFY2(pixels.size() > 20, qPrintable(QString::number(pixels.size())));
        QVERIFY2(*std::max_element(pixels.begin(), pixels.end()) > *std::min_element(pixels.begin(), pixels.end()),
                 "the noise gives the readings no spread");

        panel.click("MAIN_BTNCapability");
        CapabilityView *view = View(panel);
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QVERIFY(!panel.widget("MAIN_TAB")->isVisible());

        const Expected px = Figures(pixels, 292.0, 312.0);
        QCOMPARE(Shown(panel, "CAP_COUNT"), QString::number(px.count));
        QCOMPARE(Shown(panel, "CAP_NOVALUE"), QStringLiteral("0"));
        QCOMPARE(Shown(panel, "CAP_MEAN"), QString::number(px.mean, 'f', 2) + QStringLiteral(" px"));
        QCOMPARE(Shown(panel, "CAP_SD_OVERALL"), QString::number(px.s, 'f', 2) + QStringLiteral(" px"));
        QCOMPARE(Shown(panel, "CAP_SD_SHORT"), QString::number(px.sigma, 'f', 2) + QStringLiteral(" px"));
        QCOMPARE(Shown(panel, "CAP_CP"), QString::number(px.cp, 'f', 2));
        QCOMPARE(Shown(panel, "CAP_CPK"), QString::number(px.cpk, 'f', 2));
        QCOMPARE(Shown(panel, "CAP_LIMITS"), QStringLiteral("292 / 312 px"));
        QCOMPARE(Shown(panel, "CAP_SETPOINT"), QStringLiteral("300 px"));
        // The histogram holds every reading once; the band is drawn where it is.
        QCOMPARE(BarTotal(view->histogram()), static_cast<double>(px.count));
        QCOMPARE(VerticalLines(view->histogram()), (std::vector<double>{292.0, 300.0, 312.0}));

        // Millimetres: the calibrated values, the band on the graphs' nominal scale.
        ChooseUnits(panel, true);
        RealPanel::pump(100);
        const double scale = Session().records.YSCALE_FAC;
        std::vector<double> mm;
        for (double v : microns)
            mm.push_back(v / 1000.0);
        const Expected m = Figures(mm, 292.0 * scale, 312.0 * scale);
        QCOMPARE(Shown(panel, "CAP_COUNT"), QString::number(m.count));
        QCOMPARE(Shown(panel, "CAP_MEAN"), QString::number(m.mean, 'f', 5) + QStringLiteral(" mm"));
        QCOMPARE(Shown(panel, "CAP_SD_SHORT"), QString::number(m.sigma, 'f', 5) + QStringLiteral(" mm"));
        QCOMPARE(Shown(panel, "CAP_CP"), QString::number(m.cp, 'f', 2));
        QCOMPARE(Shown(panel, "CAP_CPK"), QString::number(m.cpk, 'f', 2));
        QCOMPARE(BarTotal(view->histogram()), static_cast<double>(m.count));
        const std::vector<double> lines = VerticalLines(view->histogram());
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(lines[0], 292.0 * scale);
        QCOMPARE(lines[2], 312.0 * scale);
        QVERIFY(view->figures()->valuesFit());   // no figure drawn cut
        ChooseUnits(panel, false);

        // F9 and Esc go back to the pages, F9 shows the view again; the large
        // readout and the view take each other's place.
        MainWindow *window = panel.window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_F9);
        QTRY_VERIFY(!view->isVisible());
        QVERIFY(panel.widget("MAIN_TAB")->isVisible());
        QTest::keyClick(window, Qt::Key_F9);
        QTRY_VERIFY(view->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!view->isVisible());
        QVERIFY(panel.widget("MAIN_TAB")->isVisible());
        QTest::keyClick(window, Qt::Key_F9);
        QTRY_VERIFY(view->isVisible());
        panel.click("MAIN_BTNBigReadout");
        QTRY_VERIFY(!view->isVisible());
        QVERIFY(!qobject_cast<QPushButton *>(panel.widget("MAIN_BTNCapability"))->isChecked());
        QVERIFY(panel.window()->findChild<QWidget *>(QStringLiteral("MAIN_BIGREADOUT"))->isVisible());
    }

    // A right click on the button shows its help, whole, and leaves the view closed.
    void rightClickShowsTheHelp()
    {
        RealPanel panel;
        QVERIFY2(panel.start(Width("0")), panel.error().c_str());
        QWidget *button = panel.widget("MAIN_BTNCapability");
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::RightButton, Qt::NoModifier, button->rect().center());
        RealPanel::pump(50);
        auto *helpText = qobject_cast<QPlainTextEdit *>(panel.widget("HELP_TEXT"));
        QVERIFY(helpText && helpText->isVisible());
        QVERIFY2(helpText->toPlainText().startsWith(QStringLiteral("CAPABILITY-BUTTON:")), qPrintable(helpText->toPlainText()));
        QCOMPARE(helpText->verticalScrollBar()->maximum(), 0);
        QCOMPARE(helpText->horizontalScrollBar()->maximum(), 0);
        QVERIFY(!View(panel)->isVisible());
        QVERIFY(panel.widget("MAIN_TAB")->isVisible());
    }

    // The readings without a value stay out of the figures and are counted apart.
    void readingsWithoutAValueAreCountedApart()
    {
        RealPanel panel;
        QVERIFY2(panel.start({"--object", "none", "--noise", "0", "--set", "Eval-Mode=2"}), panel.error().c_str());
        panel.click("MAIN_BTNCapability");
        QTRY_VERIFY(View(panel)->isVisible());
        RunFor(panel, 300);
        QVERIFY(!g_readings.empty());
        QCOMPARE(Shown(panel, "CAP_NOVALUE"), QString::number(g_readings.size()));
        QCOMPARE(Shown(panel, "CAP_COUNT"), QStringLiteral("0"));
        QCOMPARE(Shown(panel, "CAP_MEAN"), QStringLiteral("\u2013"));
        QCOMPARE(Shown(panel, "CAP_CP"), QStringLiteral("\u2013"));
    }

    // A baseline of the width, then the left edge (550 pixels further) measured:
    // every reading is beyond the limits, the 8th in a row above the centre line
    // breaks that rule too; each rule is said once, in words, while the view is
    // shown. Without noise no reading rises or falls: no other rule can fire.
    void aFrozenBaselineJudgesTheReadingsThatFollow()
    {
        RealPanel panel;
        QVERIFY2(panel.start(Width("0")), panel.error().c_str());
        ChooseUnits(panel, false);
        panel.click("MAIN_BTNCapability");
        CapabilityView *view = View(panel);
        QTRY_VERIFY(view->isVisible());
        RunFor(panel, 400);
        QVERIFY(!view->limits().valid());
        QCOMPARE(Shown(panel, "CAP_RULE_BEYOND"), QStringLiteral("\u2013"));
        panel.click("CAP_FREEZE");
        QVERIFY(view->limits().valid());
        QCOMPARE(view->limits().centre, static_cast<double>(g_readings.back().pixels));
        QCOMPARE(Shown(panel, "CAP_RULE_BEYOND"), QStringLiteral("0"));

        // The left edge, chosen and sent to RAM as the operator does.
        panel.click("MAIN_BTNCapability");
        QTRY_VERIFY(!view->isVisible());
        auto *mode = qobject_cast<QComboBox *>(panel.widget("PARA1_DROPevalmode"));
        QVERIFY(mode);
        mode->setFocus();
        QTest::keyClick(mode, Qt::Key_Home);
        QCOMPARE(mode->currentText(), QStringLiteral("EDGE LEFT"));
        panel.click("MAIN_RBTRam");
        panel.click("MAIN_BTNSend");
        RealPanel::pump(100);
        panel.click("MAIN_BTNCapability");
        QTRY_VERIFY(view->isVisible());

        g_chartTexts.clear();
        g_statusLine = Session().view.statusLine;
        Session().view.statusLine = SpyStatusLine;
        RunFor(panel, 600);
        Session().view.statusLine = g_statusLine;

        const std::size_t n = g_readings.size();
        QVERIFY2(n > 10, qPrintable(QString::number(n)));
        QVERIFY(std::all_of(g_readings.begin(), g_readings.end(), [](const Reading &r) { return r.value && std::abs(r.pixels - 850) < 5; }));
        QCOMPARE(Shown(panel, "CAP_RULE_BEYOND"), QString::number(n));
        QCOMPARE(Shown(panel, "CAP_RULE_SIDE"), QString::number(n - 7));
        QCOMPARE(Shown(panel, "CAP_RULE_TREND"), QStringLiteral("0"));
        // Red marks on the chart.
        const auto &series = view->chart()->plotSeries();
        QVERIFY(std::any_of(series.begin(), series.end(),
                            [](const GraphSeries &s) { return s.area && s.brush.color() == QColor(255, 0, 0); }));

        // Each firing said once: one text a pass of the view at most, each rule in one of them.
        const std::string all = [] {
            std::string s;
            for (const std::string &t : g_chartTexts)
                s += t + "\n";
            return s;
        }();
        QCOMPARE(static_cast<std::size_t>(view->announcements()), g_chartTexts.size());
        for (const char *words : {"a reading above the upper control limit", "8 readings in a row above the centre line"}) {
            const std::size_t at = all.find(words);
            QVERIFY2(at != std::string::npos, all.c_str());
            QVERIFY2(all.find(words, at + 1) == std::string::npos, all.c_str());
        }
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), VAL_BLACK);
        // The last sentence stands whole in the view, whatever the status row cuts.
        auto *lastRule = view->findChild<QLabel *>(QStringLiteral("CAP_LAST_RULE"));
        QVERIFY(lastRule);
        QCOMPARE(lastRule->text().toStdString(), g_chartTexts.back());

        // Subgroups of 5: the readings still held judged again as the whole
        // subgroups among them (counted from the run's first reading) against
        // the baseline's subgroup limits; nothing is said twice.
        const int said = view->announcements();
        view->subgroupBox()->setValue(5);
        RealPanel::pump(50);
        QVERIFY(view->limits().valid());
        QCOMPARE(view->limits().subgroup, 5);
        const std::size_t firstHeld = n > RECENT_READINGS ? n - RECENT_READINGS : 0;
        const std::size_t subgroups = n / 5 - (firstHeld + 4) / 5;
        QCOMPARE(Shown(panel, "CAP_RULE_BEYOND"), QString::number(subgroups));
        QCOMPARE(Shown(panel, "CAP_RULE_SIDE"), QString::number(subgroups - 7));
        QCOMPARE(view->announcements(), said);
    }
};

QTEST_MAIN(CapabilityTest)
#include "capability_test.moc"

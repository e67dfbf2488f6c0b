// The main window on the control store: mirroring at most 30 times a second,
// the events a click delivers, context-help clicks, the layout at the smallest
// window size, plot line styles and the panel events. The callbacks here only
// record what they receive.
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/binding.h"
#include "ui/graphs.h"
#include "ui/mainwindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QMap>
#include <QElapsedTimer>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// One control-callback delivery as the test sees it; valueSeen is read from the store inside the
// callback, so a test can check that a user's edit was stored before the callback ran.
struct Received {
    int panel, control, event;
    double valueSeen;   // the store's value when the callback ran
};
// Every control-callback delivery, in order of arrival; init clears it, and the ring check clears
// it again to count only its own events.
std::vector<Received> g_events;

// Has the control-callback signature; it returns 0 for every event and records the store's value
// at the moment of delivery.
int Record(int panel, int control, int event, void *, int, int)
{
    g_events.push_back({panel, control, event, GetCtrlValDouble(panel, control)});
    return 0;
}

// A measurement-like loop inside the Run commit: it writes the store as fast as
// it can and processes events between writes, until Stop's press ends it.
bool g_stopRequested = false;
// The number of writes RunLoop made, which is also the last value it wrote, so the display should
// end at "g_cycles px".
int g_cycles = 0;
// Only the commit starts the loop. The flag is reset first because it is a global that an earlier
// test may have left set. ProcessSystemEvents between writes lets the queued Stop click be
// delivered inside this loop; without it the flag would never be set. The cap of 10000000 writes
// ends the loop if Stop never arrives.
int RunLoop(int panel, int control, int event, void *data, int d1, int d2)
{
    Record(panel, control, event, data, d1, d2);
    if (event != EVENT_COMMIT)
        return 0;
    g_stopRequested = false;
    g_cycles = 0;
    while (!g_stopRequested && g_cycles < 10000000) {
        SetCtrlVal(PANEL_MAIN, MAIN_PIXVAL, ++g_cycles);
        ProcessSystemEvents();
    }
    return 0;
}
// The flag is set on the press, so the loop sees it before Stop's own commit has run.
int StopPress(int panel, int control, int event, void *data, int d1, int d2)
{
    Record(panel, control, event, data, d1, d2);
    if (event == EVENT_LEFT_CLICK)
        g_stopRequested = true;
    return 0;
}

// Panel-callback events, by event code only, in order of arrival.
std::vector<int> PanelEvents;
int RecordPanel(int, int event, void *, int, int)
{
    PanelEvents.push_back(event);
    return 0;
}

// Keeps the order of arrival, so tests can compare whole event sequences such as left click
// followed by commit.
std::vector<int> EventsOf(int panel, int control)
{
    std::vector<int> out;
    for (const Received &r : g_events)
        if (r.panel == panel && r.control == control)
            out.push_back(r.event);
    return out;
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    // A fresh window on a fresh store for each test; init destroys the old window before it resets
    // the store.
    std::unique_ptr<MainWindow> window;
    StoreBinding *binding() { return window->binding(); }
    // qFatal ends the whole run at once, instead of handing a null widget to the casts that
    // follow.
    QWidget *widget(int panel, int id)
    {
        QWidget *w = binding()->widget(panel, id);
        if (!w)
            qFatal("no widget for %d/%d", panel, id);
        return w;
    }

private slots:
    // The old window goes first, then the store and both event logs are cleared, and only then is
    // the new window built on the empty store.
    void init()
    {
        window.reset();
        ResetControlStore();
        g_events.clear();
        PanelEvents.clear();
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Runs the pending mirror pass now, so each test starts with widgets that match the store
        // and no pass lands unexpectedly in the middle of its counts.
        binding()->flushNow();
    }
    void cleanup() { window.reset(); }

    // Every entry of the control table must have a widget, and the window must open at 780 x 548.
    void everyControlHasItsWidgetAndTheWindowStartsSmall()
    {
        QCOMPARE(binding()->missingWidgets(), QStringList());
        QCOMPARE(window->size(), QSize(780, 548));
    }

    // The 1001 writes run with no event loop between them, so no mirror pass can happen until
    // QTRY_COMPARE lets events run. Exactly one pass and one widget update must follow.
    void burstOfWritesReachesTheWidgetInOneUpdate()
    {
        auto *display = qobject_cast<QLabel *>(widget(PANEL_MAIN, MAIN_PIXVAL));
        QVERIFY(display);
        const int passes = binding()->mirrorPasses();
        const int updates = binding()->applyCount(PANEL_MAIN, MAIN_PIXVAL);
        for (int i = 0; i <= 1000; ++i)
            SetCtrlVal(PANEL_MAIN, MAIN_PIXVAL, i);
        // Right after the burst, the last value must not be drawn yet, because nothing is applied
        // during synchronous writes.
        QVERIFY(!display->text().startsWith(QLatin1String("1000")));   // nothing drawn inside the burst
        QTRY_COMPARE(display->text(), QStringLiteral("1000 px"));
        // After this wait, the pass count must have grown by exactly one. MAIN_EDGE_LEFT did not
        // change, so its apply count must still read 1.
        QTest::qWait(60);   // several refresh periods: no further pass is due
        QCOMPARE(binding()->mirrorPasses(), passes + 1);
        QCOMPARE(binding()->applyCount(PANEL_MAIN, MAIN_PIXVAL), updates + 1);
        // A control that did not change is not touched by the pass.
        QCOMPARE(binding()->applyCount(PANEL_MAIN, MAIN_EDGE_LEFT), 1);
    }

    // A mouse click on Run must deliver the left press and then the commit. F5 must add the same
    // two events to Run (2 + 2 = 4), and Escape must give Stop the same pair.
    void clickDeliversLeftPressThenCommit()
    {
        InstallCtrlCallback(PANEL_MAIN, MAIN_BTNRun, Record);
        InstallCtrlCallback(PANEL_MAIN, MAIN_BTNStop, Record);
        QTest::mouseClick(widget(PANEL_MAIN, MAIN_BTNRun), Qt::LeftButton);
        QCOMPARE(EventsOf(PANEL_MAIN, MAIN_BTNRun), (std::vector<int>{EVENT_LEFT_CLICK, EVENT_COMMIT}));
        // The keyboard reaches Run and Stop with the same events.
        QTest::keyClick(window.get(), Qt::Key_F5);
        QTRY_COMPARE(EventsOf(PANEL_MAIN, MAIN_BTNRun).size(), std::size_t(4));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_COMPARE(EventsOf(PANEL_MAIN, MAIN_BTNStop), (std::vector<int>{EVENT_LEFT_CLICK, EVENT_COMMIT}));
        // A dimmed button delivers nothing.
        SetCtrlAttribute(PANEL_MAIN, MAIN_BTNStop, ATTR_DIMMED, 1);
        // The dimmed attribute has to reach the widget before the click; without the flush, the
        // button would still be live.
        binding()->flushNow();
        QTest::mouseClick(widget(PANEL_MAIN, MAIN_BTNStop), Qt::LeftButton);
        QTest::keyClick(window.get(), Qt::Key_F6);
        // Gives any queued delivery time to arrive. Neither the click nor F6 may add an event, so
        // Stop keeps its two events from the Escape key.
        QTest::qWait(150);
        QCOMPARE(EventsOf(PANEL_MAIN, MAIN_BTNStop).size(), std::size_t(2));
    }

    // One row for each kind of control, including a caption and a text box, which also must
    // deliver context help.
    void rightClickDeliversContextHelpOnly_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("control");
        QTest::newRow("button") << int(PANEL_MAIN) << int(MAIN_BTNGet);
        QTest::newRow("numeric input") << int(PANEL_MAIN) << int(MAIN_NEDITEdgeLeft);
        QTest::newRow("ring") << int(PANEL_PARA1) << int(PARA1_DROPevalmode);
        QTest::newRow("slider") << int(PANEL_PARA2) << int(PARA2_SLIDEpower);
        QTest::newRow("switch") << int(PANEL_MAIN) << int(MAIN_BINSWmillimeter);
        QTest::newRow("graph") << int(PANEL_MAIN) << int(MAIN_ROLLGRAPH);
        QTest::newRow("text box") << int(PANEL_CONN) << int(CONN_STATUS);
        QTest::newRow("caption on a page") << int(PANEL_CALIB) << int(CALIB_TEXTcalibration);
    }
    // Controls on the parameter-2, connection and calibration pages need their tab in front to be
    // visible and clickable. The main panel and parameter-1 rows rely on the page shown at
    // start-up.
    void rightClickDeliversContextHelpOnly()
    {
        QFETCH(int, panel);
        QFETCH(int, control);
        InstallCtrlCallback(panel, control, Record);
        QWidget *w = widget(panel, control);
        if (panel == PANEL_PARA2)
            qobject_cast<QTabWidget *>(widget(PANEL_MAIN, MAIN_TAB))->setCurrentIndex(TAB_PARA2);
        if (panel == PANEL_CONN)
            qobject_cast<QTabWidget *>(widget(PANEL_MAIN, MAIN_TAB))->setCurrentIndex(TAB_CONN);
        if (panel == PANEL_CALIB)
            qobject_cast<QTabWidget *>(widget(PANEL_MAIN, MAIN_TAB))->setCurrentIndex(TAB_CALIB);
        QTRY_VERIFY(w->isVisible());
        QTest::qWait(50);   // the page is laid out
        // Click the innermost part under the centre (a spin box's editor, a graph's viewport).
        QWidget *target = w->childAt(w->rect().center());
        if (!target)
            target = w;
        // A right click must deliver only EVENT_RIGHT_CLICK, with no press or commit, and must
        // leave the stored value unchanged.
        const double before = GetCtrlValDouble(panel, control);
        QTest::mouseClick(target, Qt::RightButton, {}, target->rect().center());
        QCOMPARE(EventsOf(panel, control), std::vector<int>{EVENT_RIGHT_CLICK});
        QCOMPARE(GetCtrlValDouble(panel, control), before);
        // From the double click, only the last delivered event is checked, and it must be
        // EVENT_RIGHT_DOUBLE_CLICK.
        QTest::mouseDClick(target, Qt::RightButton, {}, target->rect().center());
        QVERIFY(!EventsOf(panel, control).empty());
        QCOMPARE(EventsOf(panel, control).back(), int(EVENT_RIGHT_DOUBLE_CLICK));
    }

    // The timer clicks Stop after 300 ms. That click is processed inside RunLoop's
    // ProcessSystemEvents, so mouseClick on Run returns only after the loop has seen the flag. The
    // timer is given the stop widget as context, so it is dropped if that widget is destroyed
    // first.
    void stopReachesALoopRunningInsideRunAndTheScreenKeepsItsPace()
    {
        InstallCtrlCallback(PANEL_MAIN, MAIN_BTNRun, RunLoop);
        InstallCtrlCallback(PANEL_MAIN, MAIN_BTNStop, StopPress);
        QWidget *stop = widget(PANEL_MAIN, MAIN_BTNStop);
        QTimer::singleShot(300, stop, [stop] { QTest::mouseClick(stop, Qt::LeftButton); });
        const int passes = binding()->mirrorPasses();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(widget(PANEL_MAIN, MAIN_BTNRun), Qt::LeftButton);   // returns when the loop ends
        const qint64 elapsed = clock.elapsed();
        QVERIFY(g_stopRequested);
        QVERIFY(g_cycles > 0);
        // Stop's press and commit ran nested inside Run's commit.
        QCOMPARE(EventsOf(PANEL_MAIN, MAIN_BTNStop), (std::vector<int>{EVENT_LEFT_CLICK, EVENT_COMMIT}));
        QCOMPARE(EventsOf(PANEL_MAIN, MAIN_BTNRun), (std::vector<int>{EVENT_LEFT_CLICK, EVENT_COMMIT}));
        // The widgets were mirrored while the loop ran, at most 30 times a
        // second however many writes came (the first change at once).
        const int during = binding()->mirrorPasses() - passes;
        qInfo("%d store writes, %d mirror passes in %lld ms", g_cycles, during, elapsed);
        QVERIFY2(during >= 1, "no mirror pass while the loop ran");
        // The limit is one pass per spacing period plus two more, for the first change drawn at
        // once and a partly used last period. For example, with a 33 ms spacing, a 330 ms run may
        // have at most 12 passes.
        QVERIFY2(during <= elapsed / StoreBinding::MIRROR_SPACING_MS + 2,
                 qPrintable(QStringLiteral("%1 passes in %2 ms").arg(during).arg(elapsed)));
        auto *display = qobject_cast<QLabel *>(widget(PANEL_MAIN, MAIN_PIXVAL));
        // The last write must still reach the label after the loop ends.
        QTRY_COMPARE(display->text(), QStringLiteral("%1 px").arg(g_cycles));
    }

    // Select-all makes the typed digits replace the old value. Return must then give
    // EVENT_VAL_CHANGED followed by EVENT_COMMIT, and both callbacks must already see 345 in the
    // store.
    void userEditIsInTheStoreBeforeTheCallbackRuns()
    {
        InstallCtrlCallback(PANEL_MAIN, MAIN_NEDITEdgeLeft, Record);
        auto *spin = qobject_cast<QSpinBox *>(widget(PANEL_MAIN, MAIN_NEDITEdgeLeft));
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("345"));
        QTest::keyClick(spin, Qt::Key_Return);
        QCOMPARE(EventsOf(PANEL_MAIN, MAIN_NEDITEdgeLeft), (std::vector<int>{EVENT_VAL_CHANGED, EVENT_COMMIT}));
        for (const Received &r : g_events)
            QCOMPARE(r.valueSeen, 345.0);

        // A ring stores the chosen item's value, not its position.
        ClearListCtrl(PANEL_PARA1, PARA1_DROPpolarity);
        InsertListItem(PANEL_PARA1, PARA1_DROPpolarity, -1, "LOW", 7);
        InsertListItem(PANEL_PARA1, PARA1_DROPpolarity, -1, "HIGH", 9);
        SetCtrlVal(PANEL_PARA1, PARA1_DROPpolarity, 7);
        binding()->flushNow();
        InstallCtrlCallback(PANEL_PARA1, PARA1_DROPpolarity, Record);
        auto *ring = qobject_cast<QComboBox *>(widget(PANEL_PARA1, PARA1_DROPpolarity));
        QCOMPARE(ring->currentText(), QStringLiteral("LOW"));
        g_events.clear();
        // Emitting activated(1) stands for the user choosing the second item. The store must then
        // hold 9, and the first of the two callbacks must already see 9.
        emit ring->activated(1);
        QCOMPARE(GetCtrlValInt(PANEL_PARA1, PARA1_DROPpolarity), 9);
        QCOMPARE(g_events.size(), std::size_t(2));
        QCOMPARE(g_events[0].valueSeen, 9.0);
        // The logic correcting the value inside its callback wins on the next pass.
        SetCtrlVal(PANEL_PARA1, PARA1_DROPpolarity, 7);
        binding()->flushNow();
        QCOMPARE(ring->currentText(), QStringLiteral("LOW"));
    }

    void nothingOverlapsOrIsCutAtTheSmallestSize_data()
    {
        QTest::addColumn<bool>("otherState");
        QTest::newRow("start-up layout") << false;
        // Video view, TCP/IP link, trigger displays and XFLASH controls shown.
        QTest::newRow("other controls shown") << true;
    }
    void nothingOverlapsOrIsCutAtTheSmallestSize()
    {
        QFETCH(bool, otherState);
        // Swaps the start-up layout for its other visible set and puts long texts into the status
        // fields, so their widest forms are checked at the smallest size.
        if (otherState) {
            const std::pair<int, int> show[] = {
                {PANEL_MAIN, MAIN_VIDEOGRAPH}, {PANEL_MAIN, MAIN_TOGGButtonRaw}, {PANEL_MAIN, MAIN_HOST},
                {PANEL_MAIN, MAIN_DARKPIX}, {PANEL_MAIN, MAIN_TRIGLAMP}, {PANEL_MAIN, MAIN_LAMP2A},
                {PANEL_MAIN, MAIN_LAMP2B}, {PANEL_CONN, CONN_STRINGipAddress}, {PANEL_CONN, CONN_StringPortNumber},
                {PANEL_CONN, CONN_TCPONLY}, {PANEL_CALIB, CALIB_RBTHeader}, {PANEL_CALIB, CALIB_RBTLookup},
                {PANEL_CALIB, CALIB_ReadXFLASH}, {PANEL_CALIB, CALIB_WriteXFLASH}};
            const std::pair<int, int> hide[] = {
                {PANEL_MAIN, MAIN_ROLLGRAPH}, {PANEL_MAIN, MAIN_TOGGButtonZoom}, {PANEL_MAIN, MAIN_COMPORT},
                {PANEL_CONN, CONN_NUMrs232comport}, {PANEL_CONN, CONN_DROPBaudRate},
                {PANEL_CONN, CONN_CBTNChangeBaudRate}, {PANEL_CALIB, CALIB_XFLASH_COVER}};
            for (auto [p, c] : show)
                SetCtrlAttribute(p, c, ATTR_VISIBLE, 1);
            for (auto [p, c] : hide)
                SetCtrlAttribute(p, c, ATTR_VISIBLE, 0);
            SetCtrlVal(PANEL_MAIN, MAIN_EVALMODE_TEXT, "EDGE RIGHT");
            SetCtrlVal(PANEL_REC, REC_STATUS, "DATA-RECORDER: RS-232-BUSY ...");
            SetCtrlVal(PANEL_MAIN, MAIN_STATUS, "Parameter-frame received from file!  Transmission successful");
            SetCtrlVal(PANEL_CONN, CONN_STRINGipAddress, "192.168.100.200");
        }
        // Height comes first, then width: 548 and 780 give the 780 x 548 window that QTRY_COMPARE
        // expects.
        SetPanelSize(PANEL_MAIN, 548, 780);
        binding()->flushNow();
        QTRY_COMPARE(window->size(), QSize(780, 548));

        auto *mainTab = qobject_cast<QTabWidget *>(widget(PANEL_MAIN, MAIN_TAB));
        auto *calibTab = qobject_cast<QTabWidget *>(widget(PANEL_CALIB, CALIB_TAB));
        // Pairs of main-tab index and calibration sub-tab index. Only page 2 is visited with both
        // sub-tabs, 0 and 1.
        const std::pair<int, int> views[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {4, 0}};
        const QRect windowRect = window->rect();
        for (auto [page, sub] : views) {
            mainTab->setCurrentIndex(page);
            calibTab->setCurrentIndex(sub);
            binding()->flushNow();
            QApplication::processEvents();
            // Every visible control and its caption, in window coordinates.
            struct Item {
                QString name;
                QWidget *w;
                QRect r;
            };
            std::vector<Item> items;
            // Collects every visible control outside the help panel, plus each visible label that
            // is its buddy. All rectangles are mapped to window coordinates, so controls with
            // different parents can be compared.
            for (const CtrlSpec &row : ControlTable()) {
                QWidget *w = binding()->widget(row.panel, row.id);
                if (!w || !w->isVisible() || row.panel == PANEL_HELP)
                    continue;
                items.push_back({QLatin1String(row.name), w, QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size())});
                for (QLabel *l : window->findChildren<QLabel *>())
                    if (l->buddy() == w && l->isVisible())
                        items.push_back({QLatin1String(row.name) + QLatin1String(" caption"), l,
                                         QRect(l->mapTo(window.get(), QPoint(0, 0)), l->size())});
            }
            const QString where = QStringLiteral("page %1.%2: ").arg(page).arg(sub);
            for (const Item &it : items) {
                QVERIFY2(windowRect.contains(it.r), qPrintable(where + it.name + QLatin1String(" leaves the window")));
                // Not squeezed below what it needs to show its text.
                const QSize need = it.w->minimumSizeHint();
                const bool graph = qobject_cast<GraphView *>(it.w) != nullptr;
                const bool fixedSize = it.w->minimumHeight() == it.w->maximumHeight();
                if (!graph && !fixedSize && need.isValid()) {
                    QVERIFY2(it.r.width() >= std::min(need.width(), it.w->minimumWidth() > 0 ? it.w->minimumWidth() : need.width()),
                             qPrintable(where + it.name + QLatin1String(" is cut in width")));
                    QVERIFY2(it.r.height() >= need.height() - 1, qPrintable(where + it.name + QLatin1String(" is cut in height")));
                }
            }
            // Every pair is compared once. Pairs where one widget contains the other are skipped,
            // because a group box's rectangle always covers what it frames.
            for (std::size_t i = 0; i < items.size(); ++i)
                for (std::size_t j = i + 1; j < items.size(); ++j) {
                    const Item &a = items[i], &b = items[j];
                    if (a.w->isAncestorOf(b.w) || b.w->isAncestorOf(a.w))
                        continue;   // a group and what it frames
                    QVERIFY2(!a.r.intersects(b.r), qPrintable(where + a.name + QLatin1String(" overlaps ") + b.name));
                }
        }
    }

    void mnemonicsAreUniqueAmongTheControlsShownTogether()
    {
        auto *mainTab = qobject_cast<QTabWidget *>(widget(PANEL_MAIN, MAIN_TAB));
        auto *calibTab = qobject_cast<QTabWidget *>(widget(PANEL_CALIB, CALIB_TAB));
        // Returns the lower-cased character after the first single '&'. A doubled '&&' is a
        // literal ampersand and is skipped, and a trailing '&' is ignored. Example: in "Save &&
        // &Quit", the '&' at index 5 is followed by '&', so i moves past both; at index 8 the next
        // character is 'Q', and the result is 'q'.
        auto mnemonic = [](const QString &text) -> QChar {
            for (qsizetype i = 0; i + 1 < text.size(); ++i)
                if (text[i] == QLatin1Char('&')) {
                    if (text[i + 1] != QLatin1Char('&'))
                        return text[i + 1].toLower();
                    ++i;
                }
            return QChar();
        };
        // Every combination of main page and calibration sub-tab is checked, with a new set of
        // seen mnemonics for each view. The main tab texts are checked in every view because the
        // tab bar is always shown.
        for (int page = 0; page < mainTab->count(); ++page)
            for (int sub = 0; sub < calibTab->count(); ++sub) {
                mainTab->setCurrentIndex(page);
                calibTab->setCurrentIndex(sub);
                QApplication::processEvents();
                QMap<QChar, QString> seen;
                auto check = [&](const QString &text, const QString &owner) {
                    const QChar m = mnemonic(text);
                    if (m.isNull())
                        return;
                    QVERIFY2(!seen.contains(m), qPrintable(QStringLiteral("Alt+%1: %2 and %3").arg(m).arg(seen.value(m), owner)));
                    seen.insert(m, owner);
                };
                for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
                    if (b->isVisible())
                        check(b->text(), b->objectName() + QLatin1Char(' ') + b->text());
                for (QLabel *l : window->findChildren<QLabel *>())
                    if (l->isVisible() && l->buddy())
                        check(l->text(), l->text());
                for (int t = 0; t < mainTab->count(); ++t)
                    check(mainTab->tabText(t), mainTab->tabText(t));
            }
    }

    // Growing from 780 x 548 to 1200 x 800 adds 252 px of height. The roll graph must gain at
    // least 200 px of height and some width, while the status row keeps its height.
    void extraRoomGoesToTheGraphs()
    {
        QWidget *graph = widget(PANEL_MAIN, MAIN_ROLLGRAPH);
        QWidget *status = widget(PANEL_MAIN, MAIN_STATUS);
        window->resize(780, 548);
        QApplication::processEvents();
        const QSize graphSmall = graph->size();
        const int statusHeight = status->height();
        window->resize(1200, 800);
        QApplication::processEvents();
        QVERIFY(graph->height() >= graphSmall.height() + 200);
        QVERIFY(graph->width() > graphSmall.width());
        QCOMPARE(status->height(), statusHeight);
    }

    // A focused inner part, one with no object name or a "qt_" name, is traced up to the control
    // that owns it. Repeated names in a row are merged, so a control whose parts take several Tab
    // presses counts once. Nineteen presses must produce at least the 18 expected names, in order.
    void tabKeyGoesFromTheCommandsToTheMeasurementViewAndThePages()
    {
        widget(PANEL_MAIN, MAIN_BTNRun)->setFocus();
        QStringList names;
        for (int i = 0; i < 19; ++i) {
            QWidget *f = QApplication::focusWidget();
            QVERIFY(f);
            // The control a focused inner part belongs to.
            while (f && (f->objectName().isEmpty() || f->objectName().startsWith(QLatin1String("qt_"))))
                f = f->parentWidget();
            if (names.isEmpty() || names.last() != f->objectName())
                names << f->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const QStringList expected = {"MAIN_BTNRun", "MAIN_BTNStop", "MAIN_BTNVideo", "MAIN_BTNBigReadout", "MAIN_BTNCapability",
                                      "MAIN_BTNSend", "MAIN_BTNGet", "COMPARE_BUTTON", "MAIN_RBTRam", "MAIN_RBTEeprom", "MAIN_RBTFile", "MAIN_BINSWmillimeter",
                                      "MAIN_TOGGButtonZoom", "MAIN_NEDITEdgeLeft", "MAIN_NEDITEdgeRight",
                                      "MAIN_ButtonReset", "MAIN_TAB", "PARA1_DROPevalmode"};
        QCOMPARE(names.mid(0, expected.size()), expected);
    }

    void plotsKeepColourStyleAndWidth()
    {
        // Two identical plots; only the second handle is restyled as dashed. This shows that the
        // style applies to one plot and that the first keeps its solid pen.
        const double x[] = {1, 2, 3}, y[] = {10, 20, 15};
        PlotXY(PANEL_MAIN, MAIN_VIDEOGRAPH, x, y, 3, 0x008000);
        const int tracked = PlotXY(PANEL_MAIN, MAIN_VIDEOGRAPH, x, y, 3, 0x008000);
        SetPlotLineStyle(PANEL_MAIN, MAIN_VIDEOGRAPH, tracked, VAL_DASH, 1);
        PlotRectangle(PANEL_MAIN, MAIN_VIDEOGRAPH, 1.0, 0.0, 2.0, 5.0, 0x00FF00);
        binding()->flushNow();
        auto *graph = qobject_cast<GraphView *>(widget(PANEL_MAIN, MAIN_VIDEOGRAPH));
        QCOMPARE(graph->plotSeries().size(), std::size_t(3));
        const GraphSeries &stored = graph->plotSeries()[0];
        const GraphSeries &dashed = graph->plotSeries()[1];
        QVERIFY(!stored.area && !dashed.area);
        QCOMPARE(stored.pen.style(), Qt::SolidLine);
        QCOMPARE(dashed.pen.style(), Qt::DashLine);
        // 0x008000, read as 0xRRGGBB, is the colour (0, 128, 0), and the dashed series must keep
        // it.
        QCOMPARE(dashed.pen.color(), QColor(0, 128, 0));
        QCOMPARE(dashed.count(), 3);
        QVERIFY(graph->plotSeries()[2].area);
        // Deleting the plots empties the graph.
        DeleteGraphPlot(PANEL_MAIN, MAIN_VIDEOGRAPH, -1);
        binding()->flushNow();
        QCOMPARE(graph->plotSeries().size(), std::size_t(0));
    }

    // Closing only reports EVENT_CLOSE to the panel callback; the window must stay visible.
    // Resizing must produce EVENT_PANEL_SIZE, and SetPanelSize and SetPanelTitle must reach the
    // window from the store.
    void panelEventsGoToThePanelCallback()
    {
        InstallPanelCallback(PANEL_MAIN, RecordPanel);
        // Closing asks the callback; the window stays until the logic ends the loop.
        window->close();
        QTRY_VERIFY(std::find(PanelEvents.begin(), PanelEvents.end(), int(EVENT_CLOSE)) != PanelEvents.end());
        QVERIFY(window->isVisible());
        // A right double click on the panel itself, and the size the callback asks for.
        window->resize(1000, 700);
        // The point 2 px from the left edge, at half the height, is used as a spot on the panel
        // itself rather than on one of its controls.
        QTest::mouseDClick(window.get(), Qt::RightButton, {}, QPoint(2, window->height() / 2));
        QVERIFY(std::find(PanelEvents.begin(), PanelEvents.end(), int(EVENT_RIGHT_DOUBLE_CLICK)) != PanelEvents.end());
        QTRY_VERIFY(std::find(PanelEvents.begin(), PanelEvents.end(), int(EVENT_PANEL_SIZE)) != PanelEvents.end());
        SetPanelSize(PANEL_MAIN, 548, 780);
        QTRY_COMPARE(window->size(), QSize(780, 548));
        SetPanelTitle(PANEL_MAIN, "K-ORB-MX-Series CONTROL-PANEL");
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("K-ORB-MX-Series CONTROL-PANEL"));
    }

    void helpPanelFollowsTheStore()
    {
        QWidget *help = window->findChild<QWidget *>(QStringLiteral("HELP"));
        QVERIFY(help && !help->isVisible());
        ResetTextBox(PANEL_HELP, HELP_TEXT, "E-BEG:\nSet evaluation begin at the sensor.");
        // The arguments are top, then left: 120 and 200 give the widget position (200, 120).
        SetPanelPos(PANEL_HELP, 120, 200);
        DisplayPanel(PANEL_HELP);
        QTRY_VERIFY(help->isVisible());
        QCOMPARE(help->pos(), QPoint(200, 120));
        // Each control's rectangle is in the store, in window coordinates.
        QWidget *run = widget(PANEL_MAIN, MAIN_BTNRun);
        const QPoint p = run->mapTo(window.get(), QPoint(0, 0));
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_BTNRun, ATTR_LEFT), p.x());
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_BTNRun, ATTR_TOP), p.y());
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_BTNRun, ATTR_WIDTH), run->width());
        // A click on the help panel, and a press elsewhere, reach its callback.
        InstallPanelCallback(PANEL_HELP, RecordPanel);
        // The exact sequence must be one left click on the help panel followed by one lost-focus
        // event, caused by the press on the status line.
        QTest::mouseClick(help, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(widget(PANEL_MAIN, MAIN_STATUS), Qt::LeftButton);
        QCOMPARE(PanelEvents, (std::vector<int>{EVENT_LEFT_CLICK, EVENT_LOST_FOCUS}));
        HidePanel(PANEL_HELP);
        QTRY_VERIFY(!help->isVisible());
    }
};

// The class is declared in this .cpp, so its moc output is included at the end, and QTEST_MAIN
// supplies main().
QTEST_MAIN(WindowTest)
#include "window_test.moc"

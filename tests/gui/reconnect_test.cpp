// Run with no link open connects first, with the connection page's settings,
// through the real window: after a Disconnect, after the sensor went away, and
// not while the sensor is still away.
#include "link/session.h"
#include "realpanel.h"

#include "app/connection.h"
#include "link/flags.h"
#include "link/transport.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

namespace {
bool Measuring(const std::string &status) { return status == LOOP_OK_TEXT_A || status == LOOP_OK_TEXT_B; }

// Presses Run (F5 when `key`), and 500 ms into the loop notes the status line
// and presses Stop. Returns the status line seen then ("" when no loop ran that long).
std::string RunForAWhile(RealPanel &panel, bool key)
{
    auto seen = std::make_shared<std::string>();
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [seen, &panel, timer] {
        if (LoopsRunning() > 0) {
            *seen = RealPanel::status();
            panel.click("MAIN_BTNStop");
        }
        timer->deleteLater();
    });
    timer->start(500);
    if (key) {
        QTest::keyClick(panel.window(), Qt::Key_F5);
        RealPanel::pump(800);   // the loop runs inside, until the timer stops it
    } else {
        panel.click("MAIN_BTNRun");
        RealPanel::pump(400);
    }
    return *seen;
}
} // namespace

class ReconnectTest : public QObject {
    Q_OBJECT
private slots:
    void runConnectsAgainWhenNoLinkIsOpen()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        panel.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel.window()));
        const int port = panel.sim().port();
        QVERIFY(Measuring(RunForAWhile(panel, false)));

        // Disconnect: Run stays available and measures again after connecting.
        qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
        RealPanel::pump(50);
        panel.click("CONN_CBTNDisconnect");
        RealPanel::pump(300);
        QCOMPARE(Session().linkState.tcpcon, 0);
        QVERIFY(panel.widget("MAIN_BTNRun")->isEnabled());
        QVERIFY(panel.widget("MAIN_BTNVideo")->isEnabled());
        std::size_t logFrom = panel.connectionLog().size();
        QVERIFY(Measuring(RunForAWhile(panel, false)));
        QCOMPARE(Session().linkState.tcpcon, 1);
        QVERIFY2(panel.connectionLog().find("TRY TO CONNECT! ...\nTCP-server-connect successful!", logFrom) !=
                     std::string::npos,
                 panel.connectionLog().c_str());
        QCOMPARE(RealPanel::status(), std::string("Data-Transfer Stopped!"));

        // The sensor goes away: its closing leaves no link open, and F5 fails
        // on the refused connection without starting the loop.
        panel.sim().stop();
        RealPanel::pump(200);
        QCOMPARE(Session().linkState.tcpcon, 0);
        logFrom = panel.connectionLog().size();
        QVERIFY(RunForAWhile(panel, true).empty());
        const std::string refused = "Connection refused by 127.0.0.1:" + std::to_string(port);
        QCOMPARE(RealPanel::status(), refused);
        QVERIFY(panel.connectionLog().find(refused, logFrom) != std::string::npos);
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_RED));
        QCOMPARE(GetActiveTabPage(PANEL_MAIN, MAIN_TAB), int(TAB_CONN));
        // Nothing runs: Get and the other buttons act at once, not at a next loop.
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Stopped);
        QVERIFY(panel.widget("MAIN_BTNRun")->isEnabled());

        // Plugged back on the same port: F5 measures again.
        QVERIFY2(panel.sim().start({"--tcp", "127.0.0.1:" + std::to_string(port)}), panel.sim().error().c_str());
        QCOMPARE(panel.sim().port(), port);
        QVERIFY(Measuring(RunForAWhile(panel, true)));
        QCOMPARE(Session().linkState.tcpcon, 1);
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_BLACK));
    }

    // An unsent edit that a reconnection replaces with the sensor's value is
    // named with what was typed, in a message and in the connection status text.
    void aReconnectNamesTheEditsItReplaced()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        panel.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel.window()));
        const int port = panel.sim().port();
        auto *lower = qobject_cast<QSpinBox *>(panel.widget("PARA1_NEDITToleranceLO"));
        auto *upper = qobject_cast<QSpinBox *>(panel.widget("PARA1_NEDITToleranceUP"));
        QVERIFY(lower && upper);
        RealPanel::pump(100);
        const int sensorLower = lower->value();
        const int sensorUpper = upper->value();
        QVERIFY(sensorLower != 80);
        lower->setFocus();
        lower->selectAll();
        QTest::keyClicks(lower, QStringLiteral("80"));
        QTest::keyClick(lower, Qt::Key_Return);
        RealPanel::pump(80);
        QCOMPARE(lower->value(), 80);

        // The sensor goes away and comes back; F5 connects again.
        panel.sim().stop();
        RealPanel::pump(200);
        QVERIFY2(panel.sim().start({"--tcp", "127.0.0.1:" + std::to_string(port)}), panel.sim().error().c_str());
        const std::size_t logFrom = panel.connectionLog().size();
        panel.window()->activateWindow();
        QVERIFY(Measuring(RunForAWhile(panel, true)));
        QCOMPARE(lower->value(), sensorLower);
        QCOMPARE(upper->value(), sensorUpper);

        const std::string said = "Connecting replaced 1 unsent edit with the sensor's value:\n"
                                 "Tolerance \u2212: typed 80 px, sensor " + std::to_string(sensorLower) + " px";
        bool shown = false;
        for (const ShownPopup &p : panel.popups().shown)
            shown = shown || (p.kind == "message" && p.title == REPLACED_EDITS_TITLE && p.text == said);
        QVERIFY2(shown, said.c_str());
        QVERIFY(panel.connectionLog().find(said, logFrom) != std::string::npos);
    }

    // A reply announcing 65535 bytes ends Run and leaves more bytes in the
    // socket than the panel takes; the simulator then ends and starts again on
    // the same port. One press of F5 (or F7) reaches the new simulator and measures.
    void onePressMeasuresAgainAfterTheSensorCameBack_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("F5 Run") << int(Qt::Key_F5);
        QTest::newRow("F7 Video") << int(Qt::Key_F7);
    }
    void onePressMeasuresAgainAfterTheSensorCameBack()
    {
        QFETCH(int, key);
        RealPanel panel;
        QVERIFY2(panel.start({"--fault", "order 8 nth 50 huge-length"}), panel.error().c_str());
        panel.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel.window()));
        const int port = panel.sim().port();
        QTest::keyClick(panel.window(), Qt::Key_F5);   // returns when the fault has ended the loop
        RealPanel::pump(300);
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Failed);
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_RED));

        panel.sim().stop();
        RealPanel::pump(300);
        QTemporaryDir dir;
        const std::string log = dir.filePath(QStringLiteral("sim.log")).toStdString();
        QVERIFY2(panel.sim().start({"--tcp", "127.0.0.1:" + std::to_string(port), "--log", log}),
                 panel.sim().error().c_str());

        auto seen = std::make_shared<std::string>();
        QTimer::singleShot(600, [seen, &panel] {
            if (LoopsRunning() > 0) {
                *seen = RealPanel::status();
                panel.click("MAIN_BTNStop");
            }
        });
        QTest::keyClick(panel.window(), Qt::Key(key));
        RealPanel::pump(900);
        QVERIFY2(Measuring(*seen), seen->c_str());
        const std::vector<int> orders = RealPanel::loggedOrders(log);
        QVERIFY2(std::count(orders.begin(), orders.end(), 8) > 0, "no measurement request reached the simulator");
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_BLACK));
    }

    // Video connects the same way.
    void videoConnectsAgainAfterADisconnect()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
        RealPanel::pump(50);
        panel.click("CONN_CBTNDisconnect");
        RealPanel::pump(300);
        QCOMPARE(Session().linkState.tcpcon, 0);
        std::string seen;
        QTimer::singleShot(500, [&] {
            seen = RealPanel::status();
            panel.click("MAIN_BTNStop");
        });
        panel.click("MAIN_BTNVideo");
        QVERIFY2(Measuring(seen), seen.c_str());
        QCOMPARE(Session().linkState.tcpcon, 1);
    }
};

QTEST_MAIN(ReconnectTest)
#include "reconnect_test.moc"

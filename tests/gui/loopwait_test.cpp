// Clicks that arrive while a loop waits for the sensor's reply: Stop then Run
// or Video, and Disconnect, fast or slow. A request the link refuses because
// another one is awaited is no link failure, and a Disconnect ends the same way
// however quickly its button is released.
#include "link/session.h"
#include "realpanel.h"

#include "link/exchange.h"
#include "link/flags.h"
#include "link/frame.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {
// Calls `act` once, 100 ms after the first cycle of the loop has ended: the
// next request has just gone out, and its slow reply is awaited.
void WhenTheNextReplyIsAwaited(std::function<void()> act)
{
    auto *poll = new QTimer;
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act]() {
        if (RealPanel::status().rfind("Transmission successful", 0) != 0)
            return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(100, act);
    });
    poll->start();
}

bool Enabled(RealPanel &panel, const char *name) { return panel.widget(name)->isEnabled(); }
} // namespace

class LoopWaitTest : public QObject {
    Q_OBJECT
private slots:
    // While the video loop waits for a slow reply (1.2 s): F5, F7 and a Run press
    // that reaches the program before the window shows the dimming change
    // nothing; then Esc ends the wait at once, and the loop ends as stopped, not
    // as a lost link, long before the reply would have come.
    void stopThenRunWhileAReplyIsAwaited()
    {
        RealPanel panel;
        QVERIFY2(panel.start({"--fault", "order 8 delay 1200", "--fault", "order 9 delay 1200"}),
                 panel.error().c_str());
        panel.window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel.window()));

        bool runEnabledAtF5 = true;
        bool videoEnabledAtF5 = true;
        bool stillWaiting = false;
        std::string statusAfterLetThrough;
        double escAt = 0;
        WhenTheNextReplyIsAwaited([&]() {
            runEnabledAtF5 = Enabled(panel, "MAIN_BTNRun");
            videoEnabledAtF5 = Enabled(panel, "MAIN_BTNVideo");
            QTest::keyClick(panel.window(), Qt::Key_F5);
            QTest::keyClick(panel.window(), Qt::Key_F7);
            stillWaiting = ExchangeInProgress();
            CallCtrlCallback(PANEL_MAIN, MAIN_BTNRun, EVENT_LEFT_CLICK);
            CallCtrlCallback(PANEL_MAIN, MAIN_BTNRun, EVENT_COMMIT);
            statusAfterLetThrough = RealPanel::status();
            escAt = Timer();
            QTest::keyClick(panel.window(), Qt::Key_Escape);
        });
        panel.click("MAIN_BTNVideo");   // returns when the video loop has ended
        const double stoppedAfter = Timer() - escAt;
        RealPanel::pump(300);

        QVERIFY2(stoppedAfter < 0.6, std::to_string(stoppedAfter).c_str());
        QCOMPARE(RealPanel::status(), std::string("Data-Transfer Stopped!"));
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_BLACK));
        QCOMPARE(GetActiveTabPage(PANEL_MAIN, MAIN_TAB), int(TAB_PARA1));
        QVERIFY2(panel.connectionLog().find("Timeout") == std::string::npos, panel.connectionLog().c_str());
        QVERIFY(!runEnabledAtF5);
        QVERIFY(!videoEnabledAtF5);
        QVERIFY(stillWaiting);
        QCOMPARE(statusAfterLetThrough, std::string(EXCHANGE_BUSY_TEXT));
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Stopped);
        QCOMPARE(LoopsRunning(), 0);
        // The loop has ended: Run and Video are back, and Run measures again.
        QVERIFY(Enabled(panel, "MAIN_BTNRun"));
        QVERIFY(Enabled(panel, "MAIN_BTNVideo"));
        WhenTheNextReplyIsAwaited([&panel]() { panel.click("MAIN_BTNStop"); });
        panel.click("MAIN_BTNRun");
        QCOMPARE(RealPanel::status(), std::string("Data-Transfer Stopped!"));
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_BLACK));
    }

    void disconnectWhileAReplyIsAwaited_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::newRow("fast click") << true;
        QTest::newRow("slow click") << false;
    }

    // Disconnect pressed during the wait: the same texts and buttons whether the
    // release comes a few milliseconds later (inside the wait) or after the loop has ended.
    void disconnectWhileAReplyIsAwaited()
    {
        QFETCH(bool, fast);
        RealPanel panel;
        QVERIFY2(panel.start({"--fault", "order 8 delay 1200"}), panel.error().c_str());
        auto *tabs = qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"));
        QVERIFY(tabs);
        tabs->setCurrentIndex(TAB_CONN);
        RealPanel::pump(50);
        QWidget *disconnect = panel.widget("CONN_CBTNDisconnect");
        QVERIFY(disconnect && disconnect->isVisible());

        WhenTheNextReplyIsAwaited([&]() {
            if (fast)
                QTest::mouseClick(disconnect, Qt::LeftButton);
            else
                QTest::mousePress(disconnect, Qt::LeftButton);
        });
        panel.click("MAIN_BTNRun");   // returns when the loop has ended
        if (!fast) {
            RealPanel::pump(300);
            QTest::mouseRelease(disconnect, Qt::LeftButton);
        }
        RealPanel::pump(2500);   // longer than a reply time-out: nothing comes after

        QCOMPARE(RealPanel::status(), std::string("SENSOR DISCONNECTED!"));
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_BLACK));
        const std::string conn = panel.connectionLog();
        QVERIFY2(conn.size() >= 21 && conn.compare(conn.size() - 21, 21, "SENSOR DISCONNECTED!\n") == 0, conn.c_str());
        QVERIFY2(conn.find("Timeout") == std::string::npos, conn.c_str());
        QCOMPARE(Session().linkState.tcpcon, 0);
        QCOMPARE(Session().loopFlags.exit_flag, 0);
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Stopped);
        for (const char *name : {"MAIN_BTNStop", "MAIN_BTNSend", "MAIN_BTNGet"})
            QVERIFY2(!Enabled(panel, name), name);
        // Run and Video stay: they connect again before they start.
        for (const char *name : {"MAIN_BTNRun", "MAIN_BTNVideo"})
            QVERIFY2(Enabled(panel, name), name);
    }

    // Try to connect pressed while the loop waits: the loop ends after its
    // reply, then the link is opened anew and the sensor identified; no request
    // of the handshake is refused under the loop's wait.
    void connectAgainWhileAReplyIsAwaited()
    {
        RealPanel panel;
        QVERIFY2(panel.start({"--fault", "order 8 delay 1200"}), panel.error().c_str());
        auto *tabs = qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"));
        tabs->setCurrentIndex(TAB_CONN);
        RealPanel::pump(50);
        const unsigned before = Session().linkState.g_hconversation;
        WhenTheNextReplyIsAwaited([&panel]() { panel.click("CONN_CBTNTryToConnect"); });
        panel.click("MAIN_BTNRun");   // returns when the loop has ended
        RealPanel::pump(1000);

        QCOMPARE(Session().linkState.tcpcon, 1);
        QVERIFY(Session().linkState.g_hconversation != before);
        const std::string conn = panel.connectionLog();
        QVERIFY2(conn.find("Timeout") == std::string::npos, conn.c_str());
        QVERIFY2(conn.find("read error") == std::string::npos, conn.c_str());
        QVERIFY2(conn.rfind("TRY TO CONNECT!") != std::string::npos &&
                     conn.find("Echo Check - Line Ok!", conn.rfind("TRY TO CONNECT!")) != std::string::npos,
                 conn.c_str());
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_BLACK));
        QVERIFY(Enabled(panel, "MAIN_BTNRun"));
    }
};

QTEST_MAIN(LoopWaitTest)
#include "loopwait_test.moc"

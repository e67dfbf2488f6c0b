// A start or a connection that finds no sensor leaves the window ready to try
// again, through the real window: Run, Video and Get are enabled, nothing runs,
// the status line names the failure in one line, and F5 (or Get) connects and
// works once a sensor answers.
#include "link/session.h"
#include "realpanel.h"

#include "link/flags.h"
#include "link/transport.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QTabWidget>
#include <QTest>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <memory>
#include <string>

namespace {
bool Measuring(const std::string &status) { return status == LOOP_OK_TEXT_A || status == LOOP_OK_TEXT_B; }

// Presses F5 and, once the loop has run for 300 ms (connecting first may take
// a while on a loaded machine), notes the status line and presses Stop; after
// 30 s without a loop it presses Stop all the same. Returns the status line
// seen ("" when no loop ran).
std::string F5ForAWhile(RealPanel &panel)
{
    auto seen = std::make_shared<std::string>();
    QPointer<QTimer> watch = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    auto running = std::make_shared<QElapsedTimer>();
    started->start();
    watch->setInterval(20);
    QTimer *timer = watch;
    QObject::connect(timer, &QTimer::timeout, timer, [seen, started, running, timer, &panel] {
        if (LoopsRunning() > 0 && !running->isValid())
            running->start();
        const bool ranLongEnough = running->isValid() && running->elapsed() >= 300;
        if (!ranLongEnough && started->elapsed() < 30000)
            return;
        timer->stop();
        timer->deleteLater();
        if (LoopsRunning() > 0)
            *seen = RealPanel::status();
        panel.click("MAIN_BTNStop");
    });
    watch->start();
    panel.window()->activateWindow();
    QTest::keyClick(panel.window(), Qt::Key_F5);
    RealPanel::pump(300);
    // No loop ran (the press connected and failed): the watch goes now, not with the program.
    delete watch.data();
    return *seen;
}

// Nothing runs and Run, Video and Get may be pressed; the status line holds
// one line that says something.
void CheckReadyToTryAgain(RealPanel &panel)
{
    RealPanel::pump(100);   // the window shows the store's states
    QCOMPARE(LoopsRunning(), 0);
    QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Stopped);
    for (const char *button : {"MAIN_BTNRun", "MAIN_BTNVideo", "MAIN_BTNGet"})
        QVERIFY2(panel.widget(button)->isEnabled(), button);
    const std::string status = RealPanel::status();
    QVERIFY(!status.empty());
    QVERIFY2(status.find('\n') == std::string::npos, status.c_str());
    QCOMPARE(GetActiveTabPage(PANEL_MAIN, MAIN_TAB), int(TAB_CONN));
}
} // namespace

class FailedStartTest : public QObject {
    Q_OBJECT
private slots:
    void f5MeasuresOnceTheSensorAnswers_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("status");
        // A sensor that is there but does not answer (stopped): the echo fails.
        QTest::newRow("serial, no answer") << "serial" << true << "read error - not sync byte 0x55!";
        QTest::newRow("TCP, no answer") << "tcp" << true << "read error - not sync byte 0x55!";
        // Nothing listens on the port: the link does not open.
        QTest::newRow("TCP, nothing listens") << "tcp" << false << "Connection refused by 127.0.0.1:";
    }
    void f5MeasuresOnceTheSensorAnswers()
    {
        QFETCH(QString, link);
        QFETCH(bool, listening);
        QFETCH(QString, status);
        const bool serial = link == QStringLiteral("serial");
        RealPanel panel;
        SimProcess &sensor = panel.sim();
        int port = 0;
        if (listening) {
            QVERIFY2(sensor.start({}, serial), sensor.error().c_str());
            QVERIFY(sensor.signal(SIGSTOP));
        } else {
            port = RealPanel::closedPort();
        }
        const std::vector<std::string> options =
            serial ? std::vector<std::string>{"--serial", sensor.ptyPath()}
                   : std::vector<std::string>{"--tcp", "127.0.0.1:" + std::to_string(listening ? sensor.port() : port)};
        QVERIFY2(panel.startWithoutSensor(options), panel.error().c_str());
        QVERIFY2(RealPanel::status().rfind(status.toStdString(), 0) == 0, RealPanel::status().c_str());
        CheckReadyToTryAgain(panel);

        // The sensor answers now: one press of F5 connects and measures.
        if (listening) {
            QVERIFY(sensor.signal(SIGCONT));
            RealPanel::pump(200);   // its late reply to the first echo comes before the press
        } else
            QVERIFY2(sensor.start({"--tcp", "127.0.0.1:" + std::to_string(port)}), sensor.error().c_str());
        const std::size_t logFrom = panel.connectionLog().size();
        const std::string seen = F5ForAWhile(panel);
        QVERIFY2(Measuring(seen), (seen + " / " + RealPanel::status()).c_str());
        QVERIFY(Session().linkState.health.identified);
        QVERIFY2(panel.connectionLog().find("TRY TO CONNECT! ...", logFrom) != std::string::npos, panel.connectionLog().c_str());
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_BLACK));
    }

    // Try to connect to a sensor that does not answer, and Run's own try while
    // it still does not: both leave Run, Video and Get ready. Get then connects
    // once it answers, and reads the parameters.
    void aFailedConnectionLeavesRunVideoAndGetReady()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
        RealPanel::pump(50);
        QVERIFY(panel.sim().signal(SIGSTOP));

        panel.click("CONN_CBTNTryToConnect");
        RealPanel::pump(100);
        QCOMPARE(RealPanel::status(), std::string("read error - not sync byte 0x55!"));
        CheckReadyToTryAgain(panel);

        std::size_t logFrom = panel.connectionLog().size();
        QVERIFY(F5ForAWhile(panel).empty());
        QVERIFY2(panel.connectionLog().find("TRY TO CONNECT! ...", logFrom) != std::string::npos, panel.connectionLog().c_str());
        CheckReadyToTryAgain(panel);
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_RED));
        QVERIFY(!Session().linkState.health.identified);

        QVERIFY(panel.sim().signal(SIGCONT));
        RealPanel::pump(200);
        logFrom = panel.connectionLog().size();
        panel.click("MAIN_BTNGet");
        RealPanel::pump(200);
        QVERIFY2(panel.connectionLog().find("TRY TO CONNECT! ...", logFrom) != std::string::npos, panel.connectionLog().c_str());
        QVERIFY(Session().linkState.health.identified);
        QVERIFY(panel.widget("MAIN_BTNSend")->isEnabled());
        QCOMPARE(GetCtrlAttributeInt(PANEL_MAIN, MAIN_STATUS, ATTR_TEXT_COLOR), int(VAL_BLACK));
    }
};

QTEST_MAIN(FailedStartTest)
#include "failedstart_test.moc"

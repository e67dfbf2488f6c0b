// Any serial device, chosen in the window: a path typed into the connection
// page's device entry is connected, stored beside the port number, and a device
// that goes away during Run ends the loop with that cause; Run measures again
// once it is back. The simulator's pseudo-terminal stands in for a USB adapter.
#include "link/session.h"
#include "realpanel.h"

#include "link/exchange.h"
#include "link/flags.h"
#include "link/transport.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <string>

namespace {

bool Measuring(const std::string &status) { return status == LOOP_OK_TEXT_A || status == LOOP_OK_TEXT_B; }

void Type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

class SerialDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void aTypedDeviceIsConnectedStoredAndComesBackAfterItWentAway()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const std::string device = tmp.filePath(QStringLiteral("ttyUSB-sim")).toStdString();
        SimProcess sensor;
        QVERIFY2(sensor.start({"--pty-link", device, "--max-runtime", "120"}, true), sensor.error().c_str());

        RealPanel panel;
        QVERIFY2(panel.startWithoutSensor({"--tcp", "127.0.0.1:" + std::to_string(RealPanel::closedPort())}), panel.error().c_str());
        qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_CONN);
        RealPanel::pump(50);
        auto *protocol = qobject_cast<QComboBox *>(panel.widget("CONN_DROPComType"));
        auto *entry = qobject_cast<QComboBox *>(panel.widget("CONN_SERIALDEVICE"));
        QVERIFY(protocol && entry && entry->lineEdit());
        QVERIFY(!entry->isVisible());   // a TCP link: the serial controls are hidden
        protocol->setFocus();
        QTest::keyClick(protocol, Qt::Key_Up);   // RS-232
        RealPanel::pump(50);
        QCOMPARE(protocol->currentIndex(), 0);
        QVERIFY(entry->isVisible());

        // A path that is no serial device says what it is, in the same words
        // as the command line.
        const std::string regular = tmp.filePath(QStringLiteral("notes.txt")).toStdString();
        QFile notes(QString::fromStdString(regular));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        const std::pair<std::string, std::string> refused[] = {
            {"/nonexistent/ttyUSB9", "Serial device /nonexistent/ttyUSB9 is not present"},
            {regular, regular + " is a regular file, not a serial device"},
            {tmp.path().toStdString(), tmp.path().toStdString() + " is a directory, not a serial device"},
        };
        for (const auto &[path, said] : refused) {
            Type(entry->lineEdit(), QString::fromStdString(path));
            panel.click("CONN_CBTNTryToConnect");
            RealPanel::pump(100);
            QCOMPARE(RealPanel::status(), said);
            QVERIFY(Session().linkState.rs232con <= 0);
        }

        // The simulator's pseudo-terminal, typed as a path, is connected.
        Type(entry->lineEdit(), QString::fromStdString(device));
        panel.click("CONN_CBTNTryToConnect");
        RealPanel::pump(300);
        QCOMPARE(Session().linkState.rs232con, 1);
        QCOMPARE(Session().linkState.comtype, COMTYPE_RS232);
        QCOMPARE(ComDeviceName(Session().linkState.rs232port), device);
        QVERIFY2(panel.connectionLog().find("RS232 open-com-port: successful!\nEcho Check - Line Ok!") != std::string::npos,
                 panel.connectionLog().c_str());

        // Accept stores it beside the port number.
        panel.click("CONN_CBTNAcceptComSetting");
        RealPanel::pump(50);
        QFile file(panel.settingsDir() + QStringLiteral("/MX-Zelph.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray settings = file.readAll();
        QVERIFY2(settings.contains("COMM TYPE = 0\r\nRS232 PORT = 1\r\n"), settings.constData());
        QVERIFY2(settings.contains(QByteArray("RS232 DEVICE = \"") + device.c_str() + "\"\r\n"), settings.constData());

        // Run; the device goes away (the simulator ends, its link with it): the
        // loop ends naming the device, and the link is closed.
        std::string whileRunning;
        QTimer::singleShot(400, [&] {
            whileRunning = RealPanel::status();
            sensor.stop();
        });
        panel.click("MAIN_BTNRun");
        QTRY_COMPARE_WITH_TIMEOUT(LoopsRunning(), 0, 8000);
        QVERIFY2(Measuring(whileRunning), whileRunning.c_str());
        QCOMPARE(RealPanel::status(), "Serial device " + device + " is gone (unplugged?) - the link is closed");
        QVERIFY(Session().linkState.rs232con <= 0);
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Failed);

        // Still away: Run says so and does not start.
        RealPanel::pump(100);   // the buttons the loop's end enabled are shown so
        panel.click("MAIN_BTNRun");
        RealPanel::pump(100);
        QCOMPARE(RealPanel::status(), "Serial device " + device + " is not present");

        // Back: Run connects to it again and measures.
        QVERIFY2(sensor.start({"--pty-link", device, "--max-runtime", "120"}, true), sensor.error().c_str());
        std::string again;
        QTimer::singleShot(600, [&] {
            again = RealPanel::status();
            panel.click("MAIN_BTNStop");
        });
        RealPanel::pump(100);
        panel.click("MAIN_BTNRun");
        RealPanel::pump(200);
        QVERIFY2(Measuring(again), again.c_str());
        QCOMPARE(Session().linkState.rs232con, 1);
    }
};

QTEST_MAIN(SerialDeviceTest)
#include "serialdevice_test.moc"

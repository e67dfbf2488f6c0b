// Recording through the real window against the simulator: the record file
// cannot be changed under a running recording, the XFLASH exchange buttons
// stay dimmed while the sensor sends its frames on its own, and a recording
// that took all its samples completes even when Stop came during the last one.
#include "realpanel.h"

#include "recorder/recorder.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {
std::string RecorderStatus() { return GetCtrlValString(PANEL_REC, REC_STATUS); }

// Calls `act` once when the status line first starts with `prefix`.
void WhenStatusStartsWith(const std::string &prefix, std::function<void()> act)
{
    auto *poll = new QTimer;
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, prefix, act]() {
        if (GetCtrlValString(PANEL_MAIN, MAIN_STATUS).rfind(prefix, 0) != 0)
            return;
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start();
}

int DataLines(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        ++n;
    return n - 7;   // seven header lines
}


// The panel on the recorder page, recording into a file of its settings directory.
bool OpenOnRecorderPage(RealPanel &panel, const std::vector<std::string> &simOptions, int samples, std::string &file)
{
    if (!panel.start(simOptions))
        return false;
    qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_REC);
    RealPanel::pump(50);
    file = panel.settingsDir().toStdString() + "/first.dat";
    panel.popups().fileAnswers.push_back(file);
    panel.click("REC_PICBTNrecfile");
    qobject_cast<QSpinBox *>(panel.widget("REC_NUMsample"))->setValue(samples);
    if (auto *interval = qobject_cast<QDoubleSpinBox *>(panel.widget("REC_NUMinctime")); interval && interval->isEnabled())
        interval->setValue(0.1);
    return rec_fname == file;
}
} // namespace

class RecordingTest : public QObject {
    Q_OBJECT
private slots:
    void theRecordFileStaysWhileRecording_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QString>("end");
        QTest::newRow("stopped") << QString() << 1000 << QStringLiteral("DATA-RECORDER STOPPED!");
        QTest::newRow("completed") << QString() << 3 << QStringLiteral("DATA-RECORDER COMPLETED!");
        QTest::newRow("timed out") << QStringLiteral("order 8 from 3 timeout") << 1000 << QStringLiteral("DATA-REC. ERROR - TIMEOUT!");
        // Not a time-out: the recorder says what happened.
        QTest::newRow("error reply") << QStringLiteral("order 8 from 3 error 3") << 1000 << QStringLiteral("DATA-REC. ERROR - ERROR REPLY!");
    }
    // The file button is dimmed from the start to every end of a recording; a
    // press that reaches the program anyway changes nothing.
    void theRecordFileStaysWhileRecording()
    {
        QFETCH(QString, fault);
        QFETCH(int, samples);
        QFETCH(QString, end);
        RealPanel panel;
        std::vector<std::string> options;
        if (!fault.isEmpty())
            options = {"--fault", fault.toStdString()};
        std::string file;
        QVERIFY2(OpenOnRecorderPage(panel, options, samples, file), panel.error().c_str());
        QVERIFY(panel.widget("REC_PICBTNrecfile")->isEnabled());
        const std::string other = panel.settingsDir().toStdString() + "/other.dat";

        bool fileButtonEnabled = true;
        std::size_t popupsBefore = 0, popupsAfter = 0;
        int fileButtonDimmed = 0;
        WhenStatusStartsWith("Data-Recorder active!   Sample: 2", [&]() {
            fileButtonDimmed = GetCtrlAttributeInt(PANEL_REC, REC_PICBTNrecfile, ATTR_DIMMED);
            fileButtonEnabled = panel.widget("REC_PICBTNrecfile")->isEnabled();
            popupsBefore = panel.popups().shown.size();
            panel.popups().fileAnswers.push_back(other);
            CallCtrlCallback(PANEL_REC, REC_PICBTNrecfile, EVENT_COMMIT);
            popupsAfter = panel.popups().shown.size();
            if (end.startsWith(QStringLiteral("DATA-RECORDER STOPPED")))
                QTimer::singleShot(50, [&panel]() { panel.click("REC_PICBTNStopRecord"); });
        });
        panel.click("REC_CBTNStartRecord");   // returns when the recording has ended
        RealPanel::pump(100);

        QCOMPARE(QString::fromStdString(RecorderStatus()), end);
        QCOMPARE(fileButtonDimmed, 1);
        QVERIFY(!fileButtonEnabled);
        QCOMPARE(popupsAfter, popupsBefore);
        QCOMPARE(rec_fname, file);
        QVERIFY(DataLines(file) >= 2);
        QVERIFY(!std::ifstream(other).good());
        QVERIFY(panel.widget("REC_PICBTNrecfile")->isEnabled());
        QVERIFY(panel.widget("REC_CBTNStartRecord")->isEnabled());
    }

    // Started with no link open (no sensor at start-up) or after the sensor
    // closed the connection, the recording fails on its first request and says
    // what happened, not that the line timed out.
    void startedWithoutALinkSaysWhy_data()
    {
        QTest::addColumn<bool>("sensorAtStart");
        QTest::addColumn<QString>("recorder");
        QTest::addColumn<QString>("status");
        QTest::newRow("no sensor at start-up") << false << "DATA-REC. ERROR - NO LINK!" << "Data-Recorder error - no link open";
        QTest::newRow("closed by the sensor") << true << "DATA-REC. ERROR - CLOSED BY THE SENSOR!"
                                              << "Data-Recorder error - the sensor closed the connection";
    }
    void startedWithoutALinkSaysWhy()
    {
        QFETCH(bool, sensorAtStart);
        QFETCH(QString, recorder);
        QFETCH(QString, status);
        ResetControlStore();
        RealPanel panel;
        if (sensorAtStart) {
            QVERIFY2(panel.start(), panel.error().c_str());
            panel.sim().stop();
            RealPanel::pump(200);
        } else {
            QVERIFY2(panel.startWithoutSensor({"--tcp", "127.0.0.1:9"}), panel.error().c_str());
        }
        qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_REC);
        RealPanel::pump(50);
        panel.popups().fileAnswers.push_back(panel.settingsDir().toStdString() + "/nolink.dat");
        panel.click("REC_PICBTNrecfile");
        QVERIFY(panel.widget("REC_CBTNStartRecord")->isEnabled());
        panel.click("REC_CBTNStartRecord");   // returns when the recording has ended
        RealPanel::pump(50);
        QCOMPARE(QString::fromStdString(RecorderStatus()), recorder);
        QCOMPARE(QString::fromStdString(GetCtrlValString(PANEL_MAIN, MAIN_STATUS)), status);
    }

    // Stop during the request of the last sample: all samples are in the file,
    // so the recording completed.
    void stopDuringTheLastRequestCompletes()
    {
        RealPanel panel;
        std::string file;
        QVERIFY2(OpenOnRecorderPage(panel, {"--fault", "order 8 delay 500"}, 2, file), panel.error().c_str());
        WhenStatusStartsWith("Data-Recorder active!   Sample: 1", [&panel]() {
            QTimer::singleShot(100, [&panel]() { panel.click("REC_PICBTNStopRecord"); });
        });
        panel.click("REC_CBTNStartRecord");
        QCOMPARE(RecorderStatus(), std::string("DATA-RECORDER COMPLETED!"));
        QCOMPARE(GetCtrlValString(PANEL_MAIN, MAIN_STATUS), std::string("Data-Recorder completed successfully!"));
        QCOMPARE(DataLines(file), 2);
    }

    // In serial output mode 1 the sensor sends its frames on its own; an XFLASH
    // exchange meanwhile would drop them as unasked, so its buttons are dimmed
    // until the recording ends, and a press that reaches the program sends nothing.
    void xflashButtonsDimmedDuringATriggeredRecording()
    {
        RealPanel panel;
        std::string file;
        const std::string log = panel.settingsDir().toStdString() + "/requests.log";
        QVERIFY2(OpenOnRecorderPage(panel, {"--set", "RS-232-Mode=1", "--trigger-period", "100", "--log", log}, 5, file),
                 panel.error().c_str());
        QCOMPARE(GetCtrlValInt(PANEL_REC, REC_DROPrs232mode), 1);
        QVERIFY(panel.widget("CALIB_ReadXFLASH")->isEnabled());
        const std::size_t before = RealPanel::loggedOrders(log).size();

        bool readEnabled = true, writeEnabled = true;
        int readDimmed = 0, writeDimmed = 0;
        WhenStatusStartsWith("Data-Recorder active!   Sample: 1", [&]() {
            readDimmed = GetCtrlAttributeInt(PANEL_CALIB, CALIB_ReadXFLASH, ATTR_DIMMED);
            writeDimmed = GetCtrlAttributeInt(PANEL_CALIB, CALIB_WriteXFLASH, ATTR_DIMMED);
            CallCtrlCallback(PANEL_CALIB, CALIB_ReadXFLASH, EVENT_COMMIT);
            // The window shows the dimming by the time of a later frame.
            WhenStatusStartsWith("Data-Recorder active!   Sample: 3", [&]() {
                readEnabled = panel.widget("CALIB_ReadXFLASH")->isEnabled();
                writeEnabled = panel.widget("CALIB_WriteXFLASH")->isEnabled();
            });
        });
        const bool writeEnabledBefore = panel.widget("CALIB_WriteXFLASH")->isEnabled();
        panel.click("REC_CBTNStartRecord");
        RealPanel::pump(100);

        QCOMPARE(RecorderStatus(), std::string("DATA-RECORDER COMPLETED!"));
        QCOMPARE(DataLines(file), 5);
        QCOMPARE(readDimmed, 1);
        QCOMPARE(writeDimmed, 1);
        QVERIFY(!readEnabled);
        QVERIFY(!writeEnabled);
        QCOMPARE(RealPanel::loggedOrders(log).size(), before);   // nothing was asked during the recording
        QVERIFY(panel.widget("CALIB_ReadXFLASH")->isEnabled());
        QCOMPARE(panel.widget("CALIB_WriteXFLASH")->isEnabled(), writeEnabledBefore);
    }
};

QTEST_MAIN(RecordingTest)
#include "recording_test.moc"

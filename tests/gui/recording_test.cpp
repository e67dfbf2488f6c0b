// Recording through the real window against the simulator: the record file
// cannot be changed under a running recording, the XFLASH exchange buttons
// stay dimmed while the sensor sends its frames on its own, a recording that
// took all its samples completes even when Stop came during the last one, Start
// connects first as Run does, an early stop leaves a header that says what the
// file holds, and the record file can be typed.
#include "realpanel.h"

#include "link/session.h"
#include "recorder/recorder.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {
QString RecorderStatus() { return QString::fromStdString(GetCtrlValString(PANEL_REC, REC_STATUS)); }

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

// Line n (from 1) of a file, its CR kept.
std::string HeaderLine(const std::string &path, int n)
{
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < n && std::getline(in, line); ++i) {
    }
    return line;
}

// Replaces the text of an entry by typing, then Enter, as the operator does.
void TypeAndEnter(QLineEdit *edit, const QString &text)
{
    RealPanel::pump(50);   // the window shows the box enabled after a recording
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    RealPanel::pump(50);
}

// While it lives, a question stays open for a while before the panel's
// scripted popups answer it, as an operator takes time to read it.
class SlowConfirm : public PopupHandler {
public:
    SlowConfirm(ScriptedPopups &inner, int ms) : inner_(inner), ms_(ms) { SetPopupHandler(this); }
    ~SlowConfirm() override { SetPopupHandler(&inner_); }
    void message(const std::string &title, const std::string &text) override { inner_.message(title, text); }
    int confirm(const std::string &title, const std::string &text) override
    {
        RealPanel::pump(ms_);
        return inner_.confirm(title, text);
    }
    int fileSelect(const std::string &dir, const std::string &name, const std::string &filter, const std::string &title,
                   bool save, std::string &path) override
    {
        return inner_.fileSelect(dir, name, filter, title, save, path);
    }
    int choose(const std::string &title, const std::string &text, const std::vector<std::string> &answers) override
    {
        return inner_.choose(title, text, answers);
    }

private:
    ScriptedPopups &inner_;
    int ms_;
};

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

        QCOMPARE(RecorderStatus(), end);
        QCOMPARE(fileButtonDimmed, 1);
        QVERIFY(!fileButtonEnabled);
        QCOMPARE(popupsAfter, popupsBefore);
        QCOMPARE(rec_fname, file);
        QVERIFY(DataLines(file) >= 2);
        QVERIFY(!std::ifstream(other).good());
        QVERIFY(panel.widget("REC_PICBTNrecfile")->isEnabled());
        QVERIFY(panel.widget("REC_CBTNStartRecord")->isEnabled());
    }

    // With no sensor to connect to (none at start-up, or the sensor gone since),
    // Start connects first as Run does; that fails: nothing is recorded, no file
    // is made, the recorder says so and the status line names what failed.
    void withNoSensorNothingIsRecorded_data()
    {
        QTest::addColumn<bool>("sensorAtStart");
        QTest::newRow("no sensor at start-up") << false;
        QTest::newRow("the sensor went away") << true;
    }
    void withNoSensorNothingIsRecorded()
    {
        QFETCH(bool, sensorAtStart);
        ResetControlStore();
        RealPanel panel;
        int port = 9;
        if (sensorAtStart) {
            QVERIFY2(panel.start(), panel.error().c_str());
            port = panel.sim().port();
            panel.sim().stop();
            RealPanel::pump(200);
        } else {
            QVERIFY2(panel.startWithoutSensor({"--tcp", "127.0.0.1:9"}), panel.error().c_str());
        }
        qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"))->setCurrentIndex(TAB_REC);
        RealPanel::pump(50);
        const std::string file = panel.settingsDir().toStdString() + "/nolink.dat";
        panel.popups().fileAnswers.push_back(file);
        panel.click("REC_PICBTNrecfile");
        QVERIFY(panel.widget("REC_CBTNStartRecord")->isEnabled());
        panel.click("REC_CBTNStartRecord");
        RealPanel::pump(50);
        QCOMPARE(RecorderStatus(), QStringLiteral("DATA-REC. ERROR - NO LINK!"));
        QCOMPARE(GetCtrlAttributeInt(PANEL_REC, REC_STATUS, ATTR_TEXT_COLOR), int(VAL_RED));
        QCOMPARE(GetCtrlValString(PANEL_MAIN, MAIN_STATUS), "Connection refused by 127.0.0.1:" + std::to_string(port));
        QVERIFY(!std::ifstream(file).good());
        QVERIFY(panel.widget("REC_CBTNStartRecord")->isEnabled());
        QVERIFY(panel.widget("MAIN_BTNRun")->isEnabled());
    }

    // The sensor restarted on its port (its link closed): Start connects again
    // first, as Run does, and records every sample.
    void recordsAfterTheSensorClosedTheLink()
    {
        RealPanel panel;
        std::string file;
        QVERIFY2(OpenOnRecorderPage(panel, {}, 4, file), panel.error().c_str());
        const int port = panel.sim().port();
        panel.sim().stop();
        RealPanel::pump(200);
        QCOMPARE(Session().linkState.tcpcon, 0);
        QVERIFY2(panel.sim().start({"--tcp", "127.0.0.1:" + std::to_string(port)}), panel.sim().error().c_str());
        const std::size_t logFrom = panel.connectionLog().size();
        panel.click("REC_CBTNStartRecord");   // returns when the recording has ended
        RealPanel::pump(50);
        QCOMPARE(RecorderStatus(), QStringLiteral("DATA-RECORDER COMPLETED!"));
        QCOMPARE(DataLines(file), 4);
        QCOMPARE(HeaderLine(file, 4), std::string("Number of Samples:\t4\r"));
        QVERIFY2(panel.connectionLog().find("TRY TO CONNECT! ...", logFrom) != std::string::npos, panel.connectionLog().c_str());
    }

    // Stopped early over an existing file: the duration counts from the
    // answer to the overwrite question, the header says how many samples the
    // file holds, the stop is not shown as a fault, and the file reads back.
    void anEarlyStopKeepsTheFileTrue()
    {
        RealPanel panel;
        std::string file;
        QVERIFY2(OpenOnRecorderPage(panel, {}, 3, file), panel.error().c_str());
        panel.click("REC_CBTNStartRecord");
        QCOMPARE(RecorderStatus(), QStringLiteral("DATA-RECORDER COMPLETED!"));
        RealPanel::pump(100);   // the window shows Start enabled again

        // Again over the same file, the question open for 1.5 s; 100 samples
        // planned, Stop after the third.
        qobject_cast<QSpinBox *>(panel.widget("REC_NUMsample"))->setValue(100);
        SlowConfirm slow(panel.popups(), 1500);
        panel.popups().confirmAnswers.push_back(1);
        WhenStatusStartsWith("Data-Recorder active!   Sample: 3", [&panel]() { panel.click("REC_PICBTNStopRecord"); });
        panel.click("REC_CBTNStartRecord");
        RealPanel::pump(50);
        QCOMPARE(RecorderStatus(), QStringLiteral("DATA-RECORDER STOPPED!"));
        QCOMPARE(GetCtrlAttributeInt(PANEL_REC, REC_STATUS, ATTR_TEXT_COLOR), int(VAL_BLACK));
        const int lines = DataLines(file);
        QVERIFY2(lines >= 3 && lines <= 4, std::to_string(lines).c_str());
        QCOMPARE(HeaderLine(file, 4), "Number of Samples:\t" + std::to_string(lines) + "\r");
        // Three samples 0.1 s apart: well under a second, however long the question stood.
        QCOMPARE(GetCtrlValInt(PANEL_REC, REC_SECONDS), 0);
        QCOMPARE(GetCtrlValInt(PANEL_REC, REC_MINUTES), 0);
        // The page's figures and the command line read the file as it is.
        QVERIFY2(GetCtrlValString(PANEL_REC, REC_STATS).find("M-VALUE: count=" + std::to_string(lines) + " ") != std::string::npos,
                 GetCtrlValString(PANEL_REC, REC_STATS).c_str());
        const CliResult stats = RunCli({"stats", file});
        QCOMPARE(stats.exitCode, 0);
        QVERIFY2(stats.out.find("count=" + std::to_string(lines) + " ") != std::string::npos, stats.out.c_str());
    }

    // The record file typed into its box: the file button's checks and question.
    void aTypedRecordFile()
    {
        RealPanel panel;
        std::string first;
        QVERIFY2(OpenOnRecorderPage(panel, {}, 2, first), panel.error().c_str());
        auto *box = qobject_cast<QLineEdit *>(panel.widget("REC_FILENAME"));
        QVERIFY(box && !box->isReadOnly());
        const QString dir = panel.settingsDir();

        // A new file in the folder: taken, and recorded into.
        TypeAndEnter(box, dir + QStringLiteral("/typed.dat"));
        QCOMPARE(rec_fname, (dir + QStringLiteral("/typed.dat")).toStdString());
        panel.click("REC_CBTNStartRecord");
        QCOMPARE(RecorderStatus(), QStringLiteral("DATA-RECORDER COMPLETED!"));
        QCOMPARE(DataLines(rec_fname), 2);

        // Not a file that may be replaced, or no such folder: the record file stays.
        for (const QString &refused : {dir, dir + QStringLiteral("/no/such/folder.dat")}) {
            TypeAndEnter(box, refused);
            QCOMPARE(rec_fname, (dir + QStringLiteral("/typed.dat")).toStdString());
            QCOMPARE(box->text(), dir + QStringLiteral("/typed.dat"));
            QVERIFY2(RealPanel::status().rfind("Record file not changed: ", 0) == 0, RealPanel::status().c_str());
        }

        // An existing file, a name relative to the record file's folder: the
        // question; No keeps the file (the start asks again), Yes removes it.
        std::ofstream(first) << "keep me";
        const std::size_t asked = panel.popups().shown.size();
        panel.popups().confirmAnswers = {0};
        TypeAndEnter(box, QStringLiteral("first.dat"));
        QCOMPARE(rec_fname, first);
        QCOMPARE(panel.popups().shown.size(), asked + 1);
        QCOMPARE(panel.popups().shown.back().text, std::string("Output-File already exist! - Overwrite ?"));
        std::string kept;
        std::getline(std::ifstream(first), kept);
        QCOMPARE(kept, std::string("keep me"));
        panel.popups().confirmAnswers = {1};
        TypeAndEnter(box, dir + QStringLiteral("/typed.dat"));
        QCOMPARE(rec_fname, (dir + QStringLiteral("/typed.dat")).toStdString());
        QVERIFY(!std::ifstream(rec_fname).good());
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
        QCOMPARE(RecorderStatus(), QStringLiteral("DATA-RECORDER COMPLETED!"));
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

        QCOMPARE(RecorderStatus(), QStringLiteral("DATA-RECORDER COMPLETED!"));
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

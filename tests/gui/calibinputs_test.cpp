// The calibration pages on the real window against the simulator: a Calc over
// two objects at one pixel stores nothing and says why, a Calc whose slope
// Write would refuse fills in nothing and says why on the page, the inputs hold every
// value the calibration record holds and no more, Write never stores a slope
// not above 0 and asks before an implausible one, the inputs that differ from
// the sensor's calibration are framed, and the command line's fit refuses a
// line that is not there.
#include "link/session.h"
#include "realpanel.h"

#include "calib/calib.h"
#include "link/records.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <algorithm>

#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QProcess>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

QString Status() { return QString::fromStdString(GetCtrlValString(PANEL_MAIN, MAIN_STATUS)); }

// Selects the text of a numeric input and types into it, then Enter.
void Type(QAbstractSpinBox *box, const QString &text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

struct CliRun {
    int exitCode;
    QString out, err;
};

// How many stores of slope and offset (order 12 with parameter 2) the simulator's log holds.
int LoggedStores(const QString &logPath)
{
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(QString::fromLatin1(f.readAll()).count(QStringLiteral(" order=12 param=2 ")));
}

bool Marked(QWidget *w) { return w->property("mxzUnsent").toBool(); }

CliRun RunCli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(MXZ_CLI_PATH), args);
    p.waitForFinished(20000);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError())};
}

} // namespace

class CalibInputsTest : public QObject {
    Q_OBJECT

    RealPanel *panel = nullptr;

    void showCalibrationPage() { qobject_cast<QTabWidget *>(panel->widget("MAIN_TAB"))->setCurrentIndex(2); }

    // Ticks the object's step box (which runs the measurement) and presses its
    // Accept button while the values come in.
    void acceptObject(const char *step, const char *accept)
    {
        QTimer::singleShot(600, [this, accept] { panel->click(accept); });
        panel->click(step);
        RealPanel::pump(700);
    }

private slots:
    void init() { ResetControlStore(); }
    void cleanup()
    {
        delete panel;
        panel = nullptr;
    }

    void twoObjectsAtOnePixelGiveNoLineAndNoWrite()
    {
        panel = new RealPanel;
        // A still object without noise: both objects are read at the same pixel value.
        QVERIFY2(panel->start({"--object", "3000:730", "--noise", "0"}), panel->error().c_str());
        showCalibrationPage();
        auto *slope = qobject_cast<QDoubleSpinBox *>(panel->widget("CAL1_NUMslope"));
        auto *offset = qobject_cast<QSpinBox *>(panel->widget("CAL1_NUMoffset"));
        QVERIFY(slope && offset);
        const QString slopeBefore = slope->text(), offsetBefore = offset->text();

        acceptObject("CAL1_CheckStep1", "CAL1_ButtonAcceptObject1");
        acceptObject("CAL1_CheckStep2", "CAL1_ButtonAcceptObject2");
        QCOMPARE(pixel[0], pixel[1]);
        QVERIFY(panel->widget("CAL1_ButtonDoFit")->isEnabled());
        panel->click("CAL1_ButtonDoFit");
        RealPanel::pump(50);

        QCOMPARE(Status(), QString::fromLatin1(CALC_NO_LINE_TEXT));
        QVERIFY(!panel->widget("CAL1_ButtonSaveCalValues")->isEnabled());
        QCOMPARE(slope->text(), slopeBefore);
        QCOMPARE(offset->text(), offsetBefore);
    }

    // The second reading smaller than the first for the larger object: a
    // falling line, which Write would refuse. Calc refuses it itself, fills in
    // nothing and says why, whole, on the page at the window's smallest size;
    // the next outcome replaces that note.
    void calcRefusesAFallingLineOnThePage()
    {
        panel = new RealPanel;
        // Two still objects: the whole window reads from the first one's left
        // edge to the second one's right edge; a window that begins between
        // them reads the second one alone.
        QVERIFY2(panel->start({"--object", "1000:200", "--object", "3000:400", "--noise", "0"}), panel->error().c_str());
        panel->window()->resize(780, 548);
        showCalibrationPage();
        auto *slope = qobject_cast<QDoubleSpinBox *>(panel->widget("CAL1_NUMslope"));
        auto *offset = qobject_cast<QSpinBox *>(panel->widget("CAL1_NUMoffset"));
        auto *note = qobject_cast<QLabel *>(panel->widget("CAL1_NOTE"));
        QVERIFY(slope && offset && note);
        const QString slopeBefore = slope->text(), offsetBefore = offset->text();

        acceptObject("CAL1_CheckStep1", "CAL1_ButtonAcceptObject1");   // 7960 µm
        Type(qobject_cast<QAbstractSpinBox *>(panel->widget("MAIN_NEDITEdgeLeft")), QStringLiteral("2000"));
        panel->click("MAIN_BTNSend");
        RealPanel::pump(200);
        showCalibrationPage();
        acceptObject("CAL1_CheckStep2", "CAL1_ButtonAcceptObject2");   // 21960 µm
        QVERIFY2(pixel[1] > 0 && pixel[1] < pixel[0], qPrintable(QStringLiteral("%1 then %2 pixels").arg(pixel[0]).arg(pixel[1])));
        const double falling = (umeter[1] - umeter[0]) / (pixel[1] - pixel[0]);
        panel->click("CAL1_ButtonDoFit");
        RealPanel::pump(100);

        const QString refused = QStringLiteral("Calc refused: slope %1 \u00B5m/pixel is not above 0 (the larger object must give the "
                                               "larger reading) - slope and offset not filled in!")
                                    .arg(QString::fromStdString(CalibNumberText(falling)));
        QCOMPARE(Status(), refused);
        QVERIFY2(!QString::fromStdString(CalibNumberText(falling)).contains(QLatin1Char('e')), qPrintable(refused));   // plain, with the dot
        // Nothing filled in, nothing to write, nothing framed as an edit.
        QCOMPARE(slope->text(), slopeBefore);
        QCOMPARE(offset->text(), offsetBefore);
        QVERIFY(!panel->widget("CAL1_ButtonSaveCalValues")->isEnabled());
        RealPanel::pump(100);
        QVERIFY(!Marked(slope) && !Marked(offset));
        // The page says why, every word of it.
        QCOMPARE(note->text(), refused);
        QVERIFY(note->isVisible());
        QVERIFY2(note->heightForWidth(note->width()) <= note->height(),
                 qPrintable(QStringLiteral("%1 px of text in %2 px").arg(note->heightForWidth(note->width())).arg(note->height())));

        // The next Calc's outcome replaces the refusal: object 1 alone, now
        // read in the narrowed window, gives a rising line through the origin.
        acceptObject("CAL1_CheckStep1", "CAL1_ButtonAcceptObject1");
        panel->click("CAL1_ButtonDoFit");
        RealPanel::pump(100);
        QVERIFY2(slope->value() > 0.0, qPrintable(slope->text()));
        QVERIFY(panel->widget("CAL1_ButtonSaveCalValues")->isEnabled());
        QVERIFY2(!note->text().contains(QStringLiteral("refused")), qPrintable(note->text()));
    }

    void slopeAndOffsetInputsReachTheRecordsLimits()
    {
        panel = new RealPanel;
        QVERIFY2(panel->start(), panel->error().c_str());
        showCalibrationPage();
        auto *slope = qobject_cast<QDoubleSpinBox *>(panel->widget("CAL1_NUMslope"));
        auto *offset = qobject_cast<QSpinBox *>(panel->widget("CAL1_NUMoffset"));
        Type(slope, QStringLiteral("131071.5"));
        Type(offset, QStringLiteral("-20000000"));
        panel->popups().confirmAnswers.push_back(1);   // far from the model's pitch: asked first
        panel->click("CAL1_ButtonSaveCalValues");
        RealPanel::pump(100);
        // Sent as shown: 16384 x 131071.5, and the offset whole.
        QCOMPARE(Session().records.cal.UMSLOPE_x16384, 2147475456);
        QCOMPARE(Session().records.cal.UM_OFFSET, -20000000);
        QCOMPARE(slope->value(), 131071.5);
        QCOMPARE(offset->value(), -20000000);
    }

    void xflashSerialNumberHoldsWhatItShows()
    {
        panel = new RealPanel;
        QVERIFY2(panel->start(), panel->error().c_str());
        showCalibrationPage();
        // The service user reveals the XFLASH controls on the caption.
        QWidget *caption = panel->widget("CALIB_TEXTcalibration");
        QTest::mouseDClick(caption, Qt::RightButton, Qt::NoModifier, caption->rect().center());
        RealPanel::pump(50);
        QVERIFY(panel->widget("CALIB_WriteXFLASH")->isVisible());

        auto *serial = qobject_cast<QSpinBox *>(panel->widget("CAL2_SERNO"));
        QVERIFY(serial && serial->isEnabled());
        Type(serial, QStringLiteral("70000"));
        const int shown = serial->value();
        QVERIFY2(shown <= 65535, qPrintable(serial->text()));
        panel->click("CALIB_WriteXFLASH");
        Type(serial, QStringLiteral("1"));
        panel->click("CALIB_ReadXFLASH");
        RealPanel::pump(50);
        // What the sensor stored is what the field showed.
        QCOMPARE(serial->value(), shown);
        QCOMPARE(static_cast<int>(Session().records.cal.SER_NO), shown);
    }

    // A slope of 0 or below makes the sensor read every value as the offset.
    void writeRefusesASlopeNotAbove0_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("status");
        QTest::newRow("0") << QStringLiteral("0") << QStringLiteral("Write refused: slope 0 \u00B5m/pixel is not above 0 - nothing sent!");
        QTest::newRow("-2.5") << QStringLiteral("-2.5") << QStringLiteral("Write refused: slope -2.5 \u00B5m/pixel is not above 0 - nothing sent!");
    }
    void writeRefusesASlopeNotAbove0()
    {
        QFETCH(QString, typed);
        QFETCH(QString, status);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("req.log"));
        panel = new RealPanel;
        QVERIFY2(panel->start({"--log", log.toStdString()}), panel->error().c_str());
        showCalibrationPage();
        auto *slope = qobject_cast<QDoubleSpinBox *>(panel->widget("CAL1_NUMslope"));
        const int32_t held = Session().calHeld.cal.UMSLOPE_x16384;
        Type(slope, typed);
        panel->click("CAL1_ButtonSaveCalValues");
        RealPanel::pump(200);
        QCOMPARE(Status(), status);
        QCOMPARE(LoggedStores(log), 0);
        QCOMPARE(Session().calHeld.cal.UMSLOPE_x16384, held);
        // The XFLASH page's Write refuses it the same way.
        QWidget *caption = panel->widget("CALIB_TEXTcalibration");
        QTest::mouseDClick(caption, Qt::RightButton, Qt::NoModifier, caption->rect().center());
        RealPanel::pump(50);
        Type(qobject_cast<QDoubleSpinBox *>(panel->widget("CAL2_SLOPE")), typed);
        panel->click("CALIB_WriteXFLASH");
        RealPanel::pump(200);
        QCOMPARE(Status(), status);
        const std::vector<int> orders = RealPanel::loggedOrders(log.toStdString());
        QVERIFY(std::find(orders.begin(), orders.end(), 23) == orders.end());
    }

    // Calc on one object of 20000 µm: a slope far from the model's pitch. The
    // note is shown whole beside the inputs, and Write asks before it stores.
    void implausibleLineIsAskedAndItsNoteShownWhole()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("req.log"));
        panel = new RealPanel;
        QVERIFY2(panel->start({"--log", log.toStdString(), "--object", "3000:730", "--noise", "0"}), panel->error().c_str());
        showCalibrationPage();
        Type(qobject_cast<QSpinBox *>(panel->widget("CAL1_NUMdiameter1")), QStringLiteral("20000"));
        acceptObject("CAL1_CheckStep1", "CAL1_ButtonAcceptObject1");
        panel->click("CAL1_ButtonDoFit");
        RealPanel::pump(100);
        auto *note = qobject_cast<QLabel *>(panel->widget("CAL1_NOTE"));
        QVERIFY(note);
        QVERIFY2(Status().startsWith(QStringLiteral("Check the calibration: slope ")), qPrintable(Status()));
        // Every word of it on the page, at the window's smallest size too.
        QCOMPARE(note->text(), Status());
        QCOMPARE(note->toolTip(), note->text());
        QVERIFY(note->isVisible());
        QVERIFY2(note->heightForWidth(note->width()) <= note->height(),
                 qPrintable(QStringLiteral("%1 px of text in %2 px").arg(note->heightForWidth(note->width())).arg(note->height())));

        // No: nothing stored, and the note says so in place of the check.
        const int before = LoggedStores(log);
        const std::string checked = note->text().toStdString();
        panel->popups().confirmAnswers.push_back(0);
        panel->click("CAL1_ButtonSaveCalValues");
        RealPanel::pump(200);
        QCOMPARE(panel->popups().shown.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(panel->popups().shown[0].text), QString::fromStdString(CalibrationQuestion(checked)));
        QCOMPARE(LoggedStores(log), before);
        QCOMPARE(Status(), QStringLiteral("Calibration not written - nothing sent!"));
        QCOMPARE(note->text(), Status());
        // Yes: stored, the note gone.
        panel->popups().confirmAnswers.push_back(1);
        panel->click("CAL1_ButtonSaveCalValues");
        RealPanel::pump(200);
        QCOMPARE(LoggedStores(log), before + 1);
        QVERIFY(note->text().isEmpty());
    }

    // The inputs that differ from the sensor's calibration are framed; Discard
    // puts the sensor's back, Write and Read XF clear the frames.
    void calibrationInputsMarkedUntilDiscardWriteOrRead()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("req.log"));
        panel = new RealPanel;
        QVERIFY2(panel->start({"--log", log.toStdString()}), panel->error().c_str());
        showCalibrationPage();
        RealPanel::pump(100);
        auto *slope = qobject_cast<QDoubleSpinBox *>(panel->widget("CAL1_NUMslope"));
        auto *offset = qobject_cast<QSpinBox *>(panel->widget("CAL1_NUMoffset"));
        QVERIFY(Session().calHeld.known);
        const double sensorSlope = Session().calHeld.cal.UMSLOPE_x16384 / UMSLOPE_SCALE;
        const int sensorOffset = Session().calHeld.cal.UM_OFFSET;
        QCOMPARE(GetCtrlValDouble(PANEL_CAL1, CAL1_NUMslope), sensorSlope);
        QVERIFY(!Marked(slope) && !Marked(offset));

        Type(slope, QStringLiteral("7.5"));
        Type(offset, QStringLiteral("-40"));
        RealPanel::pump(100);
        QVERIFY(Marked(slope) && Marked(offset));
        QVERIFY(!Marked(panel->widget("CAL1_NUMdiameter1")));

        // Discard: the sensor's calibration again, nothing left for Write to change.
        panel->click("CAL1_CBTNDiscardCalib");
        RealPanel::pump(100);
        QCOMPARE(GetCtrlValDouble(PANEL_CAL1, CAL1_NUMslope), sensorSlope);
        QCOMPARE(offset->value(), sensorOffset);
        QVERIFY(!Marked(slope) && !Marked(offset));

        // Write: the sensor holds what the inputs show.
        Type(slope, QStringLiteral("7.5"));
        RealPanel::pump(100);
        QVERIFY(Marked(slope));
        panel->click("CAL1_ButtonSaveCalValues");
        RealPanel::pump(200);
        QCOMPARE(LoggedStores(log), 1);
        QCOMPARE(Session().calHeld.cal.UMSLOPE_x16384, 7 * 16384 + 8192);
        QVERIFY(!Marked(slope));

        // The XFLASH page's fields are framed the same way; Read XF clears them.
        QWidget *caption = panel->widget("CALIB_TEXTcalibration");
        QTest::mouseDClick(caption, Qt::RightButton, Qt::NoModifier, caption->rect().center());
        RealPanel::pump(50);
        auto *range = qobject_cast<QSpinBox *>(panel->widget("CAL2_UMRANGE"));
        Type(range, QString::number(range->value() + 1));
        Type(slope, QStringLiteral("8"));
        RealPanel::pump(100);
        QVERIFY(Marked(range) && Marked(slope));
        panel->click("CALIB_ReadXFLASH");
        RealPanel::pump(200);
        QVERIFY(!Marked(range) && !Marked(slope));
        QCOMPARE(slope->value(), 7.5);   // what the sensor stored
    }

    void commandLineFitRefusesWhatCalcRefuses_data()
    {
        QTest::addColumn<QStringList>("points");
        QTest::addColumn<QString>("text");
        QTest::newRow("same pixel") << QStringList{QStringLiteral("200:1000"), QStringLiteral("200:3000")}
                                    << QString::fromLatin1(CALC_NO_LINE_TEXT);
        QTest::newRow("one object at pixel 0") << QStringList{QStringLiteral("0:1000")} << QString::fromLatin1(CALC_NO_LINE_TEXT);
        QTest::newRow("slope beyond the record") << QStringList{QStringLiteral("1:0"), QStringLiteral("2:1000000")}
                                                 << QString::fromLatin1(CALC_OUT_OF_RANGE_TEXT);
        QTest::newRow("falling line") << QStringList{QStringLiteral("250:20000"), QStringLiteral("650:8000")}
                                      << QStringLiteral("Calc refused: slope -30 \u00B5m/pixel is not above 0 (the larger object "
                                                        "must give the larger reading) - slope and offset not filled in!");
        QTest::newRow("one object of 0 um") << QStringList{QStringLiteral("300:0")}
                                            << QStringLiteral("Calc refused: slope 0 \u00B5m/pixel is not above 0 (the object's "
                                                              "diameter must be above 0) - slope and offset not filled in!");
        QTest::newRow("offset beyond the record")
            << QStringList{QStringLiteral("100000:0"), QStringLiteral("100001:100000")} << QString::fromLatin1(CALC_OUT_OF_RANGE_TEXT);
    }
    void commandLineFitRefusesWhatCalcRefuses()
    {
        QFETCH(QStringList, points);
        QFETCH(QString, text);
        const CliRun r = RunCli(QStringList{QStringLiteral("calib"), QStringLiteral("fit")} + points);
        QCOMPARE(r.exitCode, 2);   // bad input: no sensor was asked
        QVERIFY2(r.err.contains(text), qPrintable(r.err));
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    }
};

QTEST_MAIN(CalibInputsTest)
#include "calibinputs_test.moc"

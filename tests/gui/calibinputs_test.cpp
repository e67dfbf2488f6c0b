// The calibration pages on the real window against the simulator: a Calc over
// two objects at one pixel stores nothing and says why, the inputs hold every
// value the calibration record holds and no more, and the command line's fit
// refuses a line that is not there.
#include "realpanel.h"

#include "calib/calib.h"
#include "link/records.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QDoubleSpinBox>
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

    void slopeAndOffsetInputsReachTheRecordsLimits()
    {
        panel = new RealPanel;
        QVERIFY2(panel->start(), panel->error().c_str());
        showCalibrationPage();
        auto *slope = qobject_cast<QDoubleSpinBox *>(panel->widget("CAL1_NUMslope"));
        auto *offset = qobject_cast<QSpinBox *>(panel->widget("CAL1_NUMoffset"));
        Type(slope, QStringLiteral("131071.5"));
        Type(offset, QStringLiteral("-20000000"));
        panel->click("CAL1_ButtonSaveCalValues");
        RealPanel::pump(100);
        // Sent as shown: 16384 x 131071.5, and the offset whole.
        QCOMPARE(records.cal.UMSLOPE_x16384, 2147475456);
        QCOMPARE(records.cal.UM_OFFSET, -20000000);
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
        QCOMPARE(static_cast<int>(records.cal.SER_NO), shown);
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
        QTest::newRow("offset beyond the record")
            << QStringList{QStringLiteral("100000:0"), QStringLiteral("100001:100000")} << QString::fromLatin1(CALC_OUT_OF_RANGE_TEXT);
    }
    void commandLineFitRefusesWhatCalcRefuses()
    {
        QFETCH(QStringList, points);
        QFETCH(QString, text);
        const CliRun r = RunCli(QStringList{QStringLiteral("calib"), QStringLiteral("fit")} + points);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(text), qPrintable(r.err));
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    }
};

QTEST_MAIN(CalibInputsTest)
#include "calibinputs_test.moc"

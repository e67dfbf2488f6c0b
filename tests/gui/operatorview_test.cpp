// What the operator sees first, on the real window against the simulator: the
// video axis named by the Video button, the roll graph's whole axis name at the
// smallest window size, the unit switch from a settings file with a stray
// value, the vendor logo and the identity texts' sizes; and the program's
// usage text without a display.
#include "realpanel.h"

#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/graphs.h"
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QToolButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace {

// Graph returns null when the widget is missing or is not a GraphView, so each caller checks the
// pointer before reading its axes.
GraphView *Graph(const RealPanel &panel, const char *name) { return qobject_cast<GraphView *>(panel.widget(name)); }

// The logo of the identity this program is built with, beside the program.
QString LogoFile() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("logo_ov.bmp")); }

} // namespace

// Each test builds its own RealPanel, so the window and simulator last for one test only; init
// clears the control store first, and cleanup removes the logo file that one test writes beside
// the program.
class OperatorViewTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetControlStore(); }
    void cleanup() { QFile::remove(LogoFile()); }

    void videoAxisIsNamedByTheVideoButton()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        // The timer presses Stop 500 ms later, while the Video click is still running its loop;
        // the graph is inspected only after the loop has ended.
        QTimer::singleShot(500, [&panel] { panel.click("MAIN_BTNStop"); });
        panel.click("MAIN_BTNVideo");
        RealPanel::pump(100);
        GraphView *video = Graph(panel, "MAIN_VIDEOGRAPH");
        QVERIFY(video && video->isVisible());
        QCOMPARE(video->axisX()->titleText(), QStringLiteral("Linear-image-sensor [pixel]"));

        // The unit switch names the axis its own way.
        auto *units = qobject_cast<BinarySwitch *>(panel.widget("MAIN_BINSWmillimeter"));
        QVERIFY(units);
        // The click must set the stored switch value to 1. The check below reads that value back
        // before it compares the axis title in millimetres.
        QTest::mouseClick(units->button(true), Qt::LeftButton);
        RealPanel::pump(100);
        QCOMPARE(GetCtrlValInt(PANEL_MAIN, MAIN_BINSWmillimeter), 1);
        QCOMPARE(video->axisX()->titleText(), QStringLiteral("Linear-image-sensor [mm]"));
    }

    void rollGraphKeepsItsWholeAxisNameAtTheSmallestSize()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        QTimer::singleShot(500, [&panel] { panel.click("MAIN_BTNStop"); });
        panel.click("MAIN_BTNRun");
        RealPanel::pump(100);
        // The size is checked first so that the axis-name check below runs at exactly 780 × 548.
        QCOMPARE(panel.window()->size(), QSize(780, 548));
        GraphView *roll = Graph(panel, "MAIN_ROLLGRAPH");
        QVERIFY(roll);
        // Whole, on one line or two.
        QString title = roll->axisY()->titleText();
        // A title broken after a hyphen keeps the hyphen, so "Measurement-<br>Value" becomes
        // "Measurement-Value"; any other break becomes a space. The hyphen rule must run first, or
        // "-<br>" would turn into "- ".
        title.replace(QLatin1String("-<br>"), QLatin1String("-")).replace(QLatin1String("<br>"), QLatin1String(" "));
        QCOMPARE(title, QStringLiteral("Measurement-Value [pixel]"));
    }

    void strayUnitSwitchStateIsReadAsPixels()
    {
        RealPanel panel;
        {
            QFile f(panel.settingsDir() + QStringLiteral("/MX-Zelph.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The stored value is 7, which is neither 0 nor 1. The switch must read it as 0
            // (pixels).
            f.write("[APPLICATION]\r\nGUI mmButtonState = 7\r\n");
        }
        QVERIFY2(panel.start(), panel.error().c_str());
        QCOMPARE(GetCtrlValInt(PANEL_MAIN, MAIN_BINSWmillimeter), 0);
        // After the window closes, the file is expected to hold the value rewritten as 0. The 800
        // ms pump lets the close finish before the file is read.
        panel.window()->close();
        RealPanel::pump(800);
        QFile f(panel.settingsDir() + QStringLiteral("/MX-Zelph.ini"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        QVERIFY2(written.contains("GUI mmButtonState = 0\r\n"), written.constData());
    }

    void logoBesideTheProgramIsShownAndTextsHaveTheirSizes()
    {
        // Any image will do here, because the test checks only that a pixmap is shown. The file is
        // written before the panel starts.
        QImage logo(120, 40, QImage::Format_RGB32);
        logo.fill(QColor(200, 30, 30));
        QVERIFY(logo.save(LogoFile(), "BMP"));
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        auto *picture = qobject_cast<QLabel *>(panel.widget("MAIN_LOGO"));
        QVERIFY(picture);
        QVERIFY(picture->isVisible());
        QVERIFY(!picture->pixmap().isNull());
        auto pointSize = [&panel](const char *name) { return panel.widget(name)->font().pointSize(); };
        QCOMPARE(pointSize("MAIN_SOFTNAME"), 18);
        QCOMPARE(pointSize("MAIN_SOFTVERSION"), 11);
        QCOMPARE(pointSize("MAIN_MAKER_NAME"), 11);
    }

    // Each row gives the arguments, the expected exit code, the expected start of stdout and a
    // text that stderr must contain. An empty string skips that check. The rows with -style or
    // -platform check that the program's own options are still recognised after a Qt option and
    // its value.
    void usageWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("stdoutStart");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << QStringLiteral("usage: mx-zelph") << QString();
        QTest::newRow("--help after a Qt option")
            << QStringList{QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("--help")} << 0
            << QStringLiteral("usage: mx-zelph") << QString();
        QTest::newRow("unknown single dash") << QStringList{QStringLiteral("-x")} << 2 << QString()
                                             << QStringLiteral("unknown option '-x'");
        QTest::newRow("unknown after a Qt option")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-nonsense")} << 2 << QString()
            << QStringLiteral("unknown option '-nonsense'");
    }
    void usageWithoutADisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutStart);
        QFETCH(QString, stderrHas);
        // Without these variables the program has no display to use, so the usage text and the
        // option errors must be produced with no window at all.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(v));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MXZ_PANEL_PATH), args);
        // If the program has not finished after 20 s, the row fails instead of blocking the test
        // run.
        QVERIFY(p.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // The message includes stderr, so a wrong exit code shows what the program said.
        QVERIFY2(p.exitCode() == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(p.exitCode()).arg(err)));
        if (!stdoutStart.isEmpty())
            QVERIFY2(out.startsWith(stdoutStart), qPrintable(out));
        if (!stderrHas.isEmpty())
            QVERIFY2(err.contains(stderrHas), qPrintable(err));
    }
};

QTEST_MAIN(OperatorViewTest)
#include "operatorview_test.moc"

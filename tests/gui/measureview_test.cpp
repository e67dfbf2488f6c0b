// The measurement view on the real window against the simulator: connecting
// and Get leave the readings (the roll graph, its caption and Zoom) in front;
// the profile comes to the front only with Video, and stays after it; the
// threshold slider shows the whole video view, without the roll graph's
// caption and Zoom.
#include "realpanel.h"

#include "link/session.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

// Which of the two views the window shows, as the operator sees it.
enum class View { Readings, Profile, Mixed };

} // namespace

class MeasureViewTest : public QObject {
    Q_OBJECT

    RealPanel *panel = nullptr;

    bool shown(const char *name) const
    {
        QWidget *w = panel->widget(name);
        return w && w->isVisible();
    }

    View view() const
    {
        const bool roll = shown("MAIN_ROLLGRAPH"), caption = shown("MAIN_ROLLCAPTION"), zoom = shown("MAIN_TOGGButtonZoom");
        const bool video = shown("MAIN_VIDEOGRAPH"), raw = shown("MAIN_TOGGButtonRaw");
        if (roll && caption && zoom && !video && !raw)
            return View::Readings;
        if (video && raw && !roll && !caption && !zoom)
            return View::Profile;
        return View::Mixed;
    }

    QString describe() const
    {
        QString s;
        for (const char *name : {"MAIN_ROLLGRAPH", "MAIN_ROLLCAPTION", "MAIN_TOGGButtonZoom", "MAIN_VIDEOGRAPH", "MAIN_TOGGButtonRaw"})
            s += QStringLiteral("%1=%2 ").arg(QLatin1String(name)).arg(shown(name) ? 1 : 0);
        return s + QString::fromStdString(RealPanel::status());
    }

    // Runs a loop from its button for a moment and stops it with Stop.
    void runAndStop(const char *button)
    {
        QTimer::singleShot(400, [this] { panel->click("MAIN_BTNStop"); });
        panel->click(button);   // returns when the loop has ended
        RealPanel::pump(100);
    }

    void get()
    {
        panel->click("MAIN_BTNGet");
        RealPanel::pump(200);
    }

private slots:
    void init()
    {
        ResetControlStore();
        panel = new RealPanel;
        QVERIFY2(panel->start(), panel->error().c_str());
        RealPanel::pump(200);
    }
    void cleanup()
    {
        delete panel;
        panel = nullptr;
    }

    // No profile was ever asked for: the empty roll graph, then the last readings.
    void connectAndGetShowTheReadings()
    {
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Stopped);
        QVERIFY2(view() == View::Readings, qPrintable(QStringLiteral("after connecting: ") + describe()));
        get();
        QVERIFY2(view() == View::Readings, qPrintable(QStringLiteral("after Get: ") + describe()));

        runAndStop("MAIN_BTNRun");
        get();
        QVERIFY2(view() == View::Readings, qPrintable(QStringLiteral("after Run, Stop, Get: ") + describe()));

        // Connecting again from the connection page reads the parameters once more.
        qobject_cast<QTabWidget *>(panel->widget("MAIN_TAB"))->setCurrentIndex(4);
        panel->click("CONN_CBTNTryToConnect");
        RealPanel::pump(500);
        QVERIFY2(view() == View::Readings, qPrintable(QStringLiteral("after Try to connect: ") + describe()));
    }

    // After Video the profile stays in front through a Get; Run brings the readings back.
    void theProfileOnlyWithVideo()
    {
        runAndStop("MAIN_BTNVideo");
        QVERIFY2(view() == View::Profile, qPrintable(QStringLiteral("after Video, Stop: ") + describe()));
        get();
        QVERIFY2(view() == View::Profile, qPrintable(QStringLiteral("after Video, Stop, Get: ") + describe()));
        runAndStop("MAIN_BTNRun");
        QVERIFY2(view() == View::Readings, qPrintable(QStringLiteral("after Run, Stop: ") + describe()));
    }

    // The threshold slider draws its curve on the video graph: the whole video view comes to the front.
    void thresholdSliderShowsTheWholeVideoView()
    {
        qobject_cast<QTabWidget *>(panel->widget("MAIN_TAB"))->setCurrentIndex(1);
        QWidget *box = panel->widget("PARA2_SLIDEVideoThreshold");
        QVERIFY(box);
        auto *slider = box->findChild<QSlider *>();
        QVERIFY(slider && slider->isEnabled());
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Up);
        RealPanel::pump(200);
        QVERIFY2(view() == View::Profile, qPrintable(QStringLiteral("after the threshold slider: ") + describe()));
    }
};

QTEST_MAIN(MeasureViewTest)
#include "measureview_test.moc"

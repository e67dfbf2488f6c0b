// Parameter edits the sensor does not hold yet are framed on the pages; Send,
// Get and a file load clear the frames; Run says in the status row that the
// unsent edits are not in effect while it measures.
#include "link/session.h"
#include "realpanel.h"

#include "app/startup.h"
#include "link/flags.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

bool Marked(const RealPanel &panel, const char *name) { return panel.widget(name)->property("mxzUnsent").toBool(); }

// A tab showing that its page holds marks: its text in a colour of its own.
bool TabMarked(QTabWidget *tabs, int index) { return tabs->tabBar()->tabTextColor(index).isValid(); }

// One step of a spin box by the keyboard, as the operator does.
void Step(QWidget *w, Qt::Key key)
{
    w->setFocus();
    QTest::keyClick(w, key);
    RealPanel::pump(80);
}

} // namespace

class UnsentMarksTest : public QObject {
    Q_OBJECT
private slots:
    void framesEditsUntilSendOrGetAndRunSaysSo()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        auto *teach = qobject_cast<QSpinBox *>(panel.widget("PARA1_NEDITTeach"));
        QVERIFY(teach);
        RealPanel::pump(100);
        QVERIFY(!Marked(panel, "PARA1_NEDITTeach"));
        const int sensorTeach = teach->value();

        // An edit is framed; the edit undone is not; the other controls never are.
        Step(teach, Qt::Key_Up);
        QCOMPARE(teach->value(), sensorTeach + 1);
        QVERIFY(Marked(panel, "PARA1_NEDITTeach"));
        QVERIFY(!Marked(panel, "PARA1_DROPpolarity"));
        Step(teach, Qt::Key_Down);
        QVERIFY(!Marked(panel, "PARA1_NEDITTeach"));

        // Send to RAM: the sensor holds the edit, the frame goes.
        Step(teach, Qt::Key_Up);
        QVERIFY(Marked(panel, "PARA1_NEDITTeach"));
        panel.click("MAIN_BTNSend");
        RealPanel::pump(200);
        QCOMPARE(RealPanel::status(), std::string("Transmission successful - Line Ok!"));
        QVERIFY(!Marked(panel, "PARA1_NEDITTeach"));

        // Get replaces an edit with the sensor's value: the frame goes.
        auto *polarity = qobject_cast<QComboBox *>(panel.widget("PARA1_DROPpolarity"));
        QVERIFY(polarity);
        const int sensorPolarity = polarity->currentIndex();
        polarity->setFocus();
        QTest::keyClick(polarity, sensorPolarity == 0 ? Qt::Key_Down : Qt::Key_Up);
        RealPanel::pump(80);
        QVERIFY(polarity->currentIndex() != sensorPolarity);
        QVERIFY(Marked(panel, "PARA1_DROPpolarity"));
        panel.click("MAIN_BTNGet");
        RealPanel::pump(300);
        QCOMPARE(polarity->currentIndex(), sensorPolarity);
        QCOMPARE(teach->value(), sensorTeach + 1);   // what Send put into the sensor's RAM
        QVERIFY(!Marked(panel, "PARA1_DROPpolarity"));

        // Run with two unsent edits: one line in the status row while the loop
        // runs; the set-point shows the sensor's again, the other edit stays.
        Step(teach, Qt::Key_Up);
        polarity->setFocus();
        QTest::keyClick(polarity, sensorPolarity == 0 ? Qt::Key_Down : Qt::Key_Up);
        RealPanel::pump(80);
        auto *note = qobject_cast<QLabel *>(panel.window()->findChild<QLabel *>(QStringLiteral("MAIN_UNSENTNOTE")));
        QVERIFY(note);
        QVERIFY(!note->isVisible());
        QString noteWhileRunning;
        std::string statusWhileRunning;
        QTimer::singleShot(400, [&] {
            noteWhileRunning = note->isVisible() ? note->text() : QString();
            statusWhileRunning = RealPanel::status();
            panel.click("MAIN_BTNStop");
        });
        panel.click("MAIN_BTNRun");
        RealPanel::pump(100);
        QCOMPARE(noteWhileRunning, QStringLiteral("Run replaces the unsent set-point with the sensor's; 1 other unsent edit is not in effect."));
        QVERIFY(statusWhileRunning.find("Line Ok!") != std::string::npos);
        QCOMPARE(teach->value(), sensorTeach + 1);
        QVERIFY(!Marked(panel, "PARA1_NEDITTeach"));
        QVERIFY(Marked(panel, "PARA1_DROPpolarity"));
        QVERIFY(!note->isVisible());   // the loop has ended

        // Run with the one edit left: the plain line.
        QTimer::singleShot(300, [&] {
            noteWhileRunning = note->isVisible() ? note->text() : QString();
            panel.click("MAIN_BTNStop");
        });
        panel.click("MAIN_BTNRun");
        RealPanel::pump(100);
        QCOMPARE(noteWhileRunning, QStringLiteral("Run measures with the sensor's parameters: 1 unsent edit is not in effect."));
        panel.click("MAIN_BTNSend");
        RealPanel::pump(200);
        QVERIFY(!Marked(panel, "PARA1_DROPpolarity"));
    }

    // A mark means "the page differs from what the sensor holds", whatever put
    // the value there: a loaded file's values are marked like typed ones, and the
    // tab of a page with marks says so while another page is in front.
    void aFileLoadMarksWhatTheSensorDoesNotHoldAndTheTabsShowIt()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        auto *teach = qobject_cast<QSpinBox *>(panel.widget("PARA1_NEDITTeach"));
        QVERIFY(teach);
        QTabWidget *tabs = panel.window()->mainTab();
        RealPanel::pump(100);
        const int sensorTeach = teach->value();
        QVERIFY(!TabMarked(tabs, TAB_PARA1));
        panel.click("MAIN_RBTFile");
        RealPanel::pump(50);
        const std::string file = (panel.settingsDir() + QStringLiteral("/edits.ini")).toStdString();

        // Saving an edit to a file does not put it into the sensor.
        Step(teach, Qt::Key_Up);
        panel.popups().fileAnswers.push_back(file);
        panel.click("MAIN_BTNSend");
        RealPanel::pump(150);
        QVERIFY(Marked(panel, "PARA1_NEDITTeach"));
        QVERIFY(TabMarked(tabs, TAB_PARA1));
        Step(teach, Qt::Key_Down);
        QVERIFY(!Marked(panel, "PARA1_NEDITTeach"));
        QVERIFY(!TabMarked(tabs, TAB_PARA1));

        // Loaded from another page: the file's value differs from the sensor's.
        tabs->setCurrentIndex(TAB_CONN);
        panel.popups().fileAnswers.push_back(file);
        panel.click("MAIN_BTNGet");
        RealPanel::pump(150);
        QCOMPARE(RealPanel::status(), std::string("Parameter-frame received from file!"));
        QCOMPARE(teach->value(), sensorTeach + 1);
        QVERIFY(Marked(panel, "PARA1_NEDITTeach"));
        QVERIFY(TabMarked(tabs, TAB_PARA1));
        QVERIFY(tabs->tabToolTip(TAB_PARA1).contains(QStringLiteral("the sensor does not hold")));
        QVERIFY(!TabMarked(tabs, TAB_PARA2));
        QVERIFY(!TabMarked(tabs, TAB_CONN));

        // An edit on the second page marks its tab as well.
        auto *filter = qobject_cast<QComboBox *>(panel.widget("PARA2_DROP_FilterType"));
        QVERIFY(filter);
        filter->setFocus();
        QTest::keyClick(filter, filter->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
        RealPanel::pump(80);
        QVERIFY(TabMarked(tabs, TAB_PARA2));

        // Sent to the sensor's RAM: it holds them, nothing is marked.
        panel.click("MAIN_RBTRam");
        panel.click("MAIN_BTNSend");
        RealPanel::pump(200);
        QCOMPARE(RealPanel::status(), std::string("Transmission successful - Line Ok!"));
        QVERIFY(!Marked(panel, "PARA1_NEDITTeach"));
        QVERIFY(!TabMarked(tabs, TAB_PARA1));
        QVERIFY(!TabMarked(tabs, TAB_PARA2));
        QCOMPARE(tabs->tabToolTip(TAB_PARA1), QStringLiteral("Sensor parameters: evaluation, set-point, outputs"));
    }

    // Closing the window with unsent edits asks first: Cancel keeps the window,
    // Send sends them to the chosen target and then closes.
    void closingWithUnsentEditsAsksSendDiscardOrCancel()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        auto *teach = qobject_cast<QSpinBox *>(panel.widget("PARA1_NEDITTeach"));
        QVERIFY(teach);
        RealPanel::pump(100);
        Step(teach, Qt::Key_Up);
        QVERIFY(Marked(panel, "PARA1_NEDITTeach"));

        panel.popups().choiceAnswers = {2};   // Cancel
        panel.window()->close();
        RealPanel::pump(200);
        QVERIFY(!panel.popups().shown.empty());
        const ShownPopup asked = panel.popups().shown.back();
        QCOMPARE(asked.kind, std::string("choose"));
        QCOMPARE(asked.title, std::string(UNSENT_EDITS_TITLE));
        QCOMPARE(asked.text, std::string("1 parameter edit has not been sent to the sensor: Teach value.\nSend it before closing?"));
        QCOMPARE(Session().loopFlags.exit_flag, 0);
        QVERIFY(panel.window()->isVisible());
        QVERIFY(Marked(panel, "PARA1_NEDITTeach"));

        panel.popups().choiceAnswers = {0};   // Send
        panel.window()->close();
        RealPanel::pump(400);
        QCOMPARE(RealPanel::status(), std::string("Transmission successful - Line Ok!"));
        QVERIFY(!Marked(panel, "PARA1_NEDITTeach"));
        QCOMPARE(Session().loopFlags.exit_flag, 1);   // closing went on
    }

    // Discard closes at once; without unsent edits nothing is asked; Send while
    // a measurement runs ends it first, then sends and closes.
    void discardCloses_noEditsNoQuestion_sendDuringRun()
    {
        {
            RealPanel panel;
            QVERIFY2(panel.start(), panel.error().c_str());
            RealPanel::pump(100);
            panel.window()->close();
            RealPanel::pump(200);
            QVERIFY(panel.popups().shown.empty());
            QCOMPARE(Session().loopFlags.exit_flag, 1);
        }
        {
            RealPanel panel;
            QVERIFY2(panel.start(), panel.error().c_str());
            auto *teach = qobject_cast<QSpinBox *>(panel.widget("PARA1_NEDITTeach"));
            RealPanel::pump(100);
            Step(teach, Qt::Key_Up);
            panel.popups().choiceAnswers = {1};   // Discard
            panel.window()->close();
            RealPanel::pump(200);
            QCOMPARE(panel.popups().shown.size(), std::size_t(1));
            QCOMPARE(Session().loopFlags.exit_flag, 1);
            QVERIFY(RealPanel::status() != "Transmission successful - Line Ok!");
        }
        {
            RealPanel panel;
            QVERIFY2(panel.start(), panel.error().c_str());
            auto *polarity = qobject_cast<QComboBox *>(panel.widget("PARA1_DROPpolarity"));
            RealPanel::pump(100);
            polarity->setFocus();
            QTest::keyClick(polarity, polarity->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
            RealPanel::pump(80);
            QVERIFY(Marked(panel, "PARA1_DROPpolarity"));
            panel.popups().choiceAnswers = {0};   // Send
            bool runningWhenAsked = false;
            QTimer::singleShot(300, [&] {
                runningWhenAsked = LoopsRunning() > 0;
                panel.window()->close();
            });
            panel.click("MAIN_BTNRun");
            RealPanel::pump(600);
            QVERIFY(runningWhenAsked);
            QCOMPARE(LoopsRunning(), 0);
            QCOMPARE(RealPanel::status(), std::string("Transmission successful - Line Ok!"));
            QVERIFY(!Marked(panel, "PARA1_DROPpolarity"));
            QCOMPARE(Session().loopFlags.exit_flag, 1);
        }
    }
};

QTEST_MAIN(UnsentMarksTest)
#include "unsentmarks_test.moc"

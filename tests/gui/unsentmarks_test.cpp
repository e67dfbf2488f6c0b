// Parameter edits the sensor does not hold yet are framed on the pages; Send,
// Get and a file load clear the frames; Run says in the status row that the
// unsent edits are not in effect while it measures.
#include "realpanel.h"

#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

bool Marked(const RealPanel &panel, const char *name) { return panel.widget(name)->property("mxzUnsent").toBool(); }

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

    void aFileSaveKeepsTheFramesAndAFileLoadClearsThem()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        auto *teach = qobject_cast<QSpinBox *>(panel.widget("PARA1_NEDITTeach"));
        QVERIFY(teach);
        RealPanel::pump(100);
        const int sensorTeach = teach->value();
        panel.click("MAIN_RBTFile");
        RealPanel::pump(50);
        const std::string file = (panel.settingsDir() + QStringLiteral("/edits.ini")).toStdString();

        // Saving the edit to a file does not put it into the sensor.
        Step(teach, Qt::Key_Up);
        panel.popups().fileAnswers.push_back(file);
        panel.click("MAIN_BTNSend");
        RealPanel::pump(150);
        QVERIFY(Marked(panel, "PARA1_NEDITTeach"));

        // Loading the file shows its values: nothing is marked.
        Step(teach, Qt::Key_Up);
        panel.popups().fileAnswers.push_back(file);
        panel.click("MAIN_BTNGet");
        RealPanel::pump(150);
        QCOMPARE(teach->value(), sensorTeach + 1);
        QVERIFY(!Marked(panel, "PARA1_NEDITTeach"));
    }
};

QTEST_MAIN(UnsentMarksTest)
#include "unsentmarks_test.moc"

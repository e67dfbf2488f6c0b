// Right-click help on the real window for the controls of the window's own and
// the measurement view's figures: Compare, Large, the link indicator, the rate
// and readings displays and the lamps show their text in the help panel beside
// them, in a box that fits the text.
#include "realpanel.h"

#include "app/help.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

class ContextHelpTest : public QObject {
    Q_OBJECT

    RealPanel *panel = nullptr;

private slots:
    void initTestCase()
    {
        ResetControlStore();
        panel = new RealPanel;
        QVERIFY2(panel->start(), panel->error().c_str());
    }
    void cleanupTestCase()
    {
        delete panel;
        panel = nullptr;
    }

    void rightClickShowsTheText_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("startsWith");
        QTest::newRow("Compare") << "COMPARE_BUTTON" << int(COMPARE_BUTTON) << "COMPARE-BUTTON:";
        QTest::newRow("Large") << "MAIN_BTNBigReadout" << int(MAIN_BTNBigReadout) << "LARGE-BUTTON:";
        QTest::newRow("link indicator") << "LINK_INDICATOR" << int(LINK_INDICATOR) << "LINK-INDICATOR:";
        QTest::newRow("rate") << "MAIN_SCANRATE" << int(MAIN_SCANRATE) << "RATE [1/s]:";
        QTest::newRow("readings") << "MAIN_READINGRATE" << int(MAIN_READINGRATE) << "READINGS [1/s]:";
        QTest::newRow("OUT0 lamp") << "MAIN_LAMP1A" << int(MAIN_LAMP1A) << "OUT0-LAMP:";
        QTest::newRow("OUT1 lamp") << "MAIN_LAMP1B" << int(MAIN_LAMP1B) << "OUT1-LAMP:";
    }
    void rightClickShowsTheText()
    {
        QFETCH(QString, control);
        QFETCH(int, id);
        QFETCH(QString, startsWith);
        QWidget *w = panel->widget(qPrintable(control));
        QVERIFY(w && w->isVisible());
        auto *helpText = qobject_cast<QPlainTextEdit *>(panel->widget("HELP_TEXT"));
        QWidget *help = panel->window()->findChild<QWidget *>(QStringLiteral("HELP"));
        QVERIFY(helpText && help);
        // A part of the control (the indicator's word, a button's face) stands for it.
        QWidget *at = w->childAt(w->rect().center()) ? w->childAt(w->rect().center()) : w;
        QTest::mouseClick(at, Qt::RightButton, Qt::NoModifier, at->rect().center());
        RealPanel::pump(50);
        QVERIFY2(help->isVisible(), qPrintable(control));
        const QString text = helpText->toPlainText();
        QCOMPARE(text, QString::fromUtf8(HelpText(PANEL_MAIN, id)));
        QVERIFY2(text.startsWith(startsWith), qPrintable(text));
        QVERIFY(panel->window()->rect().contains(help->geometry()));
        // The box fits its text: nothing to scroll to.
        QCOMPARE(helpText->verticalScrollBar()->maximum(), 0);
        QCOMPARE(helpText->horizontalScrollBar()->maximum(), 0);
        // A right click only shows help: the Large view and the Compare dialog stay closed.
        QVERIFY(!panel->window()->findChild<QWidget *>(QStringLiteral("COMPARE_DIALOG")));
        QVERIFY(panel->widget("MAIN_TAB")->isVisible());
        // A click on the help panel hides it.
        QTest::mouseClick(helpText->viewport(), Qt::LeftButton);
        RealPanel::pump(50);
        QVERIFY(!help->isVisible());
    }
};

QTEST_MAIN(ContextHelpTest)
#include "contexthelp_test.moc"

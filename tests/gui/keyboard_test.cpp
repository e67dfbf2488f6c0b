// The real window by keyboard: Tab reaches every command, Ctrl+Tab turns the
// pages, every page has an Alt letter that no other visible control takes, and
// the commands leave the focus on a button, not in an input with its text
// selected.
#include "realpanel.h"

#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <map>

namespace {

QString FocusName()
{
    QWidget *w = QApplication::focusWidget();
    // A spin box's editor stands for its box.
    if (w && qobject_cast<QLineEdit *>(w) && qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

// The Alt letter of a text ("S&end": "E"), empty without one.
QString Mnemonic(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toUpper();
    }
    return {};
}

// The Alt letters that visible widgets take, each with who takes it.
std::multimap<QString, QString> VisibleMnemonics(QWidget *window)
{
    std::multimap<QString, QString> taken;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        auto take = [&](const QString &text) {
            const QString m = Mnemonic(text);
            if (!m.isEmpty())
                taken.emplace(m, QString(text).remove(QLatin1Char('&')));
        };
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            take(b->text());
        else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy())
            take(l->text());
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            take(g->title());
        else if (auto *bar = qobject_cast<QTabBar *>(w))
            for (int i = 0; i < bar->count(); ++i)
                take(bar->tabText(i));
    }
    return taken;
}

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

    RealPanel *panel = nullptr;

    QTabWidget *pages() const { return qobject_cast<QTabWidget *>(panel->widget("MAIN_TAB")); }

private slots:
    void init()
    {
        ResetControlStore();
        panel = new RealPanel;
        QVERIFY2(panel->start(), panel->error().c_str());
        panel->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel->window()));
    }
    void cleanup()
    {
        delete panel;
        panel = nullptr;
    }

    void tabReachesEveryCommand()
    {
        panel->widget("MAIN_NEDITEdgeLeft")->setFocus();
        QSet<QString> reached;
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.insert(FocusName());
        }
        for (const char *name : {"MAIN_BTNRun", "MAIN_BTNStop", "MAIN_BTNVideo", "MAIN_BTNBigReadout", "MAIN_BTNSend",
                                 "MAIN_BTNGet", "MAIN_RBTRam", "MAIN_RBTEeprom", "MAIN_RBTFile", "COMPARE_BUTTON"})
            QVERIFY2(reached.contains(QLatin1String(name)), name);
    }

    void ctrlTabTurnsThePages()
    {
        QTabWidget *tabs = pages();
        tabs->setCurrentIndex(0);
        // From the command bar, from an input of the measurement view and from a page.
        for (const char *from : {"MAIN_BTNStop", "MAIN_NEDITEdgeLeft", "PARA1_NEDITTeach"}) {
            tabs->setCurrentIndex(0);
            panel->widget(from)->setFocus();
            QWidget *target = QApplication::focusWidget();
            QTest::keyClick(target, Qt::Key_Tab, Qt::ControlModifier);
            QVERIFY2(tabs->currentIndex() == 1, from);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY2(tabs->currentIndex() == 0, from);
            // Round the ends.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY2(tabs->currentIndex() == tabs->count() - 1, from);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            QVERIFY2(tabs->currentIndex() == 0, from);
        }
        // The page the logic keeps is the page shown.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(GetActiveTabPage(PANEL_MAIN, MAIN_TAB), 1);
    }

    void everyPageHasItsOwnAltLetter()
    {
        QTabWidget *tabs = pages();
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            RealPanel::pump(20);
            const QString caption = tabs->tabText(page);
            QVERIFY2(!Mnemonic(caption).isEmpty(), qPrintable(caption));
            const auto taken = VisibleMnemonics(panel->window());
            for (auto it = taken.begin(); it != taken.end();) {
                const auto range = taken.equal_range(it->first);
                QStringList who;
                for (auto j = range.first; j != range.second; ++j)
                    who << j->second;
                QVERIFY2(who.size() == 1, qPrintable(caption + QStringLiteral(": Alt+") + it->first + QStringLiteral(" taken by ") + who.join(QStringLiteral(", "))));
                it = range.second;
            }
        }
        // Alt and the letter bring each page to the front.
        for (int page = tabs->count() - 1; page >= 0; --page) {
            const QString m = Mnemonic(tabs->tabText(page));
            QTest::keyClick(panel->window(), static_cast<Qt::Key>(m.at(0).unicode()), Qt::AltModifier);
            QCOMPARE(tabs->currentIndex(), page);
        }
        // The unit switch's caption letter puts the focus on its position that is on.
        QTest::keyClick(panel->window(), Qt::Key_U, Qt::AltModifier);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && focus->parentWidget() == panel->widget("MAIN_BINSWmillimeter"));
        QVERIFY(qobject_cast<QAbstractButton *>(focus)->isChecked());
    }

    // Video, Stop and Run pressed: the focus stays on the commands, and the
    // evaluation inputs keep their text unselected.
    void commandsKeepTheFocusOnTheButtons()
    {
        auto *ebeg = qobject_cast<QAbstractSpinBox *>(panel->widget("MAIN_NEDITEdgeLeft"));
        QStringList seen;
        auto check = [&](const char *when, const char *expected) {
            const QString f = FocusName();
            seen << QString::fromLatin1(when) + QStringLiteral(": ") + f;
            QVERIFY2(f == QLatin1String(expected), qPrintable(seen.join(QStringLiteral("; "))));
            QVERIFY2(!ebeg->hasFocus() && ebeg->findChild<QLineEdit *>()->selectedText().isEmpty(), when);
        };
        // Each loop runs inside its button's click: the checks and Stop come from timers.
        QTimer::singleShot(300, [&] {
            check("Video running", "MAIN_BTNStop");
            QTimer::singleShot(0, [&] { panel->click("MAIN_BTNStop"); });
        });
        panel->click("MAIN_BTNVideo");
        RealPanel::pump(200);
        check("after Video and Stop", "MAIN_BTNStop");
        QTimer::singleShot(300, [&] {
            check("Run running", "MAIN_BTNStop");
            QTimer::singleShot(0, [&] { panel->click("MAIN_BTNStop"); });
        });
        panel->click("MAIN_BTNRun");
        RealPanel::pump(200);
        check("after Run and Stop", "MAIN_BTNStop");
        // By keyboard as well: Space on the focused button.
        panel->widget("MAIN_BTNVideo")->setFocus();
        QTimer::singleShot(300, [&] {
            check("Video by Space", "MAIN_BTNStop");
            QTimer::singleShot(0, [&] { QTest::keyClick(panel->window(), Qt::Key_Escape); });
        });
        QTest::keyClick(panel->widget("MAIN_BTNVideo"), Qt::Key_Space);
        RealPanel::pump(200);
        check("after Escape", "MAIN_BTNStop");
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"

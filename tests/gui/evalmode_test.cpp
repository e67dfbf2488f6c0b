// Each evaluation mode, chosen on the first parameter page and sent to the
// sensor's RAM, measures what its label says: the simulator looks at two still
// objects (shadows at 850..1150 and 1500..1700), so the edges, the width, the
// centre and the gap between them all differ.
#include "realpanel.h"

#include "rt/controls.h"
#include "rt/rt.h"

#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <map>

class EvalModeTest : public QObject {
    Q_OBJECT
private slots:
    void theValueIsWhatTheLabelSays()
    {
        RealPanel panel;
        QVERIFY2(panel.start({"--object", "1000:300", "--object", "1600:200", "--noise", "0", "--motion-period", "0"}),
                 panel.error().c_str());
        auto *box = qobject_cast<QComboBox *>(panel.widget("PARA1_DROPevalmode"));
        QVERIFY(box);

        // What each label means, from the edges the panel shows (and the gap
        // the scene has between the two shadows).
        using Meaning = std::function<int(int left, int right)>;
        const std::map<QString, Meaning> meaning{
            {QStringLiteral("EDGE LEFT"), [](int l, int) { return l; }},
            {QStringLiteral("EDGE RIGHT"), [](int, int r) { return r; }},
            {QStringLiteral("WIDTH"), [](int l, int r) { return r - l; }},
            {QStringLiteral("CENTRE"), [](int l, int r) { return (l + r) / 2; }},
            {QStringLiteral("GAP"), [](int, int) { return 1500 - 1150; }},
        };
        QCOMPARE(box->count(), 5);
        for (int i = 0; i < box->count(); ++i) {
            const QString label = box->itemText(i);
            QVERIFY2(meaning.count(label), qPrintable("no meaning known for " + label));

            // Choose the mode with the keyboard as the operator does, send it to RAM.
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Home);
            for (int k = 0; k < i; ++k)
                QTest::keyClick(box, Qt::Key_Down);
            QCOMPARE(box->currentIndex(), i);
            panel.click("MAIN_RBTRam");
            panel.click("MAIN_BTNSend");
            RealPanel::pump(50);

            QTimer::singleShot(300, [&panel] { panel.click("MAIN_BTNStop"); });
            panel.click("MAIN_BTNRun");
            RealPanel::pump(50);

            QCOMPARE(QString::fromStdString(GetCtrlValString(PANEL_MAIN, MAIN_EVALMODE_TEXT)), label);
            const int left = GetCtrlValInt(PANEL_MAIN, MAIN_EDGE_LEFT);
            const int right = GetCtrlValInt(PANEL_MAIN, MAIN_EDGE_RIGHT);
            const int value = GetCtrlValInt(PANEL_MAIN, MAIN_PIXVAL);
            QVERIFY2(std::abs(left - 850) <= 3 && std::abs(right - 1700) <= 3,
                     qPrintable(QStringLiteral("edges %1 %2").arg(left).arg(right)));
            const int expected = meaning.at(label)(left, right);
            QVERIFY2(std::abs(value - expected) <= 3,
                     qPrintable(QStringLiteral("%1 shows %2, expected %3").arg(label).arg(value).arg(expected)));
        }
    }
};

QTEST_MAIN(EvalModeTest)
#include "evalmode_test.moc"

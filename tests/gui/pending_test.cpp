// Send and Get pressed after a loop has failed stay pending, and the next Run
// serves them with the target the operator chose when pressing them: RAM,
// EEPROM or the parameter file, not the RAM that the loop's start selects.
#include "link/session.h"
#include "realpanel.h"

#include "link/flags.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <QFile>
#include <QSpinBox>
#include <QTest>

#include <string>
#include <vector>

namespace {
} // namespace

class PendingTest : public QObject {
    Q_OBJECT
private slots:
    void pendingRequestsKeepTheirTarget()
    {
        RealPanel panel;
        const std::string log = panel.settingsDir().toStdString() + "/requests.log";
        const std::string file = panel.settingsDir().toStdString() + "/pending.ini";
        // Every second measurement request is refused: each Run serves its
        // pending requests in one good cycle, then fails on the next request.
        QVERIFY2(panel.start({"--log", log, "--fault", "order 8 every 2 error 3"}), panel.error().c_str());
        auto *tolerance = qobject_cast<QSpinBox *>(panel.widget("PARA1_NEDITToleranceUP"));
        QVERIFY(tolerance);

        panel.click("MAIN_BTNRun");
        QCOMPARE(Session().loopFlags.stop_flag, StopFlag::Failed);
        RealPanel::pump(50);   // the window shows the buttons the loop's end enabled

        struct Case {
            const char *targetButton;
            const char *button;     // MAIN_BTNSend or MAIN_BTNGet
            int tolerance;          // the panel's value when the button is pressed
            int served;             // the order the next Run sends for it; 0: none
        } cases[] = {
            // The file first, with a value the sensor never gets: Get from it must show it.
            {"MAIN_RBTFile", "MAIN_BTNSend", 111, 0},
            {"MAIN_RBTRam", "MAIN_BTNSend", 222, 1},
            {"MAIN_RBTEeprom", "MAIN_BTNSend", 222, 3},
            {"MAIN_RBTRam", "MAIN_BTNGet", 222, 2},
            {"MAIN_RBTEeprom", "MAIN_BTNGet", 222, 4},
            {"MAIN_RBTFile", "MAIN_BTNGet", 333, 0},
        };
        for (const Case &c : cases) {
            const QByteArray what = QByteArray(c.targetButton) + " + " + c.button;
            tolerance->setValue(c.tolerance);
            // Clicking the button that is on would switch it off (which selects RAM).
            const bool isRam = QByteArray(c.targetButton) == "MAIN_RBTRam";
            if (!isRam || GetCtrlValInt(PANEL_MAIN, MAIN_RBTRam) == 0)
                panel.click(c.targetButton);
            QCOMPARE(GetCtrlValInt(PANEL_MAIN, MAIN_RBTFile), QByteArray(c.targetButton) == "MAIN_RBTFile" ? 1 : 0);
            panel.popups().fileAnswers.push_back(file);
            panel.click(c.button);
            panel.popups().fileAnswers.clear();
            const std::size_t before = RealPanel::loggedOrders(log).size();

            panel.click("MAIN_BTNRun");
            QVERIFY2(Session().loopFlags.stop_flag == StopFlag::Failed, what.constData());
            RealPanel::pump(50);
            const std::vector<int> all = RealPanel::loggedOrders(log);
            const std::vector<int> orders(all.begin() + static_cast<long>(before), all.end());
            const std::vector<int> expected = c.served ? std::vector<int>{8, c.served, 8} : std::vector<int>{8, 8};
            QByteArray seen;
            for (int o : orders)
                seen += QByteArray::number(o) + " ";
            QVERIFY2(orders == expected, (what + ": sent " + seen).constData());
        }
        // The Get from the file showed the file's record, not the sensor's RAM.
        QCOMPARE(tolerance->value(), 111);
        QVERIFY(QFile::exists(QString::fromStdString(file)));
        QCOMPARE(Session().loopFlags.send_flag, 0);
        QCOMPARE(Session().loopFlags.get_flag, 0);
    }
};

QTEST_MAIN(PendingTest)
#include "pending_test.moc"

// The real window against the simulator: started as the program starts it,
// identified, and measuring when the operator presses Run and Stop.
#include "realpanel.h"

#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void identifiesTheSensorAndMeasures()
    {
        RealPanel panel;
        QVERIFY2(panel.start(), panel.error().c_str());
        // The handshake succeeded: the first parameter page is in front.
        auto *tabs = qobject_cast<QTabWidget *>(panel.widget("MAIN_TAB"));
        QVERIFY(tabs);
        QCOMPARE(tabs->currentIndex(), 0);

        // Run, then Stop from inside the loop as the operator's second click.
        QTimer::singleShot(400, [&panel] { panel.click("MAIN_BTNStop"); });
        panel.click("MAIN_BTNRun");
        RealPanel::pump(100);
        QCOMPARE(QString::fromStdString(GetCtrlValString(PANEL_MAIN, MAIN_STATUS)),
                 QStringLiteral("Data-Transfer Stopped!"));
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"

// The window rendered into PNG files, page by page and graph by graph.
#include "ui/screenshots.h"

#include "link/exchange.h"
#include "link/flags.h"
#include "link/session.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/binding.h"
#include "ui/comparedialog.h"
#include "ui/linkindicator.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>

QStringList SaveScreenshots(MainWindow &window, const QString &dir, const QString &prefix)
{
    StoreBinding *binding = window.binding();
    QTabWidget *mainTab = window.mainTab();
    QTabWidget *calibTab = window.calibTab();
    QStringList files;
    QDir().mkpath(dir);
    auto shot = [&](const QString &name) {
        binding->flushNow();
        QApplication::processEvents();
        binding->flushNow();
        const QString file = QDir(dir).filePath(prefix + name + QStringLiteral(".png"));
        if (window.grab().save(file))
            files << file;
    };
    const QSize small(780, 548), large(1180, 760);
    binding->flushNow();
    window.layout()->activate();
    window.resize(small);
    const char *pages[] = {"para1", "para2", "calib", "recorder", "connection"};
    for (int i = 0; i < mainTab->count(); ++i) {
        mainTab->setCurrentIndex(i);
        if (i == 2) {
            calibTab->setCurrentIndex(0);
            shot(QStringLiteral("calib-twopoint"));
            calibTab->setCurrentIndex(1);
            shot(QStringLiteral("calib-xflash"));
            calibTab->setCurrentIndex(0);
            continue;
        }
        shot(QString::fromLatin1(pages[i]));
    }
    mainTab->setCurrentIndex(0);
    // Both graphs of the measurement view, at the smallest size and larger.
    const Control roll = CtrlRef(PANEL_MAIN, MAIN_ROLLGRAPH);
    const bool rollShown = roll.visible, videoShown = CtrlRef(PANEL_MAIN, MAIN_VIDEOGRAPH).visible;
    for (int view = 0; view < 2; ++view) {
        // With a sensor connected, the graphs show what a short run draws.
        if (LinkIsOpen()) {
            static int cyclesLeft;
            cyclesLeft = view == 0 ? 150 : 3;
            SetLoopCycleHook([] {
                if (--cyclesLeft <= 0)
                    Session().loopFlags.stop_flag = StopFlag::Stopped;
            });
            const int button = view == 0 ? MAIN_BTNRun : MAIN_BTNVideo;
            CallCtrlCallback(PANEL_MAIN, button, EVENT_LEFT_CLICK);
            CallCtrlCallback(PANEL_MAIN, button, EVENT_COMMIT);
            SetLoopCycleHook(nullptr);
            // The indicator looks at the link after the run, as its next tick
            // would: whether a tick fell inside the short run does not show.
            if (auto *indicator = window.findChild<LinkIndicator *>())
                indicator->refresh();
        }
        SetCtrlAttribute(PANEL_MAIN, MAIN_ROLLGRAPH, ATTR_VISIBLE, view == 0 ? 1 : 0);
        SetCtrlAttribute(PANEL_MAIN, MAIN_VIDEOGRAPH, ATTR_VISIBLE, view == 0 ? 0 : 1);
        SetCtrlAttribute(PANEL_MAIN, MAIN_TOGGButtonZoom, ATTR_VISIBLE, view == 0 ? 1 : 0);
        SetCtrlAttribute(PANEL_MAIN, MAIN_TOGGButtonRaw, ATTR_VISIBLE, view == 0 ? 0 : 1);
        const QString name = view == 0 ? QStringLiteral("rollgraph") : QStringLiteral("videograph");
        window.resize(small);
        shot(name);
        window.resize(large);
        shot(name + QStringLiteral("-large"));
        // The large readout with the last reading and the figures of the run.
        auto *bigButton = window.findChild<QPushButton *>(QStringLiteral("MAIN_BTNBigReadout"));
        if (view == 0 && bigButton) {
            bigButton->setChecked(true);
            window.resize(small);
            shot(QStringLiteral("bigreadout"));
            window.resize(large);
            shot(QStringLiteral("bigreadout-large"));
            bigButton->setChecked(false);
        }
        // The capability view of the same run, its readings frozen as the chart's baseline.
        auto *capabilityButton = window.findChild<QPushButton *>(QStringLiteral("MAIN_BTNCapability"));
        if (view == 0 && capabilityButton) {
            capabilityButton->setChecked(true);
            window.resize(small);
            binding->flushNow();
            QApplication::processEvents();
            if (auto *freeze = window.findChild<QPushButton *>(QStringLiteral("CAP_FREEZE")))
                freeze->click();
            shot(QStringLiteral("capability"));
            capabilityButton->setChecked(false);
        }
    }
    SetCtrlAttribute(PANEL_MAIN, MAIN_ROLLGRAPH, ATTR_VISIBLE, rollShown ? 1 : 0);
    SetCtrlAttribute(PANEL_MAIN, MAIN_VIDEOGRAPH, ATTR_VISIBLE, videoShown ? 1 : 0);
    window.resize(small);
    // The help panel as a right click shows it.
    if (QWidget *w = binding->widget(PANEL_MAIN, MAIN_NEDITEdgeLeft)) {
        CallCtrlCallback(PANEL_MAIN, MAIN_NEDITEdgeLeft, EVENT_RIGHT_CLICK);
        Q_UNUSED(w);
        shot(QStringLiteral("help"));
        if (CtrlRef(PANEL_HELP, PANEL_SELF).visible)
            CallPanelCallback(PANEL_HELP, EVENT_LEFT_CLICK);
    }
    if (const QString file = QDir(dir).filePath(prefix + QStringLiteral("compare.png")); SaveCompareScreenshot(&window, file))
        files << file;
    return files;
}

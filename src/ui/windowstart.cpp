// The main window's start around the start-up.
#include "ui/windowstart.h"

#include "app/settingsfile.h"
#include "app/startup.h"
#include "rt/controls.h"
#include "ui/binding.h"
#include "ui/mainwindow.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace {

// A stored place is taken when the window would show on one of the screens
// there; a place on a screen that is gone leaves the window where the window
// system puts it.
bool OnSomeScreen(const QRect &frame)
{
    for (const QScreen *s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(frame))
            return true;
    return false;
}

} // namespace

void StartMainWindow(MainWindow *window, const StartOptions &options)
{
    StartUp(options);
    // The store's panel size and maximised state (the settings file's, or the
    // layout's) reach the window with the first mirror pass.
    window->binding()->flushNow();
    window->layout()->activate();
    const StoredWindowGeometry stored = StoredWindow();
    if (stored.hasPosition && !stored.maximized && OnSomeScreen(QRect(QPoint(stored.left, stored.top), window->size())))
        window->move(stored.left, stored.top);
    window->show();
    window->setFocus();
    if (QWidget *stop = FindControlWidget(window, PANEL_MAIN, MAIN_BTNStop))
        stop->setFocus();
}

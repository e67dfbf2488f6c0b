// The main window's start around the start-up.
#include "ui/session.h"

#include "app/startup.h"
#include "ui/binding.h"
#include "ui/mainwindow.h"

#include <QLayout>

void StartMainWindow(MainWindow *window, const StartOptions &options)
{
    StartUp(options);
    // The store's pending values reach the widgets and the layout settles before the window takes
    // its first size, the same 780 by 548 the screenshots use.
    window->binding()->flushNow();
    window->layout()->activate();
    window->resize(780, 548);
    window->show();
    window->setFocus();
    if (QWidget *stop = window->findChild<QWidget *>(QStringLiteral("MAIN_BTNStop")))
        stop->setFocus();
}

// The window rendered into PNG files (the --screenshot option): every page of
// the tab controls, the measurement view with each graph after a short run,
// and the help panel.
#pragma once

#include <QString>
#include <QStringList>

class MainWindow;

// Renders the window into PNG files in `dir`, each name starting with
// `prefix`: one per page of the tab controls, the roll and video graphs at
// the smallest size and larger (drawn by a short run when a sensor is
// connected), and one with the help panel shown. Returns the files written.
QStringList SaveScreenshots(MainWindow &window, const QString &dir, const QString &prefix);

// Popups answered with dialogs, and the wait cursor.
#pragma once

class QWidget;

// Installs the dialog popups and the wait cursor for the window; the previous
// handlers come back when the window goes.
void InstallDialogPopups(QWidget *window);
void RemoveDialogPopups();

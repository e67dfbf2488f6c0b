// The status texts of a session: its status line and its connection log, shown
// on the session's view (link/session.h).
#pragma once

#include "link/session.h"

#include <string>

// Shows szStatus in the status line.
void ShowStatus();
// Shows a text in the status line without storing it in szStatus.
void ShowStatusText(const std::string &text);
// Appends a text to the connection log (the connection page's status text).
void AppendConnStatus(const std::string &text);
// Shows szStatus, appends a line feed to it and appends the result to the connection log.
void ShowAndLogStatus();
// Colours the status line and the connection log (black, or red for a sensor
// that stopped answering or was refused).
void SetStatusColors(int color);
// Shows the number of the serial port being opened.
void ShowSerialPort(int port);

// The status text of the main panel and the connection status text.
#pragma once

#include "link/session.h"

#include <string>

// Shows szStatus in the status line.
void ShowStatus();
// The session's status sink (see StatusSink in link/session.h).
void SetStatusSink(StatusSink sink);
// Shows a text in the status line without storing it in szStatus.
void ShowStatusText(const std::string &text);
// Appends a text to the connection status text of the connection page.
void AppendConnStatus(const std::string &text);
// Shows szStatus, appends a line feed to it and appends the result to the connection status text.
void ShowAndLogStatus();
// Colours the status line and the connection status text (black, or red for a
// sensor that stopped answering or was refused).
void SetStatusColors(int color);

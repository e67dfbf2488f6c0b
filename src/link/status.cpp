// The status texts: what the session's view shows of them.
#include "link/status.h"

#include "link/session.h"

// Shows the text of the session in use; a view without a status line shows nothing.
void ShowStatus() { ShowStatusText(Session().szStatus); }

void ShowStatusText(const std::string &text)
{
    if (const SessionView &view = Session().view; view.statusLine)
        view.statusLine(text);
}

void AppendConnStatus(const std::string &text)
{
    if (const SessionView &view = Session().view; view.connLog)
        view.connLog(text);
}

// The status line gets the text without the newline. szStatus itself keeps the added "\n", so each
// call adds one line ending to it before it goes to the log.
void ShowAndLogStatus()
{
    ShowStatus();
    Session().szStatus += "\n";
    AppendConnStatus(Session().szStatus);
}

void SetStatusColors(int color)
{
    if (const SessionView &view = Session().view; view.statusColour)
        view.statusColour(color);
}

void ShowSerialPort(int port)
{
    if (const SessionView &view = Session().view; view.serialPort)
        view.serialPort(port);
}

// The status texts: the main panel's status line and the connection page's log.
#include "link/status.h"

#include "link/session.h"
#include "rt/controls.h"
#include "rt/rt.h"

void SetStatusSink(StatusSink sink) { Session().statusSink = sink; }

void ShowStatus() { ShowStatusText(Session().szStatus); }

void ShowStatusText(const std::string &text)
{
    SetCtrlVal(pPA, MAIN_STATUS, text);
    if (Session().statusSink)
        Session().statusSink(text);
}

void AppendConnStatus(const std::string &text) { AppendTextBox(pConn, CONN_STATUS, text); }

void ShowAndLogStatus()
{
    ShowStatus();
    Session().szStatus += "\n";
    AppendConnStatus(Session().szStatus);
}

void SetStatusColors(int color)
{
    SetCtrlAttribute(pConn, CONN_STATUS, ATTR_TEXT_COLOR, color);
    SetCtrlAttribute(pPA, MAIN_STATUS, ATTR_TEXT_COLOR, color);
}

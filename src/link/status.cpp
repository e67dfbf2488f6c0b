// The status texts: the main panel's status line and the connection page's log.
#include "link/status.h"

#include "rt/controls.h"
#include "rt/rt.h"

std::string szStatus;

void ShowStatus() { SetCtrlVal(pPA, MAIN_STATUS, szStatus); }

void ShowStatusText(const std::string &text) { SetCtrlVal(pPA, MAIN_STATUS, text); }

void AppendConnStatus(const std::string &text) { AppendTextBox(pConn, CONN_STATUS, text); }

void ShowAndLogStatus()
{
    ShowStatus();
    szStatus += "\n";
    AppendConnStatus(szStatus);
}

void SetStatusColors(int color)
{
    SetCtrlAttribute(pConn, CONN_STATUS, ATTR_TEXT_COLOR, color);
    SetCtrlAttribute(pPA, MAIN_STATUS, ATTR_TEXT_COLOR, color);
}

// The status texts: the main panel's status line and the connection page's log.
#include "link/status.h"

#include "rt/controls.h"
#include "rt/rt.h"

std::string szStatus;

namespace {
StatusSink g_statusSink = nullptr;
} // namespace

void SetStatusSink(StatusSink sink) { g_statusSink = sink; }

void ShowStatus() { ShowStatusText(szStatus); }

void ShowStatusText(const std::string &text)
{
    SetCtrlVal(pPA, MAIN_STATUS, text);
    if (g_statusSink)
        g_statusSink(text);
}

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

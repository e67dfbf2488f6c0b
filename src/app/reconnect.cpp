// Run, Video, Get and the recorder's Start with no sensor found on the link
// (after a failure, a Disconnect or a start that found none): one try to
// connect with the connection page's settings and the handshake, through Try
// to connect's own path, then the button does its work as always. A sensor
// unplugged and plugged back is measured again by pressing Run.
#include "app/reconnect.h"

#include "app/connection.h"
#include "app/handshake.h"
#include "link/flags.h"
#include "link/frame.h"
#include "link/exchange.h"
#include "link/health.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "link/transport.h"
#include "measure/measure.h"
#include "model/transfer.h"
#include "recorder/recorder.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <cctype>
#include <string>

namespace {

// False when the button must not go on: no sensor was found on the link and
// connecting failed. The failure then shows as a loop's does: the connection
// page in front and the texts in red (the open or handshake text stays in the
// status line); nothing runs, and the buttons are ready to try again.
bool ConnectFirst()
{
    // A running loop, a waiting request or a nested press: the button's own
    // callback refuses or starts as always.
    if (LoopsRunning() > 0 || ExchangeInProgress() || InsideAnotherCallback())
        return true;
    // A sensor that went away while its last reply stood unread left a link
    // that looks open: found closed now, it is connected again at this press.
    // A link on which the sensor did not answer the handshake is connected again too.
    if (LinkIsOpen() && LinkStillOpen() && !HandshakeUnanswered())
        return true;
    if (ConnectWithPageSettings() == 1)
        return true;
    SetActiveTabPage(pPA, MAIN_TAB, TAB_CONN);
    SetStatusColors(VAL_RED);
    ReadyToTryAgain();
    return false;
}

template <int (*Start)(int, int, int, void *, int, int)>
int ConnectThenStart(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)
{
    if (event == EVENT_COMMIT && !ConnectFirst())
        return 0;
    return Start(panel, control, event, callbackData, eventData1, eventData2);
}

// Get from a parameter file needs no sensor.
int ConnectThenGet(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)
{
    if (event == EVENT_COMMIT && Session().records.target != DATFILE && !ConnectFirst())
        return 0;
    return CC_BTNGet(panel, control, event, callbackData, eventData1, eventData2);
}

// The recorder's page says that it did not start and in a word why (the status
// line keeps the open or handshake text): no link, the sensor's silence in the
// recorder's own words, or a sensor that answered and was refused.
int ConnectThenRecord(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)
{
    if (event == EVENT_COMMIT && !ConnectFirst()) {
        std::string word = "SENSOR REFUSED";
        if (!LinkIsOpen()) {
            word = "NO LINK";
        } else if (HandshakeUnanswered()) {
            const LinkFault cause = Session().linkState.health.cause;
            word = cause == LinkFault::NoReply || cause == LinkFault::None ? "TIMEOUT" : LinkFaultWord(cause);
            for (char &c : word)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        SetCtrlVal(pRec, REC_STATUS, "DATA-REC. ERROR - " + word + "!");
        SetCtrlAttribute(pRec, REC_STATUS, ATTR_TEXT_COLOR, VAL_RED);
        return 0;
    }
    return CC_CBTNStartRecord(panel, control, event, callbackData, eventData1, eventData2);
}

} // namespace

void InstallReconnectCallbacks()
{
    InstallCtrlCallback(pPA, MAIN_BTNRun, ConnectThenStart<CC_BTNRun>);
    InstallCtrlCallback(pPA, MAIN_BTNVideo, ConnectThenStart<CC_BTNVideo>);
    InstallCtrlCallback(pPA, MAIN_BTNGet, ConnectThenGet);
    InstallCtrlCallback(pRec, REC_CBTNStartRecord, ConnectThenRecord);
}

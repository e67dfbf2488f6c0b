// Run and Video with no link open (after a failure or a Disconnect): one try to
// connect with the connection page's settings and the handshake, through Try to
// connect's own path, then the loop starts as always. A sensor unplugged and
// plugged back is measured again by pressing Run.
#include "app/reconnect.h"

#include "app/connection.h"
#include "link/flags.h"
#include "link/frame.h"
#include "link/exchange.h"
#include "link/session.h"
#include "link/status.h"
#include "link/transport.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"

namespace {

// False when the loop must not start: the link was closed and connecting
// failed. The failure then shows as a loop's does: the connection page in front
// and the texts in red (the open or handshake text stays in the status line).
bool ConnectForLoop()
{
    // A running loop, a waiting request or a nested press: the loop's own
    // callback refuses or starts as always.
    if (LoopsRunning() > 0 || ExchangeInProgress() || InsideAnotherCallback())
        return true;
    // A sensor that went away while its last reply stood unread left a link
    // that looks open: found closed now, it is connected again at this press.
    if (LinkIsOpen() && LinkStillOpen())
        return true;
    if (ConnectWithPageSettings() == 1)
        return true;
    SetActiveTabPage(pPA, MAIN_TAB, TAB_CONN);
    SetStatusColors(VAL_RED);
    Session().loopFlags.stop_flag = StopFlag::Failed;
    return false;
}

template <int (*Start)(int, int, int, void *, int, int)>
int ConnectThenStart(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)
{
    if (event == EVENT_COMMIT && !ConnectForLoop())
        return 0;
    return Start(panel, control, event, callbackData, eventData1, eventData2);
}

} // namespace

void InstallReconnectCallbacks()
{
    InstallCtrlCallback(pPA, MAIN_BTNRun, ConnectThenStart<CC_BTNRun>);
    InstallCtrlCallback(pPA, MAIN_BTNVideo, ConnectThenStart<CC_BTNVideo>);
}

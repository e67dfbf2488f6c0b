// The ride-through setting: the page's input sets what the loops read.
#include "app/ridethrough.h"

#include "link/flags.h"
#include "link/session.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <algorithm>

int CC_NUMkeepgoing(int panel, int control, int event, void *, int, int)
{
    // A running loop takes a new value at its next failed cycle.
    if (event == EVENT_VAL_CHANGED)
        Session().loopFlags.keep_going = std::clamp(GetCtrlValInt(panel, control), 0, KEEP_GOING_MAX);
    return 0;
}

void InstallRideThroughCallback() { InstallCtrlCallback(pConn, CONN_NUMkeepgoing, CC_NUMkeepgoing); }

void SetRideThrough(int cycles)
{
    Session().loopFlags.keep_going = std::clamp(cycles, 0, KEEP_GOING_MAX);
    SetCtrlVal(pConn, CONN_NUMkeepgoing, Session().loopFlags.keep_going);
}

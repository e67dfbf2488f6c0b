// Callbacks whose main action arrives with a later part of the program. Each
// answers the right click with its help text and, until its action is built,
// does nothing else (the recorder's mode ring already dims its controls).
#include "app/pending.h"

#include "app/help.h"
#include "link/flags.h"
#include "rt/controls.h"
#include "rt/rt.h"

void InstallPendingCallbacks()
{
    InstallCtrlCallback(pPA, MAIN_TOGGButtonZoom, CC_TOGGButtonZoom);
    InstallCtrlCallback(pPA, MAIN_ROLLGRAPH, CC_GRAPHRaw);
    InstallCtrlCallback(pPA, MAIN_VIDEOGRAPH, CC_GRAPHVideo);
    InstallCtrlCallback(pCal1, CAL1_NUMdiameter1, CC_NUMdiameter1);
    InstallCtrlCallback(pCal1, CAL1_NUMdiameter2, CC_NUMdiameter2);
    InstallCtrlCallback(pCal1, CAL1_NUMslope, CC_NUMslope);
    InstallCtrlCallback(pCal1, CAL1_NUMoffset, CC_NUMoffset);
    InstallCtrlCallback(pConn, CONN_CBTNGenerateHWInfoFile, CC_CBTNGenerateHWInfoFile);
}


// The hardware-info file arrives later; the left press already ends a running loop.
int CC_CBTNGenerateHWInfoFile(int panel, int control, int event, void *, int, int)
{
    if (AnswerHelp(panel, control, event))
        return 0;
    if (event == EVENT_LEFT_CLICK)
        stop_flag = 1;
    return 0;
}

// The following answer the right click only; their actions (measurement and
// video loops, parameter transfer, reset, units, zoom, graphs, calibration,
// recorder inputs) arrive with their own parts of the program.








int CC_TOGGButtonZoom(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_GRAPHRaw(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_GRAPHVideo(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}


int CC_NUMdiameter1(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}



int CC_NUMdiameter2(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}



int CC_NUMslope(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_NUMoffset(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}





// Callbacks of controls whose only action is their context help (the zoom
// toggle and both graphs, which other code reads; the diameter, slope and
// offset inputs, whose values the calibration buttons read), and the
// installation of the hardware-info button.
#include "app/helponly.h"

#include "app/help.h"
#include "app/hwinfo.h"
#include "link/flags.h"
#include "rt/controls.h"
#include "rt/rt.h"

void InstallHelpOnlyCallbacks()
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


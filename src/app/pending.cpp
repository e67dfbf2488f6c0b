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
    InstallCtrlCallback(pPA, MAIN_BTNRun, CC_BTNRun);
    InstallCtrlCallback(pPA, MAIN_BTNStop, CC_BTNStop);
    InstallCtrlCallback(pPA, MAIN_BTNVideo, CC_BTNVideo);
    InstallCtrlCallback(pPA, MAIN_BTNSend, CC_BTNSend);
    InstallCtrlCallback(pPA, MAIN_BTNGet, CC_BTNGet);
    InstallCtrlCallback(pPA, MAIN_ButtonReset, CC_ButtonReset);
    InstallCtrlCallback(pPA, MAIN_BINSWmillimeter, CC_BINSWmillimeter);
    InstallCtrlCallback(pPA, MAIN_TOGGButtonZoom, CC_TOGGButtonZoom);
    InstallCtrlCallback(pPA, MAIN_ROLLGRAPH, CC_GRAPHRaw);
    InstallCtrlCallback(pPA, MAIN_VIDEOGRAPH, CC_GRAPHVideo);
    InstallCtrlCallback(pCal1, CAL1_CheckStep1, CC_CheckStep1);
    InstallCtrlCallback(pCal1, CAL1_NUMdiameter1, CC_NUMdiameter1);
    InstallCtrlCallback(pCal1, CAL1_ButtonAcceptObject1, CC_ButtonAcceptObject1);
    InstallCtrlCallback(pCal1, CAL1_CheckStep2, CC_CheckStep2);
    InstallCtrlCallback(pCal1, CAL1_NUMdiameter2, CC_NUMdiameter2);
    InstallCtrlCallback(pCal1, CAL1_ButtonAcceptObject2, CC_ButtonAcceptObject2);
    InstallCtrlCallback(pCal1, CAL1_ButtonDoFit, CC_ButtonDoFit);
    InstallCtrlCallback(pCal1, CAL1_NUMslope, CC_NUMslope);
    InstallCtrlCallback(pCal1, CAL1_NUMoffset, CC_NUMoffset);
    InstallCtrlCallback(pCal1, CAL1_ButtonSaveCalValues, CC_ButtonSaveCalValues);
    InstallCtrlCallback(pCal1, CAL1_CBTNDiscardCalib, CC_CBTNDiscardCalib);
    InstallCtrlCallback(pRec, REC_NUMsample, CC_NUMsample);
    InstallCtrlCallback(pRec, REC_NUMinctime, CC_NUMinctime);
    InstallCtrlCallback(pRec, REC_DROPrs232mode, CC_DROPrs232mode);
    InstallCtrlCallback(pConn, CONN_CBTNGenerateHWInfoFile, CC_CBTNGenerateHWInfoFile);
}

void ApplyRecorderModeRule(int m)
{
    const int locked = (m == 2 || m == 3) ? 1 : 0;
    SetCtrlAttribute(pRec, REC_NUMinctime, ATTR_DIMMED, (m >= 1 && m <= 3) ? 1 : 0);
    for (int c : {REC_NUMsample, REC_CBTNStartRecord, REC_PICBTNrecfile, REC_FILENAME})
        SetCtrlAttribute(pRec, c, ATTR_DIMMED, locked);
}

int CC_DROPrs232mode(int panel, int control, int event, void *, int, int)
{
    if (AnswerHelp(panel, control, event))
        return 0;
    if (event == EVENT_VAL_CHANGED)
        ApplyRecorderModeRule(GetCtrlValInt(panel, control));
    return 0;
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

int CC_BTNRun(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_BTNStop(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_BTNVideo(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_BTNSend(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_BTNGet(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_ButtonReset(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_BINSWmillimeter(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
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

int CC_CheckStep1(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_NUMdiameter1(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_ButtonAcceptObject1(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_CheckStep2(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_NUMdiameter2(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_ButtonAcceptObject2(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_ButtonDoFit(int panel, int control, int event, void *, int, int)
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

int CC_ButtonSaveCalValues(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_CBTNDiscardCalib(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_NUMsample(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

int CC_NUMinctime(int panel, int control, int event, void *, int, int)
{
    AnswerHelp(panel, control, event);
    return 0;
}

// Callbacks of controls whose main action arrives with a later part of the
// program (measurement and video loops, parameter transfer, units and zoom,
// recorder, calibration, hardware-info file). Until then each one answers the
// right click with its help text and does nothing else; the recorder's mode
// ring already applies its dimming rule.
#pragma once

// Installs the callbacks of this file on the store.
void InstallPendingCallbacks();

// The recorder's dimming rule for serial-output mode m: modes 2 and 3 dim the
// interval and samples inputs, the start button, the file button and the
// file-name box; mode 1 dims only the interval input; other modes enable them all.
void ApplyRecorderModeRule(int m);

int CC_BTNRun(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BTNStop(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BTNVideo(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BTNSend(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BTNGet(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonReset(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BINSWmillimeter(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_TOGGButtonZoom(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_GRAPHRaw(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_GRAPHVideo(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CheckStep1(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMdiameter1(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonAcceptObject1(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CheckStep2(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMdiameter2(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonAcceptObject2(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonDoFit(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMslope(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMoffset(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonSaveCalValues(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CBTNDiscardCalib(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMsample(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMinctime(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_DROPrs232mode(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CBTNGenerateHWInfoFile(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Callbacks of controls whose main action arrives with a later part of the
// program (measurement and video loops, parameter transfer, units and zoom,
// recorder, calibration, hardware-info file). Until then each one answers the
// right click with its help text and does nothing else; the recorder's mode
// ring already applies its dimming rule.
#pragma once

// Installs the callbacks of this file on the store.
void InstallPendingCallbacks();

int CC_TOGGButtonZoom(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_GRAPHRaw(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_GRAPHVideo(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMdiameter1(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMdiameter2(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMslope(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMoffset(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CBTNGenerateHWInfoFile(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

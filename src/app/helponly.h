// Callbacks of controls whose only action is their context help: the zoom
// toggle and both graphs (their values are read where they are used), the
// diameter, slope and offset inputs of the calibration page (read by its buttons).
#pragma once

// Installs the callbacks of this file and the hardware-info button on the store.
void InstallHelpOnlyCallbacks();

int CC_TOGGButtonZoom(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_GRAPHRaw(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_GRAPHVideo(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMdiameter1(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMdiameter2(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMslope(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMoffset(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

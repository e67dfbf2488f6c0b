// Parameter transfer: the RAM/EEPROM/FILE target buttons and the Send and Get
// buttons, which move the parameter record between the settings pages and the
// sensor's RAM or EEPROM or a parameter file.
#pragma once

#include <string>

extern std::string para_pathname;   // the parameter file last chosen in a dialog

int CC_RBTRam(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_RBTEeprom(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_RBTFile(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BTNSend(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BTNGet(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

void InstallTransferCallbacks();

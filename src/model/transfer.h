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

// Send's work at once, outside a loop: collects the pages and sends them to
// the chosen target (RAM, EEPROM, or a file through the file dialog). True when
// the sensor took the record or the file was written.
bool SendParametersNow();

void InstallTransferCallbacks();

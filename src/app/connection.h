// The connection page: link type, serial port and rate, IP address and TCP
// port; Try to connect, Disconnect, Accept and Change baud rate.
#pragma once

#include <string>

// Fills the protocol and baud-rate rings and installs the page's callbacks.
// `initGui` is what a successful Try to connect runs after the handshake to
// bring the panels in line with the new sensor.
void InstallConnectionCallbacks(void (*initGui)());

// Try to connect's work: takes the page's link settings, closes the open link,
// opens the new one and runs the handshake; after a successful handshake the
// link buttons and Accept are enabled and the panels brought in line. Returns 1
// when the handshake succeeded, 0 when the settings were refused, the open
// failed or the handshake failed (each leaves its own texts).
int ConnectWithPageSettings();

// After a start or a connection that found no sensor (the link did not open, or
// the sensor did not answer the handshake): nothing runs (stop_flag stopped),
// and Run, Video and Get are ready to try again; they connect first.
void ReadyToTryAgain();

// The title of the message that names the unsent parameter edits a connection
// replaced with the sensor's values (also appended to the connection status text).
extern const char *const REPLACED_EDITS_TITLE;


int CC_DROPComType(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMrs232comport(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_COMBOserialDevice(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_STRINGipAddress(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// The same steps as CC_STRINGipAddress, keeping the text in szIPaddress instead of szIPhostName.
int CC_EDITIpAdress(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CBF_StringPortNumber(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CBTNTryToConnect(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CBTNDisconnect(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CBTNAcceptComSetting(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CBTNChangeBaudRate(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

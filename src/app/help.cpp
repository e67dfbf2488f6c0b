// Context help: the texts, where the help panel opens, the help panel's
// callback, and the callbacks that only answer with help.
#include "app/help.h"

#include "rt/controls.h"
#include "rt/rt.h"

#include <map>

namespace {

// Where the help panel opens, by where the control lies.
enum class Place {
    Main,        // main panel: beside the control
    Page,        // a page of the main tab control: right of the tab control
    CalPage,     // two-point calibration page: right of the calibration tab control
    Send,        // above and right of the Send button
    Get,         // above and right of the Get button
    EdgeLeft,    // right of the evaluation-begin input, same height
    EdgeRight,   // left of the evaluation-end input, same height
    Graph,       // inside the roll graph's top left corner (both graphs)
    SaveCal,     // as the calibration page, at the button's own height
};

struct HelpEntry {
    const int *panel;
    int control;
    Place place;
    bool wrap;          // the control's callback lives in a lower layer: wrap it for the right click
    const char *text;
};

const HelpEntry HELP[] = {
    // main panel
    {&pPA, MAIN_BTNRun, Place::Main, true,
     "RUN-BUTTON:\nStart the continuosly serial RS232-data-\ntransfer between PC and sensor...\nA frame of 16 meas.-values is transferred!"},
    {&pPA, MAIN_BTNStop, Place::Main, true, "STOP-BUTTON:\nStop the serial RS232-data-transfer\nbetween PC and sensor."},
    {&pPA, MAIN_BTNVideo, Place::Main, true,
     "VIDEO-BUTTON:\nTransfer video-signal (pixel information)\n= intensity profile of the linear-image sensor\nvia the serial communication interface to the PC."},
    {&pPA, MAIN_BTNSend, Place::Send, true, "SEND-BUTTON:\nSend parameter-frame to EEPROM- or\nRAM-memory of the sensor!"},
    {&pPA, MAIN_BTNGet, Place::Get, true, "GET-BUTTON:\nGet parameter-frame of sensor\nfrom EEPROM- or RAM-memory ..."},
    {&pPA, MAIN_ButtonReset, Place::Main, true,
     "RESET-BUTTON:\nReset the actual maxima und minima\nvalues at the analog output /PIN8/ of the sensor.\nNo software/hardware reset is done !"},
    {&pPA, MAIN_BINSWmillimeter, Place::Main, true,
     "MM/PIXEL SWITCH:\nWith this switch, the scaling of the Y-axis can be \nswitched between [mm] or [pixel]."},
    {&pPA, MAIN_TOGGButtonZoom, Place::Main, false,
     "ZOOM-TOGGLE-BUTTON:\nActivate / Deactivate automatic zoom function of the y-axis.  The y-axis is scaled automatically to the measurement-values."},
    {&pPA, MAIN_NEDITEdgeLeft, Place::EdgeLeft, true,
     "E-BEG:\nSet evaluation begin at the sensor.\nThe evaluation is starting with this pixel!"},
    {&pPA, MAIN_NEDITEdgeRight, Place::EdgeRight, true,
     "E-END:\nSet evaluation end at the sensor\nThe evaluation ends with this pixel!"},
    {&pPA, MAIN_ROLLGRAPH, Place::Graph, false,
     "ROLL-GRAPH-WINDOW:\nVisualizes the actual measurement value\nin pixel. The Graph is displayed in a\n'roll-mode', the latest value is rolling from\nthe left (index=100) to the right."},
    {&pPA, MAIN_VIDEOGRAPH, Place::Graph, false,
     "VIDEO-GRAPH-WINDOW:\nVisualizes the actual video signal\nof the linear-image-sensor. The video signal\nrepresents the analog-value of each pixel."},

    // first parameter page
    {&pPara1, PARA1_DROPevalmode, Place::Page, false,
     "EVALUATION-MODE:\nDrop-down element to select an evaluation mode at the sensor."},
    {&pPara1, PARA1_DROPintrgMode, Place::Page, true,
     "INTERNAL-TRIGG-MODE:\nDrop-down element to select an internal trigger mode at the sensor."},
    {&pPara1, PARA1_NUMtrgPix, Place::Page, false,
     "MIN-TRIGGER-PIXEL:\nNumerical input to set the minimum number of dark-pixel for the internal-trigger event at the sensor."},
    {&pPara1, PARA1_DROPpolarity, Place::Page, false,
     "POLARITY:\nDrop-down element to change the polarity (0V,+24VDC) of the digital outputs OUT0,OUT1,(OUT2) of the sensor."},
    {&pPara1, PARA1_DROPoutmode, Place::Page, false,
     "OUT-MODE:\nDrop-down element to select a working mode\nfor the digital outputs OUT0,OUT1,(OUT2),\nof the sensor."},
    {&pPara1, PARA1_DROPaverage, Place::Page, false,
     "AVERAGE:\nNumber N of line-scans which are stored\nin a ring-buffer. On each main-loop-cycle\na mean-value is calculated out of the ring-buffer.\nThe switching frequency is reduced by 1/N .\n"},
    {&pPara1, PARA1_DROPanaMode, Place::Page, true,
     "ANALOG-OUT:\nDrop-down element to preset the mode of the \n analog out. The analog-output is connected to /pin8/red/ of the 8-pole socket."},
    {&pPara1, PARA1_DROPzoomMode, Place::Page, false,
     "ZOOM-MODE:\nDrop-down element to preset the zoom mode of the analog output."},
    {&pPara1, PARA1_NEDITToleranceUP, Place::Page, true,
     "TOLERANCE-HIGH:\nNumerical input field to preset the upper\ntolerance limit in [pixel] at the hardware."},
    {&pPara1, PARA1_NEDITToleranceLO, Place::Page, true,
     "TOLERANCE-LOW:\nNumerical input field to preset the lower tolerance limit in [pixel] at the sensor."},
    {&pPara1, PARA1_NEDITTeach, Place::Page, true,
     "TEACH-VALUE [Pixel]:\nEdit-field to preset the pixel-position of the setpoint value == teach value."},
    {&pPara1, PARA1_ButtonTeach, Place::Page, true,
     "TEACH-BUTTON:\nStart teach procedure at sensor.\nThe actual pixel-position == teach value"},

    // second parameter page
    {&pPara2, PARA2_SLIDEpower, Place::Page, false,
     "POWER:\nWith this slider, the power of the light-\nsource at the transmitter unit can be set."},
    {&pPara2, PARA2_SLIDEVideoThreshold, Place::Page, true,
     "V-THD:\nWith this slider, the video-threshold for the calculation of the edges can be set. It is displayed by the green horiz. line!"},
    {&pPara2, PARA2_DROPvthdmode, Place::Page, true,
     "VIDEO-THRESHOLD-MODE:\nFIX_VTHD:   Horizontal video-threshold is used. \nAUTO_TRACK: Video-thd is tracked to intensity profile.\nTC_LEFT: Video-thd correction - use first-begin pixels \nTC_RIGHT: Video-thd correction - use right-end pixels."},
    {&pPara2, PARA2_CBTNSaveThreshold, Place::Page, true,
     "REFRESH VIDEO-THD:\nWith this button the actual video-threshold is stored to the EEPROM of the sensor.\nATTENTION: LIGHT-MEASURING SECTION MUST BE FREE !"},
    {&pPara2, PARA2_BINSWTarget, Place::Page, false,
     "TARGET SWITCH\nSelect storage location for video-threshold.\nRAM:    store in volatile RAM memory.\nEEPROM: store in nonvolatile EEPROM."},
    {&pPara2, PARA2_DROP_Trig1Mode, Place::Page, false,
     "EXT-IN1-TRIG-MODE:\nSelect a working-mode at K-ORB-sensor for the external IN1 digital input <pin4> wire of the 8-pole. female connector."},
    {&pPara2, PARA2_DROP_Trig0Mode, Place::Page, false,
     "EXT-IN0-TRIG-MODE:\nSelect a working-mode at K-ORB-sensor for the external IN0 digital input <pin3> wire of the 8-pole. female connector."},
    {&pPara2, PARA2_DROP_FilterType, Place::Page, false,
     "SMOOTH-VIDEO-SIGNAL:\nActivate/Deactivate digital filtering of the video-signal. A moving average of n-th order is applied to the video-data."},
    {&pPara2, PARA2_DROPopMode, Place::Page, true,
     "CCD-OPERATION-MODE:\nWith this binary-switch the operation mode of the ccd-cmos linear-sensor-array is set."},
    {&pPara2, PARA2_DROPhardware, Place::Page, true,
     "HARDWARE OPERATION-MODE:\nDrop-down element to enable or disable harware components e.g. the button or potentiometer at the sensor-housing."},

    // two-point calibration page
    {&pCal1, CAL1_CheckStep1, Place::CalPage, true,
     "DIAMETER-1 CHECK\nStart calibration with object1:\nPlace object1 in light-meas. section \nEnter diameter and push Accept.\n"},
    {&pCal1, CAL1_NUMdiameter1, Place::CalPage, false,
     "DIAMETER-1 [µm]\nNumerical input field to set diameter of the 1st calibration-object in micron [µm]"},
    {&pCal1, CAL1_ButtonAcceptObject1, Place::CalPage, true, "ACCEPT-1\nAccept pixel value of object 1"},
    {&pCal1, CAL1_CheckStep2, Place::CalPage, true,
     "DIAMETER-2 CHECK\nStart calibration with object2:\nPlace object2 in light-meas. section \nEnter diameter and push Accept.\n"},
    {&pCal1, CAL1_NUMdiameter2, Place::CalPage, false,
     "DIAMETER-2 [µm]\nNumerical input field to set the diameter of the 2nd calibration objedt in micron [µm]."},
    {&pCal1, CAL1_ButtonAcceptObject2, Place::CalPage, true, "ACCEPT-2\nAccept pixel value of object 2"},
    {&pCal1, CAL1_ButtonDoFit, Place::CalPage, true,
     "CALC\nCalculate two-point calibration values:\nSLOPE [µm/pixel] and Offset[µm]. \nPush WRITE-XF button to strore at sensor."},
    {&pCal1, CAL1_NUMslope, Place::CalPage, false,
     "SLOPE [µm/pixel]\nNumerical input field to set the slope-value [pixel/µm] at the sensor. This SLOPE value is used in the calculation formula:\n[micrometer-value] = [SLOPE]*pixel + offset[µm]"},
    {&pCal1, CAL1_NUMoffset, Place::CalPage, false,
     "OFFSET [µm]\nNumerical input field to set an offset value in microns [µm] at the sensor. This OFFSET is added in the calculation formula: \n[micrometer-value] = [slope]*pixel + OFFSET[µm]"},
    {&pCal1, CAL1_ButtonSaveCalValues, Place::SaveCal, true,
     "WRITE-XF\nWrite two-point calibration values:\nSLOPE [µm/pixel] and Offset[µm]. \nto non-volatile EEPROM-memory at sensor."},
    {&pCal1, CAL1_CBTNDiscardCalib, Place::CalPage, true, "DISCARD:\nExit calibration procedure without saving the values:"},

    // recorder page
    {&pRec, REC_NUMsample, Place::Page, true,
     "SAMPLES [MAX 32000]:\nSpecify the number of samples to \nbe recorded. \nMinimum: 1 sample \nMaximum: 32000 samples "},
    {&pRec, REC_DROPrs232mode, Place::Page, true,
     "RS-232-MODE for meas-data output:\nSTATIC(REC):= recorder activates transfer \nEXT-IN0-L/H:= trigg. transfer with recorder.\nEXT-IN0-L/H(3-BYTE):= triggerd 3-Byte trans.\nCONTINUOUS := automatic 3-Byte transfer."},
    {&pRec, REC_NUMinctime, Place::Page, true,
     "TIME-INTERVAL [0.1 ..3600] sec:\nSpecify time interval between two \nsingle recording-events.\nMinimum: 0.1 sec (fastest recording)\nMaximum: 3600 sec (store once per hour) "},

    // connection page
    {&pConn, CONN_DROPComType, Place::Page, false,
     "COMUNICATION PROTOCOL:\nSelect the type of the data-transfer:\n\nRS-232: 3-wire serial RS-232 interface. \nTCP/IP: data transfer via network protocol."},
    {&pConn, CONN_NUMrs232comport, Place::Page, false,
     "SELECT-COM-PORT [1..256]:\nNumerical input to select a valid port number for the RS232 COM port.\nValid COM: 1 ... 256"},
    {&pConn, CONN_DROPBaudRate, Place::Page, false,
     "SELECT BAUDRATE:\nSelect a valid baudrate for rs-232 data transfer at sensor hardware."},
    {&pConn, CONN_CBTNChangeBaudRate, Place::Page, false,
     "CHANGE BAUDRATE:\nChange baudrate at sensor hardware: \nATTENTION: Baudrate is stored in volatile RAM.\nActivate SEND + EEPROM for nonvolatile change!"},
    {&pConn, CONN_CBTNTryToConnect, Place::Page, false,
     "TRY TO CONNECT BUTTON:\nOutputs a serial data-frame to sensor and\nwaiting for an echo! The data-frame is sent\nwith the preset baudrate and rs232port port number."},
    {&pConn, CONN_CBTNDisconnect, Place::Page, false, "DISCONNECT:\nDisconnect and close transmisson port."},
    {&pConn, CONN_CBTNAcceptComSetting, Place::Page, false,
     "ACCEPT COM SETTINGS BUTTON:\nExit the CONNECT-popup-window !\nStore actual settings for baudrate and com port number."},
    {&pConn, CONN_CBTNGenerateHWInfoFile, Place::Page, false,
     "GENERATE HARDWARE INFO:\nGenerate a hardware-specific info-file of sensor settings: firwmware version, parameter settings, calibration data."},
};

const HelpEntry *FindEntry(int panel, int control)
{
    for (const HelpEntry &e : HELP)
        if (*e.panel == panel && e.control == control)
            return &e;
    return nullptr;
}

struct Rect {
    int left, top, width, height;
};
Rect RectOf(int panel, int control)
{
    return Rect{GetCtrlAttributeInt(panel, control, ATTR_LEFT), GetCtrlAttributeInt(panel, control, ATTR_TOP),
                GetCtrlAttributeInt(panel, control, ATTR_WIDTH), GetCtrlAttributeInt(panel, control, ATTR_HEIGHT)};
}

// The wrapped callbacks of the lower layers, by panel and control.
struct Wrapped {
    CtrlCallbackPtr callback;
};
std::map<std::pair<int, int>, Wrapped> g_wrapped;

// A lower layer's callback with its help: the right click shows the help,
// every other event goes to the callback itself.
int CC_ContextHelp(int panel, int control, int event, void *callbackData, int eventData1, int eventData2)
{
    if (AnswerHelp(panel, control, event))
        return 0;
    auto it = g_wrapped.find({panel, control});
    if (it == g_wrapped.end() || !it->second.callback)
        return 0;
    return it->second.callback(panel, control, event, callbackData, eventData1, eventData2);
}

int HelpOnly(int panel, int control, int event)
{
    AnswerHelp(panel, control, event);
    return 0;
}

} // namespace

const char *HelpText(int panel, int control)
{
    const HelpEntry *e = FindEntry(panel, control);
    return e ? e->text : nullptr;
}

std::vector<std::pair<int, int>> ControlsWithHelp()
{
    std::vector<std::pair<int, int>> v;
    for (const HelpEntry &e : HELP)
        v.emplace_back(*e.panel, e.control);
    return v;
}

bool HelpPlacement(int panel, int control, HelpPlace &place)
{
    const HelpEntry *e = FindEntry(panel, control);
    if (!e)
        return false;
    // Every rectangle is in main-panel coordinates (the window binding maps
    // each widget into the main window), so the top of a control on a page
    // already holds the top of the tab control that carries the page.
    const Rect c = RectOf(panel, control);
    const Rect tab = RectOf(pPA, MAIN_TAB);
    const Rect calTab = RectOf(pCalib, CALIB_TAB);
    const Rect roll = RectOf(pPA, MAIN_ROLLGRAPH);
    switch (e->place) {
    case Place::Main: place = {c.top + 25, c.left + c.width + 5}; break;
    case Place::Page: place = {c.top + 25, tab.left + tab.width + 5}; break;
    case Place::CalPage: place = {c.top + 25, calTab.left + calTab.width + 5}; break;
    case Place::Send: place = {c.top - 25, c.left + c.width + 15}; break;
    case Place::Get: place = {c.top - 45, c.left + c.width + 15}; break;
    case Place::EdgeLeft: place = {c.top, c.left + c.width + 5}; break;
    case Place::EdgeRight: place = {c.top, c.left - c.width - 200}; break;
    case Place::Graph: place = {roll.top + 25, roll.left + 25}; break;
    case Place::SaveCal: place = {c.top, calTab.left + calTab.width + 5}; break;
    }
    return true;
}

bool ShowControlHelp(int panel, int control)
{
    HelpPlace place;
    if (!HelpPlacement(panel, control, place))
        return false;
    SetCtrlAttribute(pPH, PANEL_SELF, ATTR_TOP, place.top);
    SetCtrlAttribute(pPH, PANEL_SELF, ATTR_LEFT, place.left);
    SetCtrlAttribute(pPH, PANEL_SELF, ATTR_VISIBLE, 1);
    SetCtrlVal(pPH, HELP_TEXT, HelpText(panel, control));
    return true;
}

bool AnswerHelp(int panel, int control, int event)
{
    if (event != EVENT_RIGHT_CLICK)
        return false;
    ShowControlHelp(panel, control);
    return true;
}

void InstallHelpCallbacks()
{
    InstallPanelCallback(pPH, CC_PANELpopup);
    InstallCtrlCallback(pPara1, PARA1_DROPevalmode, CC_DROPevalmode);
    InstallCtrlCallback(pPara1, PARA1_NUMtrgPix, CC_NUMtrgPix);
    InstallCtrlCallback(pPara1, PARA1_DROPpolarity, CC_DROPpolarity);
    InstallCtrlCallback(pPara1, PARA1_DROPoutmode, CC_DROPoutmode);
    InstallCtrlCallback(pPara1, PARA1_DROPaverage, CC_DROPaverage);
    InstallCtrlCallback(pPara1, PARA1_DROPzoomMode, CC_DROPzoomMode);
    InstallCtrlCallback(pPara2, PARA2_SLIDEpower, CC_SLIDEpower);
    InstallCtrlCallback(pPara2, PARA2_DROP_FilterType, CC_DROP_FilterType);
    InstallCtrlCallback(pPara2, PARA2_DROP_Trig0Mode, CC_DROP_Trig0Mode);
    InstallCtrlCallback(pPara2, PARA2_DROP_Trig1Mode, CC_DROP_Trig1Mode);
    InstallCtrlCallback(pPara2, PARA2_BINSWTarget, CC_BINSWTarget);

    for (const HelpEntry &e : HELP) {
        if (!e.wrap)
            continue;
        Control &c = CtrlRef(*e.panel, e.control);
        if (c.callback == CC_ContextHelp)
            continue;   // wrapped already
        g_wrapped[{*e.panel, e.control}] = Wrapped{c.callback};
        InstallCtrlCallback(*e.panel, e.control, CC_ContextHelp, c.callbackData);
    }
}

int CC_PANELpopup(int panel, int event, void *, int, int)
{
    switch (event) {
    case EVENT_LEFT_CLICK:
    case EVENT_RIGHT_CLICK:
    case EVENT_LOST_FOCUS:
    case EVENT_CLOSE:
        SetCtrlAttribute(panel, PANEL_SELF, ATTR_VISIBLE, 0);
        break;
    default:
        break;
    }
    return 0;
}

int CC_DROPevalmode(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_NUMtrgPix(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_DROPpolarity(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_DROPoutmode(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_DROPaverage(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_DROPzoomMode(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_SLIDEpower(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_DROP_FilterType(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_DROP_Trig0Mode(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_DROP_Trig1Mode(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_BINSWTarget(int panel, int control, int event, void *, int, int) { return HelpOnly(panel, control, event); }
int CC_HelpText3(int, int, int, void *, int, int) { return 0; }

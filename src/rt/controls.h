// Panels and controls of the panel program, one enum per panel. Controls with
// a callback are named after it (CC_BTNRun -> MAIN_BTNRun); the others after
// their role. The logic addresses controls only through these ids.
#pragma once

// Panel handles (the values stay fixed for the whole run).
enum PanelId {
    PANEL_MAIN = 1,
    PANEL_PARA1,
    PANEL_PARA2,
    PANEL_CAL1,
    PANEL_CAL2,
    PANEL_REC,
    PANEL_CONN,
    PANEL_HELP,
    PANEL_CALIB,
};

extern int pPA;     // main panel
extern int pPara1;  // first parameter page
extern int pPara2;  // second parameter page
extern int pCal1;   // two-point calibration page
extern int pCal2;   // calibration data / XFLASH page
extern int pRec;    // recorder page
extern int pConn;   // connection page
extern int pPH;     // help panel
extern int pCalib;  // calibration page (holds the calibration tab control with pCal1 and pCal2)

// Pages of the main tab control.
enum MainTabPage { TAB_PARA1 = 0, TAB_PARA2 = 1, TAB_CALIB = 2, TAB_REC = 3, TAB_CONN = 4 };

enum MainCtrl {
    MAIN_STATUS = 1,        // status line (shows szStatus; tool tip = firmware text)
    MAIN_TAB,               // tab control with the five pages
    MAIN_COMPORT,           // COM-port indicator
    MAIN_BTNSend,
    MAIN_BTNGet,
    MAIN_BTNVideo,
    MAIN_BTNRun,
    MAIN_BTNStop,
    MAIN_ButtonReset,
    MAIN_BARGRAPH,          // sensor bar graph (cursor 1 = teach value)
    MAIN_ROLLGRAPH,
    MAIN_VIDEOGRAPH,
    MAIN_NEDITEdgeRight,    // evaluation end (CC_NEDITEdgeRight)
    MAIN_LAMP1A,            // first lamp pair (LAMP-STATE-1)
    MAIN_LAMP1B,
    MAIN_LAMP2A,            // second lamp pair (LAMP-STATE-2)
    MAIN_LAMP2B,
    MAIN_NEDITEdgeLeft,     // evaluation begin (CC_NEDITEdgeLeft)
    MAIN_EVALMODE_TEXT,     // label of the selected evaluation mode
    MAIN_LEVEL_LEFT,        // LEVEL-LEFT display
    MAIN_LEVEL_RIGHT,       // LEVEL-RIGHT display
    MAIN_DARKPIX,           // dark-pixel display of the trigger group
    MAIN_TRIGLAMP,          // trigger lamp
    MAIN_TRIGFRAME,         // trigger frame (decoration around the trigger group)
    MAIN_MVAL_MM,           // millimetre-value display (M-VAL[um] / 1000)
    MAIN_TOL_UP_MM,         // upper-tolerance display in millimetres
    MAIN_TOL_LO_MM,         // lower-tolerance display in millimetres
    MAIN_MAXMIN_ACT,        // max/min group: actual value
    MAIN_MAXMIN_MAX,        // max/min group: maximum
    MAIN_MAXMIN_MIN,        // max/min group: minimum
    MAIN_DECOmaxmin1,       // decoration behind the max/min group
    MAIN_BINSWmillimeter,   // unit switch: 0 pixel, 1 millimetre
    MAIN_TOGGButtonRaw,     // raw-video switch
    MAIN_HOST,              // host indicator (shown with TCP/IP, as MAIN_COMPORT with RS-232)
    MAIN_TOGGButtonZoom,    // zoom toggle of the roll graph's y axis (CC_TOGGButtonZoom)
    MAIN_BANNER,            // vendor banner: a decoration; ATTR_FRAME_COLOR is its colour
    MAIN_LOGO,              // vendor logo picture: its text is the bitmap file (none shipped: empty)
    // Identity texts (ShowInfoText): value = text, ATTR_TEXT_COLOR = text colour,
    // ATTR_FRAME_COLOR = background, ATTR_LEFT/ATTR_TOP = place, tool tip = build date.
    MAIN_SOFTNAME,          // identity text: software name
    MAIN_SOFTVERSION,       // identity text: software version "V4.0"
    MAIN_MAKER_NAME,        // identity text: the maker's name
    MAIN_MAKER_PHONE,       // identity text: the maker's telephone line (vendor data, may be empty)
    MAIN_MAKER_WEB,         // identity text: the maker's web address (vendor data, may be empty)
    MAIN_ROLLCAPTION,       // caption of the roll graph
    MAIN_VIDEOAXISLABEL,    // axis caption of the video graph
    MAIN_RBTRam,            // transfer target radio buttons
    MAIN_RBTEeprom,
    MAIN_RBTFile,
    MAIN_BTNBigReadout,     // the large-readout toggle: a view of the window's own (help text only)
    COMPARE_BUTTON,         // the Compare button: a dialog of the window's own (help text only)
    LINK_INDICATOR,         // the status row's link indicator (help text only)
    MAIN_READINGRATE,       // readings that arrived in the last second: the window's own (help text only)
    MAIN_BTNCapability,     // the capability-view toggle: a view of the window's own (help text only)
    MAIN_EDGE_LEFT,         // E-LEFT display
    MAIN_EDGE_RIGHT,        // E-RIGHT display
    MAIN_PIXVAL,            // pixel-value display (M-VALUE)
    MAIN_SCANRATE,          // scan-rate display (scans per second)
    // Figures of the readings since the loop started or Reset, shown by the large readout:
    MAIN_STAT_COUNT,        // count
    MAIN_STAT_MEAN,         // mean, in the units of the max/min group
    MAIN_STAT_SDEV,         // sample standard deviation, same units
    MAIN_CTRL_END_          // keep last; further ids may be added above
};

enum Para1Ctrl {
    PARA1_NEDITTeach = 1,   // set-point (CC_NEDITTeach)
    PARA1_TEACH_MM,         // set-point in millimetres
    PARA1_ButtonTeach,
    PARA1_DROPpolarity,
    PARA1_DROPevalmode,
    PARA1_NEDITToleranceUP,
    PARA1_NEDITToleranceLO,
    PARA1_TOL_UP_MM,        // upper tolerance in millimetres
    PARA1_TOL_LO_MM,        // lower tolerance in millimetres
    PARA1_DROPaverage,
    PARA1_DROPanaMode,
    PARA1_DROPzoomMode,
    PARA1_DROPintrgMode,
    PARA1_NUMtrgPix,
    PARA1_DROPoutmode,
    PARA1_CTRL_END_
};

enum Para2Ctrl {
    PARA2_SLIDEpower = 1,
    PARA2_DROP_Trig0Mode,
    PARA2_DROPopMode,
    PARA2_DROPhardware,
    PARA2_DROPvthdmode,
    PARA2_SLIDEVideoThreshold,
    PARA2_DROP_FilterType,
    PARA2_DROP_Trig1Mode,
    PARA2_CBTNSaveThreshold,
    PARA2_BINSWTarget,      // threshold store target: RAM (1) or EEPROM (2)
    PARA2_CTRL_END_
};

enum Cal1Ctrl {
    CAL1_ButtonSaveCalValues = 1,
    CAL1_CBTNDiscardCalib,
    CAL1_NUMslope,          // slope in µm per pixel
    CAL1_NUMoffset,         // offset in µm
    CAL1_CheckStep1,        // step-1 check box (CC_CheckStep1)
    CAL1_NUMdiameter1,      // diameter of object 1 in µm
    CAL1_ButtonAcceptObject1,
    CAL1_CheckStep2,        // step-2 check box (CC_CheckStep2)
    CAL1_NUMdiameter2,      // diameter of object 2 in µm
    CAL1_OBJ1_PIX,          // object-1 pixel display
    CAL1_OBJ2_PIX,          // object-2 pixel display
    CAL1_ButtonAcceptObject2,
    CAL1_ButtonDoFit,       // Calc
    CAL1_NOTE,              // the calibration note of the last Calc, whole
    CAL1_CTRL_END_
};

enum Cal2Ctrl {
    CAL2_SERNO = 1,
    CAL2_HWTYPE,
    CAL2_UMOFFSET,
    CAL2_SLOPE,
    CAL2_UMRANGE,
    CAL2_XFDIVISOR,
    CAL2_XFSIZE,
    CAL2_CALIBFILE,         // calibration file name (always empty)
    CAL2_PICBTNcalibfile,   // calibration file button
    CAL2_CTRL_END_
};
// The hardware-type field is the selector ring of CC_DROPhwtype.
constexpr int CAL2_DROPhwtype = CAL2_HWTYPE;

enum CalibCtrl {
    CALIB_MODELINFO = 1,    // four-line model description
    CALIB_TAB,              // calibration tab control (pages pCal1, pCal2)
    CALIB_TEXTcalibration,  // caption; a right double click reveals or hides the XFLASH controls
    CALIB_WriteXFLASH,
    CALIB_ReadXFLASH,
    CALIB_RBTHeader,        // write the calibration record
    CALIB_RBTLookup,        // write the lookup table
    CALIB_XFLASH_COVER,     // stands where the XFLASH controls are while they are hidden
    CALIB_CTRL_END_
};

enum RecCtrl {
    REC_DROPrs232mode = 1,
    REC_NUMinctime,
    REC_NUMsample,          // samples input (CC_NUMsample)
    REC_CBTNStartRecord,    // start button
    REC_PICBTNrecfile,      // file-select button (dimmed with the start button in modes 2 and 3)
    REC_FILENAME,           // file-name box (rec_fname; dimmed with the start button in modes 2 and 3)
    REC_DATE,               // start-date display
    REC_PICBTNStopRecord,   // recorder stop button
    REC_TIME,               // start time
    REC_COUNT,              // sample counter
    REC_DAYS,               // duration: days, hours, minutes, seconds
    REC_HOURS,
    REC_MINUTES,
    REC_SECONDS,
    REC_STATUS,             // recorder status text
    REC_STATS,              // figures of the last recording, one line per column
    REC_CTRL_END_
};

enum ConnCtrl {
    CONN_STATUS = 1,                // connection status text (multi-line)
    CONN_CBTNAcceptComSetting,
    CONN_DROPBaudRate,
    CONN_DROPComType,               // protocol ring: 0 RS-232, 1 TCP/IP
    CONN_NUMrs232comport,           // COM-port number 1..256
    CONN_STRINGipAddress,           // IP-address entry: text = the entry, list items = the IP-address list
    CONN_StringPortNumber,          // TCP port number as text (CBF_StringPortNumber)
    CONN_CBTNTryToConnect,
    CONN_CBTNDisconnect,
    CONN_CBTNChangeBaudRate,
    CONN_CBTNGenerateHWInfoFile,
    CONN_NUMkeepgoing,              // failed cycles in a row a loop rides through (0: the first ends it)
    CONN_TCPONLY,                   // element shown only with TCP/IP
    CONN_SERIALDEVICE,              // serial device entry: text = the device path ("" = the COM port's), list items = the devices present
    CONN_CTRL_END_
};

// The help panel's PANEL_SELF: ATTR_LEFT and ATTR_TOP place it in main-panel
// coordinates, ATTR_VISIBLE shows or hides it.
enum HelpCtrl {
    HELP_TEXT = 1,
    HELP_CTRL_END_
};

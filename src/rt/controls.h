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
};

extern int pPA;     // main panel
extern int pPara1;  // first parameter page
extern int pPara2;  // second parameter page
extern int pCal1;   // two-point calibration page
extern int pCal2;   // calibration data / XFLASH page
extern int pRec;    // recorder page
extern int pConn;   // connection page
extern int pPH;     // help panel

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
    MAIN_CTRL_END_          // keep last; further ids may be added above
};

enum Para1Ctrl {
    PARA1_NEDITTeach = 1,   // set-point (CC_NEDITTeach)
    PARA1_TEACH_MM,         // set-point in millimetres
    PARA1_ButtonTeach,
    PARA1_CTRL_END_
};

enum Para2Ctrl {
    PARA2_CTRL_END_ = 1
};

enum Cal1Ctrl {
    CAL1_ButtonSaveCalValues = 1,
    CAL1_CBTNDiscardCalib,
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
    CAL2_CTRL_END_
};

enum RecCtrl {
    REC_CTRL_END_ = 1
};

enum ConnCtrl {
    CONN_STATUS = 1,                // connection status text (multi-line)
    CONN_CBTNAcceptComSetting,
    CONN_CTRL_END_
};

enum HelpCtrl {
    HELP_TEXT = 1,
    HELP_CTRL_END_
};

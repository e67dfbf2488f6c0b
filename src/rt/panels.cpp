// Panel handles: fixed for the whole run.
#include "rt/controls.h"

int pPA = PANEL_MAIN;
int pPara1 = PANEL_PARA1;
int pPara2 = PANEL_PARA2;
int pCal1 = PANEL_CAL1;
int pCal2 = PANEL_CAL2;
int pRec = PANEL_REC;
int pConn = PANEL_CONN;
int pPH = PANEL_HELP;
int pCalib = PANEL_CALIB;

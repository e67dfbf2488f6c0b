// The control table: one row per control, page by page.
#include "model/controltable.h"

#include "link/flags.h"
#include "link/records.h"
#include "rt/controls.h"

#include <cstdint>

// Builds a row from one identifier token, which is used twice: once as the control's id and once,
// through #id, as a string of its own spelling. For example, ROW(PANEL_MAIN, MAIN_TAB, Tab)
// becomes ControlRow(PANEL_MAIN, MAIN_TAB, "MAIN_TAB", CtrlKind::Tab). The id and its name cannot
// drift apart because both come from the same token. A kind that is not a CtrlKind enumerator
// fails to compile.
#define ROW(panel, id, kind) ControlRow(panel, id, #id, CtrlKind::kind)

namespace {

// The choice tables sit in an anonymous namespace, so only this file can see them. Each entry
// pairs a label with the value its list item carries when a table is loaded with FillList. Here
// polarity has two items, and each value equals its position.
const Choice POLARITY_ITEMS[] = {{"OUTPUTS ACTIVE 0 V", 0}, {"OUTPUTS ACTIVE +24 V", 1}};
// The five evaluation modes carry values 0 to 4, which match their positions, so the value of a
// row in this table is also its index.
const Choice EVALMODE_ITEMS[] = {
    {"EDGE LEFT", 0}, {"EDGE RIGHT", 1}, {"WIDTH", 2}, {"CENTRE", 3}, {"GAP", 4}};
// Eight analog output modes, valued 0 to 7 in table order. A mode added here needs the next value
// to keep value and position equal.
const Choice ANAMODE_ITEMS[] = {{"ANALOG OUT OFF", 0},      {"0-10V M-VALUE", 1},    {"4-20mA M-VALUE", 2},
                                {"0-10V EDGE LEFT", 3},    {"0-10V EDGE RIGHT", 4}, {"4-20mA EDGE LEFT", 5},
                                {"4-20mA EDGE RIGHT", 6},  {"0-10V TOLERANCE", 7}};
// The zoom items carry 0 to 3 in order, so "ZOOM x4" is at position 2 and carries value 2.
const Choice ZOOM_ITEMS[] = {{"ZOOM OFF", 0}, {"ZOOM x2", 1}, {"ZOOM x4", 2}, {"ZOOM x8", 3}};
// Four housing control modes, valued 0 to 3 in table order, so value and position agree.
const Choice HARDWARE_ITEMS[] = {
    {"HOUSING CONTROLS OFF", 0}, {"POTENTIOMETER ON", 1}, {"BUTTON ON", 2}, {"BUTTON + POTENTIOMETER ON", 3}};
// Unlike the other tables, the values here are the filter order n and not the item's position.
// Position 0 carries 0, position 1 carries 2, and so on up to position 6, which carries 64. For
// example, "FILTER n=16" sits at position 4 but carries 16. Code that turns a stored value back
// into an item has to search the values rather than index the table.
const Choice FILTER_ITEMS[] = {{"FILTER OFF", 0}, {"FILTER n=2", 2},   {"FILTER n=4", 4},  {"FILTER n=8", 8},
                               {"FILTER n=16", 16}, {"FILTER n=32", 32}, {"FILTER n=64", 64}};
// Four output modes for the measured data, valued 0 to 3 in order, so value and position agree.
const Choice RS232_MODE_ITEMS[] = {{"STATIC(REC)", 0}, {"EXT-IN0-L/H", 1}, {"EXT-IN0-L/H(3-BYTE)", 2}, {"CONTINUOUS", 3}};
// Two link types, 0 and 1. The ring that uses this table has no rec, so its choice is not tied to
// a PSET field here.
const Choice COMTYPE_ITEMS[] = {{"RS-232", 0}, {"TCP/IP", 1}};
// The values are indices, not bit rates: "9600" carries 0 and "115200" carries 4. Anything that
// needs the rate itself has to go through the label or a table of its own. The ring below passes 4
// to num, which is the value of the 115200 item.
const Choice BAUDRATE_ITEMS[] = {{"9600", 0}, {"19200", 1}, {"38400", 2}, {"57600", 3}, {"115200", 4}};

} // namespace

// The table is a function-local static. It is built once, on the first call, and C++ makes that
// first initialisation safe even when two threads call at once. Every caller then gets a reference
// to the same vector, which lives until the program ends, so pointers to its rows stay valid. The
// rows are grouped panel by panel in the order of the comments inside it.
const std::vector<ControlRow> &ControlTable()
{
    // Each row starts as a ControlRow made by ROW. Each chained call (rec, list, at, caption,
    // units, num, flag, help, and the others) changes that same temporary and returns it, so the
    // finished row is copied into the vector. A row with no chained call keeps whatever the
    // constructor gives it. The order of calls in a row matters where one call reads what an
    // earlier call set, as rec does with min and max.
    static const std::vector<ControlRow> table = {
        // main panel
        ROW(PANEL_MAIN, MAIN_STATUS, Status),
        ROW(PANEL_MAIN, MAIN_TAB, Tab),
        ROW(PANEL_MAIN, MAIN_COMPORT, NumDisplay),
        ROW(PANEL_MAIN, MAIN_HOST, TextDisplay),
        ROW(PANEL_MAIN, MAIN_BTNRun, Button)
            .help(HelpAt::Main,
                  "RUN-BUTTON:\nStart the continuosly serial RS232-data-\ntransfer between PC and sensor...\nA frame of 16 meas.-values is transferred!"),
        ROW(PANEL_MAIN, MAIN_BTNStop, Button)
            .help(HelpAt::Main,
                  "STOP-BUTTON:\nStop the serial RS232-data-transfer\nbetween PC and sensor."),
        ROW(PANEL_MAIN, MAIN_BTNVideo, Button)
            .help(HelpAt::Main,
                  "VIDEO-BUTTON:\nTransfer video-signal (pixel information)\n= intensity profile of the linear-image sensor\nvia the serial communication interface to the PC."),
        ROW(PANEL_MAIN, MAIN_BTNSend, Button)
            .help(HelpAt::Send,
                  "SEND-BUTTON:\nSend parameter-frame to EEPROM- or\nRAM-memory of the sensor!"),
        ROW(PANEL_MAIN, MAIN_BTNGet, Button)
            .help(HelpAt::Get,
                  "GET-BUTTON:\nGet parameter-frame of sensor\nfrom EEPROM- or RAM-memory ..."),
        ROW(PANEL_MAIN, MAIN_ButtonReset, Button)
            .help(HelpAt::Main,
                  "RESET-BUTTON:\nReset the actual maxima und minima\nvalues at the analog output /PIN8/ of the sensor.\nNo software/hardware reset is done !"),
        ROW(PANEL_MAIN, MAIN_RBTRam, Switch),
        ROW(PANEL_MAIN, MAIN_RBTEeprom, Switch),
        ROW(PANEL_MAIN, MAIN_RBTFile, Switch),
        ROW(PANEL_MAIN, MAIN_BTNBigReadout, Button)
            .help(HelpAt::Main,
                  "LARGE-BUTTON:\nShow the actual measurement value in large\nfigures, readable from a distance, in place of\nthe graphs and the pages; push again (or F8)\nto show the graphs and pages again."),
        ROW(PANEL_MAIN, COMPARE_BUTTON, Button)
            .help(HelpAt::Main,
                  "COMPARE-BUTTON:\nRead the parameter-frame from RAM- and\nEEPROM-memory of the sensor and list it field\nby field beside the values of the parameter pages.\nValues which differ are marked. The pages keep\ntheir values; nothing is sent to the sensor."),
        ROW(PANEL_MAIN, LINK_INDICATOR, Indicator)
            .help(HelpAt::Main,
                  "LINK-INDICATOR:\nThe link to the sensor (TCP host:port or serial\nport and baudrate), the sensor identified on it\nand the state of the link in one word and colour.\nThe tool tip names what happened when the sensor\nstopped answering."),
        ROW(PANEL_MAIN, MAIN_READINGRATE, Indicator)
            .help(HelpAt::Main,
                  "READINGS [1/s]:\nMeasurement-frames the PC received in the last\nsecond while Run, Video or the recorder asks\nfor them. The PC asks again as soon as a frame\narrives, and the sensor answers with its latest\nscan: on a fast link Readings is higher than\nRate (a scan is then read more than once), on\na slow one lower. \"\u2013\" while nothing is measured."),
        ROW(PANEL_MAIN, MAIN_BTNCapability, Button)
            .help(HelpAt::Main,
                  "CAPABILITY-BUTTON:\nShow the histogram of the measurement-values\nsince Run or Reset with set-point, tolerances\nand normal curve, the figures Cp, Cpk, Pp, Ppk\nand a control chart in place of the graphs and\nthe pages; push again (or F9, Esc) to show the\ngraphs and pages again. Freeze baseline takes\nthe recent values for the control limits."),
        ROW(PANEL_MAIN, MAIN_BINSWmillimeter, Switch)
            .help(HelpAt::Main,
                  "MM/PIXEL SWITCH:\nWith this switch, the scaling of the Y-axis can be \nswitched between [mm] or [pixel]."),
        ROW(PANEL_MAIN, MAIN_TOGGButtonRaw, Switch),
        ROW(PANEL_MAIN, MAIN_TOGGButtonZoom, Switch)
            .help(HelpAt::Main,
                  "ZOOM-TOGGLE-BUTTON:\nActivate / Deactivate automatic zoom function of the y-axis.  The y-axis is scaled automatically to the measurement-values."),
        ROW(PANEL_MAIN, MAIN_ROLLGRAPH, Graph)
            .help(HelpAt::Graph,
                  "ROLL-GRAPH-WINDOW:\nVisualizes the actual measurement value\nin pixel. The Graph is displayed in a\n'roll-mode', the latest value is rolling from\nthe left (index=100) to the right."),
        ROW(PANEL_MAIN, MAIN_VIDEOGRAPH, Graph)
            .help(HelpAt::Graph,
                  "VIDEO-GRAPH-WINDOW:\nVisualizes the actual video signal\nof the linear-image-sensor. The video signal\nrepresents the analog-value of each pixel."),
        ROW(PANEL_MAIN, MAIN_BARGRAPH, Graph),
        ROW(PANEL_MAIN, MAIN_ROLLCAPTION, TextDisplay),
        ROW(PANEL_MAIN, MAIN_NEDITEdgeLeft, NumInput).rec(&PSET::Eval_Begin).caption("E-&BEG").units("px").tipText("Evaluation begin").num(0, 32767, 1)
            .help(HelpAt::EdgeLeft,
                  "E-BEG:\nSet evaluation begin at the sensor.\nThe evaluation is starting with this pixel!"),
        ROW(PANEL_MAIN, MAIN_NEDITEdgeRight, NumInput).rec(&PSET::Eval_End).caption("E-E&ND").units("px").tipText("Evaluation end").num(0, 32767, 6144)
            .help(HelpAt::EdgeRight,
                  "E-END:\nSet evaluation end at the sensor\nThe evaluation ends with this pixel!"),
        ROW(PANEL_MAIN, MAIN_EDGE_LEFT, NumDisplay),
        ROW(PANEL_MAIN, MAIN_EDGE_RIGHT, NumDisplay),
        ROW(PANEL_MAIN, MAIN_PIXVAL, NumDisplay),
        ROW(PANEL_MAIN, MAIN_MVAL_MM, NumDisplay),
        ROW(PANEL_MAIN, MAIN_EVALMODE_TEXT, TextDisplay),
        ROW(PANEL_MAIN, MAIN_LEVEL_LEFT, NumDisplay),
        ROW(PANEL_MAIN, MAIN_LEVEL_RIGHT, NumDisplay),
        ROW(PANEL_MAIN, MAIN_TOL_UP_MM, NumDisplay),
        ROW(PANEL_MAIN, MAIN_TOL_LO_MM, NumDisplay),
        ROW(PANEL_MAIN, MAIN_SCANRATE, NumDisplay)
            .help(HelpAt::Main,
                  "RATE [1/s]:\nScan rate of the sensor: line-scans per second,\ncalculated from the cycle time the sensor sends\nwith each measurement-frame.\nIt is not the number of frames the PC receives."),
        ROW(PANEL_MAIN, MAIN_DECOmaxmin1, Deco),
        ROW(PANEL_MAIN, MAIN_MAXMIN_ACT, NumDisplay),
        ROW(PANEL_MAIN, MAIN_MAXMIN_MAX, NumDisplay),
        ROW(PANEL_MAIN, MAIN_MAXMIN_MIN, NumDisplay),
        ROW(PANEL_MAIN, MAIN_TRIGFRAME, Deco),
        ROW(PANEL_MAIN, MAIN_DARKPIX, NumDisplay),
        ROW(PANEL_MAIN, MAIN_TRIGLAMP, Lamp)
            .help(HelpAt::Main,
                  "TRIGGER-LAMP:\nOn when the internal trigger is active and\nmore pixels are dark (TRIGG-PIX) than the\nminimum trigger pixels of the parameter page."),
        ROW(PANEL_MAIN, MAIN_LAMP1A, Lamp)
            .help(HelpAt::Main,
                  "OUT0-LAMP:\nState of the digital output OUT0 of the sensor,\nsent with each measurement-frame (LAMP-STATE-1).\nLamp on = output OUT0 active."),
        ROW(PANEL_MAIN, MAIN_LAMP1B, Lamp)
            .help(HelpAt::Main,
                  "OUT1-LAMP:\nState of the digital output OUT1 of the sensor,\nsent with each measurement-frame (LAMP-STATE-1).\nLamp on = output OUT1 active."),
        ROW(PANEL_MAIN, MAIN_LAMP2A, Lamp)
            .help(HelpAt::Main,
                  "DIRT-LAMP:\nDirt signal of the sensor in the dirt/part\ntrigger mode, sent with each measurement-frame\n(LAMP-STATE-2). Lamp on = dirt signal active."),
        ROW(PANEL_MAIN, MAIN_LAMP2B, Lamp)
            .help(HelpAt::Main,
                  "PART-LAMP:\nPart signal of the sensor in the dirt/part\ntrigger mode, sent with each measurement-frame\n(LAMP-STATE-2). Lamp on = part signal active."),
        ROW(PANEL_MAIN, MAIN_BANNER, Deco),
        ROW(PANEL_MAIN, MAIN_LOGO, Picture),
        ROW(PANEL_MAIN, MAIN_SOFTNAME, TextDisplay),
        ROW(PANEL_MAIN, MAIN_SOFTVERSION, TextDisplay),
        ROW(PANEL_MAIN, MAIN_MAKER_NAME, TextDisplay),
        ROW(PANEL_MAIN, MAIN_MAKER_PHONE, TextDisplay),
        ROW(PANEL_MAIN, MAIN_MAKER_WEB, TextDisplay),
        // first parameter page
        ROW(PANEL_PARA1, PARA1_DROPevalmode, Ring).rec(&PSET::Eval_Mode).list(EVALMODE_ITEMS).at(0).caption("Evaluation")
            .help(HelpAt::Page,
                  "EVALUATION-MODE:\nDrop-down element to select an evaluation mode at the sensor."),
        ROW(PANEL_PARA1, PARA1_DROPpolarity, Ring).rec(&PSET::Polarity).list(POLARITY_ITEMS).at(1).caption("&Polarity")
            .help(HelpAt::Page,
                  "POLARITY:\nDrop-down element to change the polarity (0V,+24VDC) of the digital outputs OUT0,OUT1,(OUT2) of the sensor."),
        ROW(PANEL_PARA1, PARA1_NEDITTeach, NumInput).rec(&PSET::Teach_Value).at(2).caption("Teach va&lue").units("px").num(0, 32767, 1)
            .help(HelpAt::Page,
                  "TEACH-VALUE [Pixel]:\nEdit-field to preset the pixel-position of the setpoint value == teach value."),
        ROW(PANEL_PARA1, PARA1_TEACH_MM, NumDisplay).at(2, 2).units("mm").num(0, 0, 0, 3).width(6),
        ROW(PANEL_PARA1, PARA1_ButtonTeach, Button).at(5, 1, 1).caption("Teac&h").tipText("Teach the current measurement value as set-point")
            .help(HelpAt::Page,
                  "TEACH-BUTTON:\nStart teach procedure at sensor.\nThe actual pixel-position == teach value"),
        ROW(PANEL_PARA1, PARA1_NEDITToleranceUP, NumInput).rec(&PSET::Upper_Tolerance).at(3).caption("Tolerance +").units("px").num(0, 32767, 1)
            .help(HelpAt::Page,
                  "TOLERANCE-HIGH:\nNumerical input field to preset the upper\ntolerance limit in [pixel] at the hardware."),
        ROW(PANEL_PARA1, PARA1_TOL_UP_MM, NumDisplay).at(3, 2).units("mm").num(0, 0, 0, 3).width(6),
        ROW(PANEL_PARA1, PARA1_NEDITToleranceLO, NumInput).rec(&PSET::Lower_Tolerance).at(4).caption("Tolerance −").units("px").num(0, 32767, 1)
            .help(HelpAt::Page,
                  "TOLERANCE-LOW:\nNumerical input field to preset the lower tolerance limit in [pixel] at the sensor."),
        ROW(PANEL_PARA1, PARA1_TOL_LO_MM, NumDisplay).at(4, 2).units("mm").num(0, 0, 0, 3).width(6),
        ROW(PANEL_PARA1, PARA1_DROPaverage, Ring).rec(&PSET::Average).at(6).caption("Average")
            .help(HelpAt::Page,
                  "AVERAGE:\nNumber N of line-scans which are stored\nin a ring-buffer. On each main-loop-cycle\na mean-value is calculated out of the ring-buffer.\nThe switching frequency is reduced by 1/N .\n"),
        ROW(PANEL_PARA1, PARA1_DROPanaMode, Ring).rec(&PSET::Analog_Out_Mode).list(ANAMODE_ITEMS).at(7).caption("Analog out")
            .help(HelpAt::Page,
                  "ANALOG-OUT:\nDrop-down element to preset the mode of the \n analog out. The analog-output is connected to /pin8/red/ of the 8-pole socket."),
        ROW(PANEL_PARA1, PARA1_DROPzoomMode, Ring).rec(&PSET::Analog_Zoom_Mode).list(ZOOM_ITEMS).at(8).caption("Analog zoom")
            .help(HelpAt::Page,
                  "ZOOM-MODE:\nDrop-down element to preset the zoom mode of the analog output."),
        ROW(PANEL_PARA1, PARA1_DROPintrgMode, Ring).rec(&PSET::IntTrigger_Mode).at(9).caption("Int. trigger")
            .help(HelpAt::Page,
                  "INTERNAL-TRIGG-MODE:\nDrop-down element to select an internal trigger mode at the sensor."),
        ROW(PANEL_PARA1, PARA1_NUMtrgPix, NumInput).rec(&PSET::Trigger_Pixel).at(10).caption("Trig. pixels").units("px").num(0, 32767, 0)
            .help(HelpAt::Page,
                  "MIN-TRIGGER-PIXEL:\nNumerical input to set the minimum number of dark-pixel for the internal-trigger event at the sensor."),
        ROW(PANEL_PARA1, PARA1_DROPoutmode, Ring).rec(&PSET::Digital_Out_Mode).at(11).caption("Digital out")
            .help(HelpAt::Page,
                  "OUT-MODE:\nDrop-down element to select a working mode\nfor the digital outputs OUT0,OUT1,(OUT2),\nof the sensor."),
        // second parameter page
        ROW(PANEL_PARA2, PARA2_SLIDEpower, Slider).rec(&PSET::Power).at(0).caption("Light &power").units("‰").num(0, 1000, 0)
            .help(HelpAt::Page,
                  "POWER:\nWith this slider, the power of the light-\nsource at the transmitter unit can be set."),
        ROW(PANEL_PARA2, PARA2_DROPopMode, Ring).rec(&PSET::CCD_Operation_Mode).at(1).caption("CCD mode")
            .help(HelpAt::Page,
                  "CCD-OPERATION-MODE:\nWith this binary-switch the operation mode of the ccd-cmos linear-sensor-array is set."),
        ROW(PANEL_PARA2, PARA2_DROPhardware, Ring).rec(&PSET::Hardware_Mode).list(HARDWARE_ITEMS).at(2).caption("&Hardware")
            .help(HelpAt::Page,
                  "HARDWARE OPERATION-MODE:\nDrop-down element to enable or disable harware components e.g. the button or potentiometer at the sensor-housing."),
        ROW(PANEL_PARA2, PARA2_DROP_FilterType, Ring).rec(&PSET::Filter_Type).list(FILTER_ITEMS).at(3).caption("Vi&deo filter")
            .help(HelpAt::Page,
                  "SMOOTH-VIDEO-SIGNAL:\nActivate/Deactivate digital filtering of the video-signal. A moving average of n-th order is applied to the video-data."),
        ROW(PANEL_PARA2, PARA2_DROP_Trig0Mode, Ring).rec(&PSET::ExtIN0_Trigg_Mode).at(4).caption("IN0 trigger")
            .help(HelpAt::Page,
                  "EXT-IN0-TRIG-MODE:\nSelect a working-mode at K-ORB-sensor for the external IN0 digital input <pin3> wire of the 8-pole. female connector."),
        ROW(PANEL_PARA2, PARA2_DROP_Trig1Mode, Ring).rec(&PSET::ExtIN1_Trigg_Mode).at(5).caption("IN1 trigger")
            .help(HelpAt::Page,
                  "EXT-IN1-TRIG-MODE:\nSelect a working-mode at K-ORB-sensor for the external IN1 digital input <pin4> wire of the 8-pole. female connector."),
        ROW(PANEL_PARA2, PARA2_DROPvthdmode, Ring).rec(&PSET::Video_Thd_Mode).at(6).caption("Threshold")
            .help(HelpAt::Page,
                  "VIDEO-THRESHOLD-MODE:\nFIX_VTHD:   Horizontal video-threshold is used. \nAUTO_TRACK: Video-thd is tracked to intensity profile.\nTC_LEFT: Video-thd correction - use first-begin pixels \nTC_RIGHT: Video-thd correction - use right-end pixels."),
        ROW(PANEL_PARA2, PARA2_SLIDEVideoThreshold, Slider).at(7).caption("&Level").units("%").num(10, 950, 10)
            .help(HelpAt::Page,
                  "V-THD:\nWith this slider, the video-threshold for the calculation of the edges can be set. It is displayed by the green horiz. line!"),
        ROW(PANEL_PARA2, PARA2_BINSWTarget, Switch).at(8).caption("Store in").toggle("RAM", "EEPROM", 1, 2).tipText("Where the sensor keeps the stored threshold")
            .help(HelpAt::Page,
                  "TARGET SWITCH\nSelect storage location for video-threshold.\nRAM:    store in volatile RAM memory.\nEEPROM: store in nonvolatile EEPROM."),
        ROW(PANEL_PARA2, PARA2_CBTNSaveThreshold, Button).at(8).caption("Store").tipText("Store the current threshold curve in the sensor (the light band must be free)")
            .help(HelpAt::Page,
                  "REFRESH VIDEO-THD:\nWith this button the actual video-threshold is stored to the EEPROM of the sensor.\nATTENTION: LIGHT-MEASURING SECTION MUST BE FREE !"),
        // calibration page
        ROW(PANEL_CALIB, CALIB_TEXTcalibration, TextDisplay),
        ROW(PANEL_CALIB, CALIB_MODELINFO, TextBox),
        ROW(PANEL_CALIB, CALIB_TAB, Tab),
        ROW(PANEL_CALIB, CALIB_RBTHeader, Switch),
        ROW(PANEL_CALIB, CALIB_RBTLookup, Switch),
        ROW(PANEL_CALIB, CALIB_ReadXFLASH, Button),
        ROW(PANEL_CALIB, CALIB_WriteXFLASH, Button),
        ROW(PANEL_CALIB, CALIB_XFLASH_COVER, TextDisplay),
        // two-point calibration page: under the headings Obj., Diameter and Reading
        ROW(PANEL_CAL1, CAL1_CheckStep1, Switch).at(1, 0).caption("1").tipText("Place the object in the light band and tick to start")
            .help(HelpAt::CalPage,
                  "DIAMETER-1 CHECK\nStart calibration with object1:\nPlace object1 in light-meas. section \nEnter diameter and push Accept.\n"),
        ROW(PANEL_CAL1, CAL1_NUMdiameter1, NumInput).at(1).units("µm").num(0, 1000000, 7960).width(5).tipText("Diameter of the reference object")
            .help(HelpAt::CalPage,
                  "DIAMETER-1 [µm]\nNumerical input field to set diameter of the 1st calibration-object in micron [µm]"),
        ROW(PANEL_CAL1, CAL1_OBJ1_PIX, NumDisplay).at(1, 2).units("px").width(5),
        ROW(PANEL_CAL1, CAL1_ButtonAcceptObject1, Button).at(1, 3).caption("Accept").tipText("Take the current reading for this object").flag(CTRL_DIMMED | CTRL_NARROW)
            .help(HelpAt::CalPage,
                  "ACCEPT-1\nAccept pixel value of object 1"),
        ROW(PANEL_CAL1, CAL1_CheckStep2, Switch).at(2, 0).caption("2").tipText("Place the object in the light band and tick to start")
            .help(HelpAt::CalPage,
                  "DIAMETER-2 CHECK\nStart calibration with object2:\nPlace object2 in light-meas. section \nEnter diameter and push Accept.\n"),
        ROW(PANEL_CAL1, CAL1_NUMdiameter2, NumInput).at(2).units("µm").num(0, 1000000, 21960).width(5).tipText("Diameter of the reference object")
            .help(HelpAt::CalPage,
                  "DIAMETER-2 [µm]\nNumerical input field to set the diameter of the 2nd calibration objedt in micron [µm]."),
        ROW(PANEL_CAL1, CAL1_OBJ2_PIX, NumDisplay).at(2, 2).units("px").width(5),
        ROW(PANEL_CAL1, CAL1_ButtonAcceptObject2, Button).at(2, 3).caption("Accept").tipText("Take the current reading for this object").flag(CTRL_DIMMED | CTRL_NARROW)
            .help(HelpAt::CalPage,
                  "ACCEPT-2\nAccept pixel value of object 2"),
        ROW(PANEL_CAL1, CAL1_ButtonDoFit, Button).at(3, 3).caption("Ca&lc").tipText("Compute slope and offset from the accepted objects").flag(CTRL_DIMMED)
            .help(HelpAt::CalPage,
                  "CALC\nCalculate two-point calibration values:\nSLOPE [µm/pixel] and Offset[µm]. \nPush WRITE-XF button to strore at sensor."),
        // Slope and offset hold whatever the calibration record can store, so what
        // they show is what Write sends.
        ROW(PANEL_CAL1, CAL1_NUMslope, NumInput).at(4).caption("Slo&pe").units("µm/px").num(SLOPE_MIN_UM, SLOPE_MAX_UM, 1.0, 7)
            .help(HelpAt::CalPage,
                  "SLOPE [µm/pixel]\nNumerical input field to set the slope-value [pixel/µm] at the sensor. This SLOPE value is used in the calculation formula:\n[micrometer-value] = [SLOPE]*pixel + offset[µm]"),
        ROW(PANEL_CAL1, CAL1_NUMoffset, NumInput).at(5).caption("&Offset").units("µm").num(OFFSET_MIN_UM, OFFSET_MAX_UM, 0).width(8)
            .help(HelpAt::CalPage,
                  "OFFSET [µm]\nNumerical input field to set an offset value in microns [µm] at the sensor. This OFFSET is added in the calculation formula: \n[micrometer-value] = [slope]*pixel + OFFSET[µm]"),
        ROW(PANEL_CAL1, CAL1_ButtonSaveCalValues, Button).at(6, 0, 4).caption("Write").tipText("Store slope and offset in the sensor").flag(CTRL_RIGHT)
            .help(HelpAt::SaveCal,
                  "WRITE-XF\nWrite two-point calibration values:\nSLOPE [µm/pixel] and Offset[µm]. \nto non-volatile EEPROM-memory at sensor."),
        ROW(PANEL_CAL1, CAL1_CBTNDiscardCalib, Button).at(6, 0, 4).caption("&Discard").tipText("Leave the calibration without storing")
            .help(HelpAt::CalPage,
                  "DISCARD:\nExit calibration procedure without saving the values:"),
        ROW(PANEL_CAL1, CAL1_NOTE, TextDisplay),
        // XFLASH page: the calibration record's fields, editable only while the XFLASH controls are shown
        ROW(PANEL_CAL2, CAL2_SERNO, NumInput).at(0).caption("Serial no.").num(0, 65535, 0).flag(CTRL_DIMMED),
        ROW(PANEL_CAL2, CAL2_DROPhwtype, Ring).at(1).caption("Hardware type").flag(CTRL_DIMMED),
        ROW(PANEL_CAL2, CAL2_UMOFFSET, NumInput).at(2).caption("Offset").units("µm").num(OFFSET_MIN_UM, OFFSET_MAX_UM, 0).width(8).flag(CTRL_DIMMED),
        ROW(PANEL_CAL2, CAL2_SLOPE, NumInput).at(3).caption("Slope").units("µm/px").num(SLOPE_MIN_UM, SLOPE_MAX_UM, 1.0, 5).flag(CTRL_DIMMED),
        ROW(PANEL_CAL2, CAL2_UMRANGE, NumInput).at(4).caption("Range").units("µm").num(OFFSET_MIN_UM, OFFSET_MAX_UM, 0).width(8).flag(CTRL_DIMMED),
        ROW(PANEL_CAL2, CAL2_XFDIVISOR, NumInput).at(5).caption("Divisor").num(0, 65535, 1).flag(CTRL_DIMMED),
        ROW(PANEL_CAL2, CAL2_XFSIZE, NumInput).at(6).caption("Table size").units("entries").num(0, 65535, 2048).flag(CTRL_DIMMED),
        ROW(PANEL_CAL2, CAL2_CALIBFILE, Text).at(7).caption("Calib. file").flag(CTRL_READONLY | CTRL_DIMMED),
        ROW(PANEL_CAL2, CAL2_PICBTNcalibfile, Button).at(7, 2).tipText("Show the calibration record").flag(CTRL_PICK | CTRL_DIMMED),
        // recorder page
        ROW(PANEL_REC, REC_NUMsample, NumInput).at(0).caption("Sam&ples").num(1, 65535, 100)
            .help(HelpAt::Page,
                  "SAMPLES [MAX 32000]:\nSpecify the number of samples to \nbe recorded. \nMinimum: 1 sample \nMaximum: 32000 samples "),
        ROW(PANEL_REC, REC_NUMinctime, NumInput).at(1).caption("Interval").units("s").num(0.1, 3600.0, 1.0, 1)
            .help(HelpAt::Page,
                  "TIME-INTERVAL [0.1 ..3600] sec:\nSpecify time interval between two \nsingle recording-events.\nMinimum: 0.1 sec (fastest recording)\nMaximum: 3600 sec (store once per hour) "),
        ROW(PANEL_REC, REC_DROPrs232mode, Ring).rec(&PSET::RS232_Mode).list(RS232_MODE_ITEMS).at(2).caption("Output mode")
            .help(HelpAt::Page,
                  "RS-232-MODE for meas-data output:\nSTATIC(REC):= recorder activates transfer \nEXT-IN0-L/H:= trigg. transfer with recorder.\nEXT-IN0-L/H(3-BYTE):= triggerd 3-Byte trans.\nCONTINUOUS := automatic 3-Byte transfer."),
        ROW(PANEL_REC, REC_FILENAME, Text).at(3).caption("Record file").flag(CTRL_READONLY),
        ROW(PANEL_REC, REC_PICBTNrecfile, Button).at(3, 2).tipText("Choose the record file").flag(CTRL_PICK),
        ROW(PANEL_REC, REC_CBTNStartRecord, Button),
        ROW(PANEL_REC, REC_PICBTNStopRecord, Button),
        ROW(PANEL_REC, REC_DATE, TextDisplay),
        ROW(PANEL_REC, REC_TIME, TextDisplay),
        ROW(PANEL_REC, REC_COUNT, NumDisplay),
        ROW(PANEL_REC, REC_DAYS, NumDisplay),
        ROW(PANEL_REC, REC_HOURS, NumDisplay),
        ROW(PANEL_REC, REC_MINUTES, NumDisplay),
        ROW(PANEL_REC, REC_SECONDS, NumDisplay),
        ROW(PANEL_REC, REC_STATUS, Status),
        ROW(PANEL_REC, REC_STATS, TextBox),
        // connection page
        ROW(PANEL_CONN, CONN_DROPComType, Ring).list(COMTYPE_ITEMS).at(0).caption("Protocol")
            .help(HelpAt::Page,
                  "COMUNICATION PROTOCOL:\nSelect the type of the data-transfer:\n\nRS-232: 3-wire serial RS-232 interface. \nTCP/IP: data transfer via network protocol."),
        ROW(PANEL_CONN, CONN_NUMrs232comport, NumInput).at(1).caption("COM port").num(1, 256, 1)
            .help(HelpAt::Page,
                  "SELECT-COM-PORT [1..256]:\nNumerical input to select a valid port number for the RS232 COM port.\nValid COM: 1 ... 256"),
        ROW(PANEL_CONN, CONN_SERIALDEVICE, Combo).at(1).tipText("Serial device: one of those present, or a path typed in; empty: the COM port number's")
            .help(HelpAt::Page,
                  "SERIAL DEVICE:\nThe serial device of the RS-232 link: choose one of the devices present\n(USB adapters included) or type its path, e.g. /dev/ttyUSB0.\nEmpty: the device of the COM port number."),
        ROW(PANEL_CONN, CONN_DROPBaudRate, Ring).rec(&PSET::RS232_Baudrate).list(BAUDRATE_ITEMS).at(2).caption("Baud rate").num(0, 0, 4).tipText("Baud rate [bit/s]")
            .help(HelpAt::Page,
                  "SELECT BAUDRATE:\nSelect a valid baudrate for rs-232 data transfer at sensor hardware."),
        ROW(PANEL_CONN, CONN_CBTNChangeBaudRate, Button).at(2, 2).caption("C&hange").tipText("Switch the sensor and the port to this baud rate")
            .help(HelpAt::Page,
                  "CHANGE BAUDRATE:\nChange baudrate at sensor hardware: \nATTENTION: Baudrate is stored in volatile RAM.\nActivate SEND + EEPROM for nonvolatile change!"),
        ROW(PANEL_CONN, CONN_STRINGipAddress, Combo).at(3).caption("IP a&ddress").flag(CTRL_HIDDEN),
        ROW(PANEL_CONN, CONN_StringPortNumber, Text).at(4).caption("TCP port").initText("5000").width(5).flag(CTRL_HIDDEN),
        ROW(PANEL_CONN, CONN_TCPONLY, TextDisplay).at(5).initText("The sensor's TCP server listens on port 5000 unless set otherwise.").flag(CTRL_NOTE | CTRL_HIDDEN),
        ROW(PANEL_CONN, CONN_NUMkeepgoing, NumInput).at(6).caption("Ride through").units("failed cycles").num(0, KEEP_GOING_MAX, 0)
            .tipText("Failed cycles in a row that Run and Video measure on through (0: the first one ends them)")
            .help(HelpAt::Page,
                  "RIDE THROUGH FAILED CYCLES:\nHow many failed cycles in a row (no reply, a bad or an error reply)\nRun and Video measure on through, counting them.\n0: the first failed cycle ends the measurement.\nA link the sensor closed always ends it."),
        ROW(PANEL_CONN, CONN_CBTNTryToConnect, Button)
            .help(HelpAt::Page,
                  "TRY TO CONNECT BUTTON:\nOutputs a serial data-frame to sensor and\nwaiting for an echo! The data-frame is sent\nwith the preset baudrate and rs232port port number."),
        ROW(PANEL_CONN, CONN_CBTNDisconnect, Button)
            .help(HelpAt::Page,
                  "DISCONNECT:\nDisconnect and close transmisson port."),
        ROW(PANEL_CONN, CONN_CBTNAcceptComSetting, Button)
            .help(HelpAt::Page,
                  "ACCEPT COM SETTINGS BUTTON:\nExit the CONNECT-popup-window !\nStore actual settings for baudrate and com port number."),
        ROW(PANEL_CONN, CONN_CBTNGenerateHWInfoFile, Button)
            .help(HelpAt::Page,
                  "GENERATE HARDWARE INFO:\nGenerate a hardware-specific info-file of sensor settings: firwmware version, parameter settings, calibration data."),
        ROW(PANEL_CONN, CONN_STATUS, TextBox),
        // help panel
        ROW(PANEL_HELP, HELP_TEXT, TextBox),
    };
    // The caller gets a reference, not a copy, so the table is never rebuilt or duplicated by
    // reading it.
    return table;
}

// Ties the row to one uint16_t member of PSET through a member pointer, so the row names the
// parameter field it shows. For number inputs and sliders it can also take the field's limits and
// start value from the field's description. It is chained like the other setters in the table.
ControlRow &ControlRow::rec(uint16_t PSET::*f)
{
    // The member pointer is stored before the lookup, so a row keeps its field even when no
    // description of that field is found.
    field = f;
    // The result is null when no description matches f. That case skips the defaults below and
    // leaves the row's limits and value as they are.
    const PsetField *pf = FindPsetField(f);
    // Defaults are applied only to NumInput and Slider rows, and only while min and max are both
    // still zero. A Ring such as PARA1_DROPaverage gets its field but no limits. Limits set before
    // rec are never overwritten, because they are no longer both zero. In this table every number
    // input or slider that calls rec calls it before num.
    if (pf && (kind == CtrlKind::NumInput || kind == CtrlKind::Slider) && min == 0 && max == 0) {
        // The row's lower limit becomes the lowest value the field description allows.
        min = pf->Lowest();
        // INT16_MAX (32767) is passed to Highest. That is the same figure the pixel inputs of this
        // table give as their upper limit in num.
        max = pf->Highest(INT16_MAX);
        // The field description's start value becomes the row's initial value, together with the
        // limits above.
        value = pf->start;
    }
    // Returning the row itself lets the next setter in the chain act on the same row, as in
    // rec(&PSET::Eval_Begin).caption("E-&BEG").
    return *this;
}

// Looks up the row for a panel and control id. It returns a pointer into the static table, so the
// pointer stays valid for the life of the program and must not be freed.
const ControlRow *FindControl(int panel, int id)
{
    // A linear scan in table order, comparing both panel and id, because the same id number could
    // appear on different panels. If a pair appeared twice, the first row listed would win.
    for (const ControlRow &row : ControlTable())
        if (row.panel == panel && row.id == id)
            return &row;
    // Null tells the caller that the table has no row for this panel and id, so the caller has to
    // check before using the result.
    return nullptr;
}

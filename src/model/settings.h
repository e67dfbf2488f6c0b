// The settings pages: the parameter record shown on and collected from the
// controls, the repair of out-of-range fields, the threshold curves and the
// callbacks of the parameter controls.
#pragma once

#include "link/records.h"

#include <cstdint>
#include <string>
#include <vector>

struct ControlRow;

// Repairs out-of-range fields of a parameter record in place (rules in their order).
// `pixels` is the sensor's PIXELS.
void SanitisePset(PSET &p, int16_t pixels);

// Record to panel: repairs pset, shows it and brings every dependent display into line.
void SetPanelValues();
// Shows the parameter record `p` and the calibration record `c` on the pages,
// as they are, and brings every dependent display into line.
void ShowParameters(const PSET &p, const CAL &c);
// Panel to record: collects every bound control into pset.
void GetPanelValues();
// The same into `p` alone: the fields no control shows keep p's values, and
// nothing else changes.
void CollectPanelValues(PSET &p);

// The parameter controls whose value differs from the record the sensor was
// last known to hold (read by Get or at a connection, or sent): the operator's
// edits and a loaded file's values alike, in table order. Empty until a record
// has come from the sensor.
std::vector<const ControlRow *> UnsentEdits();
// A control's name as its page shows it (the caption without its Alt mark).
std::string ControlName(const ControlRow &row);
// A parameter control's value as its page shows it: a choice's item text, else
// the number with its unit.
std::string ShownValue(const ControlRow &row);
// The sensor holds this record now (a Send of it succeeded, or it was read from the sensor).
void MarkParametersSent(const PSET &sent);
// The sensor reported the value it holds for one field (a teach, a measurement
// cycle's set-point) and the panel shows it.
void MatchSensorValue(uint16_t PSET::*field, uint16_t value);
// Shows the set-point a teach just gave (records.pset.Teach_Value) in the teach
// input, its millimetres and the bar graph's set-point cursor, as the sensor's value.
void ShowTaughtValue();

// Fills thdArray for threshold mode m (0, 2, 3, 4) with percentage p. Returns
// false (and leaves thdArray alone) for any other mode.
bool ComputeThresholdCurve(int mode, uint16_t percent);
// thdArrayDYN[i] = adbuf[i] * p / 100.
void ComputeTrackedCurve(uint16_t percent);

// Shows the internal-trigger state t on the trigger controls and displays. For
// the two-output variant and t != 0 the digital-output choice is dimmed and
// shows `twoOutputValue`.
void ApplyIntTriggerRule(int t, int twoOutputValue);

// The control that shows a field of the parameter record on the pages; false
// for a field no control shows on its own (the threshold levels, the reserved words).
bool BoundControl(uint16_t PSET::*field, int &panel, int &control);

// The fixed choice lists of the control table (the lists that follow the model
// come from the catalogue).
void InitSettingsLists();
// Installs the callbacks of this file (and the hardware-type selector) on the store.
void InstallSettingsCallbacks();

// Callbacks with an effect.
int CC_NEDITEdgeLeft(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NEDITEdgeRight(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NEDITTeach(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NEDITToleranceUP(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NEDITToleranceLO(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonTeach(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_DROPintrgMode(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_DROPhardware(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_DROPopMode(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_DROPanaMode(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_DROPvthdmode(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_SLIDEVideoThreshold(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_CBTNSaveThreshold(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Shown when the threshold store button is pressed while a loop owns the link.
extern const char *const THRESHOLD_BUSY_TEXT;

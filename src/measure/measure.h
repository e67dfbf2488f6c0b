// Live measurement: the measurement and video loops, the roll graph, the sensor
// bar graph and the measurement displays, the unit and raw-video switches.
#pragma once

#include "files/capability.h"
#include "files/runningstats.h"
#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Tolerance in pixels used instead of the parameter record's two tolerances in
// hardware modes 1 and 3 (the modes whose tolerance inputs are dimmed).
extern uint16_t tol;

// Roll graph: 100 points of six values (upper limit, lower limit, set-point,
// measurement value, analog-output traces B and A), oldest point first.
constexpr int ROLL_TRACES = 6;
constexpr int ROLL_POINTS = 100;
constexpr int ROLL_POINTS_PER_SCREEN = 101;
extern double arrayNORM[ROLL_TRACES * ROLL_POINTS];

// Shifts the roll graph's history by one point, appends the newest one from
// `raw` and `pset`, sets the y range (full or zoom window) and hands the new
// point to the strip chart (which keeps what its screen shows).
void PlotRAWGraph();
// After a unit change: the roll graph's whole history, its axis name and range
// in the new unit (a chart that shows nothing stays empty).
void ShowRollGraphInUnit();
// Fills every measurement display and lamp from `raw` and redraws the sensor bar
// graph: the readouts, the lamps, then the bar.
void PlotVIDEOBarGraph();

// One measurement: the measurement-data request (order 8) exchanged and its
// reply decoded into `raw`. False when the exchange failed or the reply was too
// short for the record (`raw` is then left as it was). Shared by the loops and
// the recorder; what a failure means is the caller's.
[[nodiscard]] bool MeasureOnce();

// Figures of the readings since a loop or a recording started, or since Reset:
// M-VALUE in pixels and M-VAL[um] in µm, taken by PlotVIDEOBarGraph, so that
// they are the figures of the record file's M-VALUE and M-VAL[um] columns.
extern RunningStats statsPixels;
extern RunningStats statsMicrons;
// The same readings for the capability view, taken and started afresh with
// the figures above: M-VALUE counted in a histogram of whole pixels and
// M-VAL[um] in one of whole micrometres, the readings without a value counted
// apart, and the most recent readings with a value in both units for the
// control chart. A reading costs no allocation but a histogram's first
// reading of a value.
extern CapabilityStats capabilityPixels;
extern CapabilityStats capabilityMicrons;
extern uint64_t readingsWithoutValue;
// The last RECENT_READINGS readings with a value, in a ring of fixed size.
constexpr std::size_t RECENT_READINGS = 10000;
struct RecentReadings {
    double pixels[RECENT_READINGS];
    double microns[RECENT_READINGS];
    uint64_t total = 0;   // readings added since the figures started afresh
    void add(double px, double um)
    {
        const std::size_t i = static_cast<std::size_t>(total % RECENT_READINGS);
        pixels[i] = px;
        microns[i] = um;
        ++total;
    }
    // The index of the oldest reading held.
    uint64_t first() const { return total > RECENT_READINGS ? total - RECENT_READINGS : 0; }
    // Reading `index` (first() <= index < total) in pixels, or in micrometres.
    double at(uint64_t index, bool micrometres) const
    {
        const std::size_t i = static_cast<std::size_t>(index % RECENT_READINGS);
        return micrometres ? microns[i] : pixels[i];
    }
};
extern RecentReadings recentReadings;
// Counts the times the figures started afresh: a view that keeps what it made
// of the readings knows from it that they are new ones.
extern unsigned readingStatsEpoch;
// Starts the figures afresh and shows them.
void ResetReadingStats();
// A note in the status line in black, such as a rule of the control chart that
// fired: shown at once, and while a loop runs shown again in place of its
// success text for NOTE_SECONDS, so that it stays to be read. A failure's red
// text keeps the line.
constexpr double NOTE_SECONDS = 4.0;
void ShowStatusNote(const std::string &text);
// Shows count, mean and standard deviation in the units of the max/min group
// (pixels, or M-VAL[um] / 1000 in millimetres).
void ShowReadingStats();

// The measurement loop: runs until Stop, a leave-calibration request, exit_flag
// or a failed exchange, then PushSTOP.
void PushRUN();
// The video loop: measurement record and intensity profile every cycle.
void PushVIDEO();
// Restores the buttons after a loop and shows its end message. Called while a
// loop still runs (Stop pressed during its wait), it leaves the buttons to that
// loop's end.
void PushSTOP();
// True, with the busy text in the status line, when no loop may start now: a
// loop is still running, or a request waits for its reply.
bool RefuseLoopStart();
// After a failed exchange of a loop or a recording: true, with stop_flag 1,
// when the wait was given up through exit_flag (Disconnect, closing the window)
// rather than failing on the link.
bool WaitAbandoned();
// Serves the deferred requests in their order (Send, Get, Teach, Reset,
// calibration start, save, exit); a calibration exit ends the loop.
void ServeDeferredRequests();

int CC_BTNRun(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BTNStop(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BTNVideo(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_ButtonReset(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_BINSWmillimeter(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_TOGGButtonRaw(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// The zoom toggle: the roll graph's y range follows it at once.
int CC_TOGGButtonZoom(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_DECOmaxmin1(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Tolerances of the tolerance band in pixels (`tol` in hardware modes 1 and 3).
void ToleranceBand(int &upper, int &lower);
// The tolerance test of the measurement displays on `raw`: M-VALUE against the
// set-point and the tolerance band, the band's limits kept on the line.
enum ToleranceState { TOL_BELOW = -1, TOL_OK = 0, TOL_ABOVE = 1 };
ToleranceState MeasuredToleranceState();
// Whether a measurement record holds a value: the evaluation mode found the
// edges it measures from (modes 0 and 1 need one edge, the width, centre and
// gap modes two). A beam with nothing in it has none, and the record's zeros
// then are no reading of 0.
bool MeasurementHasValue(const RAW &raw, uint16_t evalMode);
// The set-point: the sensor's teach value as a signed number, kept on the line 1..PIXELS.
int MeasuringSetPoint();

// The three set the session in use's loop consumers (link/session.h).
// The consumer of the measurement loop's readings: each successful cycle hands
// it the decoded measurement record (what it derives, such as the tolerance
// state, MeasuredToleranceState gives from it). Null: the window's, which
// shows the cycle in the status line and fills the measurement displays, the
// sensor bar and the roll graph; the command line's prints a line and fills no
// store. Called before the deferred requests and the cycle hook.
using ReadingConsumer = void (*)(const RAW &reading);
void SetReadingConsumer(ReadingConsumer consumer);

// Called after every successful cycle of either loop (after the deferred
// requests); it may end the loop by setting stop_flag. Null for none.
using LoopCycleHook = void (*)();
void SetLoopCycleHook(LoopCycleHook hook);

// Called for each failed cycle a loop rides through (loopFlags.keep_going),
// after the counts in the link's health have been raised; `closed` tells that the link
// is no longer open. Without a hook a closed link ends the loop; with one the
// loop goes on, and the hook may open the link again (the command line does).
// It may end the loop by setting stop_flag.
using LoopFailureHook = void (*)(bool closed);
void SetLoopFailureHook(LoopFailureHook hook);

// The readings a second the sensor and the line could deliver to the running
// measurement or video loop: the sensor's scan rate (from the last reading's
// CYCLE-TIME), on a serial line no more than its baud rate carries for the
// loop's requests and replies. 0 when neither loop runs or no scan rate is known.
double PossibleReadingRate();
// True when readings arrive far slower than the sensor and the line could
// deliver them (see SLOW_FRACTION in loops.cpp): the sensor answers late.
bool ReadingsSlow(double readingsPerSecond);

// Installs the callbacks of this folder on the store.
void InstallMeasureCallbacks();

// Status texts of the loops.
extern const char *const LOOP_OK_TEXT_A;     // "Transmission successful  ---> Line Ok!"
extern const char *const LOOP_OK_TEXT_B;     // "Transmission successful <---  Line Ok!"

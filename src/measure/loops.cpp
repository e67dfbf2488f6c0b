// The measurement loop (RUN) and the video loop (VIDEO): request after request
// as fast as the sensor answers, the displays after every reply, and the
// requests that buttons deferred while the loop owned the link.
#include "link/session.h"
#include "measure/measure.h"

#include "link/commands.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "link/frame.h"
#include "link/health.h"
#include "link/records.h"
#include "link/status.h"
#include "model/paramrequests.h"
#include "model/settings.h"
#include "model/units.h"
#include "model/videograph.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <string>

const char *const LOOP_OK_TEXT_A = "Transmission successful  ---> Line Ok!";
const char *const LOOP_OK_TEXT_B = "Transmission successful <---  Line Ok!";

namespace {

// Bytes on the line for one reading of the running loop (requests and
// replies).
constexpr int RUN_BYTES_PER_READING = HEADER_SIZE + HEADER_SIZE + static_cast<int>(RAW_SIZE);
constexpr int VIDEO_BYTES_PER_READING = RUN_BYTES_PER_READING + HEADER_SIZE + HEADER_SIZE + 2 * VIDEO_POINTS;

// "Slow": readings arrive at less than a twentieth of what the sensor and the
// line could deliver. A sound link stays well above it: TCP gives hundreds to
// thousands a second against a scan rate of about a thousand, a serial line
// nearly what its baud rate carries. A sensor that takes 300 ms for each reply
// gives about 3 a second, hundreds of times too few.
constexpr double SLOW_FRACTION = 20.0;

// The loop that runs sets what it moves per reading and starts its counts of
// failed cycles afresh; its end clears it.
class LoopPace {
public:
    explicit LoopPace(int bytesPerReading)
    {
        Session().bytesPerReading = bytesPerReading;
        Session().linkState.health.failedCycles = 0;
        Session().linkState.health.failedInRow = 0;
    }
    ~LoopPace() { Session().bytesPerReading = 0; }
    LoopPace(const LoopPace &) = delete;
    LoopPace &operator=(const LoopPace &) = delete;
};

// A failed cycle that was not abandoned: true when the loop rides through it.
// It does while fewer than keep_going cycles in a row have failed and the link
// is open (or a failure hook takes care of a closed one). The status line names
// the failure in black: the loop goes on.
bool RideThrough()
{
    LinkState &linkState = Session().linkState;
    if (linkState.health.failedInRow >= Session().loopFlags.keep_going)
        return false;
    const bool closed = !LinkIsOpen();
    if (closed && !Session().loopConsumers.failure)
        return false;
    ++linkState.health.failedInRow;
    ++linkState.health.failedCycles;
    Session().szStatus = std::string("Cycle failed (") + LinkFaultWord(linkState.health.cause) + "), measuring on: " +
               std::to_string(linkState.health.failedInRow) + " of " + std::to_string(Session().loopFlags.keep_going) + " in a row";
    ShowStatus();
    if (Session().loopConsumers.failure)
        Session().loopConsumers.failure(closed);
    return true;
}

// The two alternating success texts, so that a running loop shows it is alive.
void ShowCycleOk(int &alternate)
{
    Session().szStatus = alternate == 0 ? LOOP_OK_TEXT_A : LOOP_OK_TEXT_B;
    alternate = alternate == 0 ? 1 : 0;
    ShowStatus();
}

// A failed exchange of a loop: the connection page in front and the status texts in red.
void ShowLinkLost()
{
    SetActiveTabPage(pPA, MAIN_TAB, TAB_CONN);
    SetStatusColors(VAL_RED);
}

void SelectRamTarget()
{
    SetCtrlVal(pPA, MAIN_RBTRam, 1);
    Session().records.target = RAM;
    SetCtrlVal(pPA, MAIN_RBTEeprom, 0);
    SetCtrlVal(pPA, MAIN_RBTFile, 0);
}

void DimLoopButtons()
{
    SetCtrlAttribute(pPA, MAIN_BTNRun, ATTR_DIMMED, 1);
    SetCtrlAttribute(pPA, MAIN_BTNVideo, ATTR_DIMMED, 1);
    SetCtrlAttribute(pPA, MAIN_BTNGet, ATTR_DIMMED, 1);
    SetCtrlAttribute(pPara2, PARA2_CBTNSaveThreshold, ATTR_DIMMED, 1);
    // A recording needs the link to itself; PushSTOP enables its start button again.
    SetCtrlAttribute(pRec, REC_CBTNStartRecord, ATTR_DIMMED, 1);
}

void ShowRollGraph(bool roll)
{
    SetCtrlAttribute(pPA, MAIN_VIDEOGRAPH, ATTR_VISIBLE, roll ? 0 : 1);
    SetCtrlAttribute(pPA, MAIN_VIDEOAXISLABEL, ATTR_VISIBLE, roll ? 0 : 1);
    SetCtrlAttribute(pPA, MAIN_TOGGButtonRaw, ATTR_VISIBLE, roll ? 0 : 1);
    SetCtrlAttribute(pPA, MAIN_ROLLGRAPH, ATTR_VISIBLE, roll ? 1 : 0);
    SetCtrlAttribute(pPA, MAIN_ROLLCAPTION, ATTR_VISIBLE, roll ? 1 : 0);
    SetCtrlAttribute(pPA, MAIN_TOGGButtonZoom, ATTR_VISIBLE, roll ? 1 : 0);
}

// The video profile of the last reply: 256 little-endian words after the header.
bool TakeVideoProfile()
{
    if (Session().linkState.head.len < 2 * VIDEO_POINTS)
        return false;
    for (int i = 0; i < VIDEO_POINTS; ++i)
        Session().records.adbuf[i] = GetU16(Session().linkState.szReadBuf + HEADER_SIZE + 2 * i);
    return true;
}
} // namespace

void SetLoopCycleHook(LoopCycleHook hook) { Session().loopConsumers.cycle = hook; }
void SetReadingConsumer(ReadingConsumer consumer) { Session().loopConsumers.reading = consumer; }
void SetLoopFailureHook(LoopFailureHook hook) { Session().loopConsumers.failure = hook; }

double PossibleReadingRate()
{
    if (Session().bytesPerReading <= 0 || Session().records.raw.CYCLE_TIME == 0)
        return 0.0;
    double possible = 1000000.0 / Session().records.raw.CYCLE_TIME;
    if (const double bytes = CurrentLinkKind().bytesPerSecond(); bytes > 0.0 && bytes / Session().bytesPerReading < possible)
        possible = bytes / Session().bytesPerReading;
    return possible;
}

bool ReadingsSlow(double readingsPerSecond)
{
    const double possible = PossibleReadingRate();
    return possible > 0.0 && readingsPerSecond * SLOW_FRACTION < possible;
}

bool MeasureOnce()
{
    FillTxBuf(ORD_RAW, 0, nullptr, 0);
    if (DataExchange(HEADER_SIZE) != 1 || !DecodeRAW(Session().linkState.szReadBuf + HEADER_SIZE, Session().linkState.head.len, Session().records.raw))
        return false;
    NoteReading();
    return true;
}

bool RefuseLoopStart()
{
    // A loop started now would run nested in the wait of a loop that is ending
    // or of a request that is awaited: its first request would be refused.
    if (LoopsRunning() == 0 && !ExchangeInProgress())
        return false;
    ShowStatusText(EXCHANGE_BUSY_TEXT);
    return true;
}

bool WaitAbandoned()
{
    if (Session().loopFlags.exit_flag != 1 && !Session().linkState.waitGivenUp && !StopSignalled())
        return false;
    // Disconnect, the closing window, Stop or a signal gave up the wait: the
    // loop stops, the link has not failed.
    Session().loopFlags.stop_flag = StopFlag::Stopped;
    return true;
}

void ServeDeferredRequests()
{
    LoopFlags &loopFlags = Session().loopFlags;
    // The results are not examined here: each operation shows its own text.
    if (loopFlags.send_flag) {
        PushSEND(loopFlags.send_target);
        loopFlags.send_flag = 0;
    }
    if (loopFlags.get_flag) {
        PushGET(loopFlags.get_target);
        loopFlags.get_flag = 0;
    }
    if (loopFlags.teach_flag) {
        if (PushTEACH() == 0)
            ShowTaughtValue();
        loopFlags.teach_flag = 0;
    }
    if (loopFlags.reset_flag) {
        (void)PushRESET();
        loopFlags.reset_flag = 0;
    }
    if (loopFlags.cal_start_flag) {
        (void)ActivateCalibration(1);
        loopFlags.cal_start_flag = 0;
    }
    if (loopFlags.cal_save_flag) {
        (void)ActivateCalibration(2);
        loopFlags.cal_save_flag = 0;
    }
    if (loopFlags.cal_exit_flag) {
        (void)ActivateCalibration(0);
        loopFlags.cal_exit_flag = 0;
        loopFlags.stop_flag = StopFlag::Stopped;
    }
}

namespace {
// The end of every loop cycle: the deferred requests, the cycle hook and the
// close's exit_flag. False when the loop is to end.
bool EndCycle()
{
    ServeDeferredRequests();
    if (Session().loopConsumers.cycle)
        Session().loopConsumers.cycle();
    if (Session().loopFlags.exit_flag == 1) {
        Session().loopFlags.stop_flag = StopFlag::Stopped;
        return false;
    }
    return true;
}
} // namespace

namespace {
// Why a loop ended: the device of its link went away; or the words of the
// link's kind (`kindWords`) followed by what the last exchange met, as the
// link indicator names it ("Timeout TCP-Server! - the sensor closed the
// connection").
std::string LoopFailureText(const char *kindWords)
{
    if (!LinkIsOpen() && !LinkLostText().empty())
        return LinkLostText();
    const std::string cause = LinkFailureText();
    return cause.empty() ? std::string(kindWords) : std::string(kindWords) + " - " + cause;
}
std::string LoopFailureText() { return LoopFailureText(CurrentLinkKind().loopFailWords); }
// The words a failed loop's end shows: on the serial line "Timeout RS232 Line!",
// on TCP the loop's own ("Timeout TCP-Server!"): a TCP link never names RS232.
const char *StopFailureWords()
{
    return &CurrentLinkKind() == &SERIAL_LINK ? "Timeout RS232 Line!" : CurrentLinkKind().loopFailWords;
}
} // namespace

void PushRUN()
{
    LoopFlags &loopFlags = Session().loopFlags;
    if (RefuseLoopStart())
        return;
    {
        LoopScope loop;
        ShowRollGraph(true);
        DimLoopButtons();
        SelectRamTarget();
        ResetReadingStats();
        LoopPace pace(RUN_BYTES_PER_READING);
        loopFlags.stop_flag = StopFlag::Running;
        int alternate = 0;

        while (loopFlags.stop_flag == StopFlag::Running) {
            // A reply too short for the record counts as a failed exchange.
            if (!MeasureOnce()) {
                if (WaitAbandoned())
                    break;
                NoteReplyTooShort(Session().linkState.head.len, RAW_SIZE);
                if (RideThrough())
                    continue;
                // The failure's line first, so that only it turns red in the log.
                Session().szStatus = LoopFailureText();
                ShowAndLogStatus();
                ShowLinkLost();
                loopFlags.stop_flag = StopFlag::Failed;
                break;
            }
            Session().linkState.health.failedInRow = 0;
            if (Session().loopConsumers.reading) {
                Session().loopConsumers.reading(Session().records.raw);
            } else {
                ShowCycleOk(alternate);
                PlotVIDEOBarGraph();
                PlotRAWGraph();
            }
            if (!EndCycle())
                break;
        }
    }
    PushSTOP();
}

void PushVIDEO()
{
    LinkState &linkState = Session().linkState;
    DeviceRecords &records = Session().records;
    LoopFlags &loopFlags = Session().loopFlags;
    if (RefuseLoopStart())
        return;
    {
        LoopScope loop;
        ShowRollGraph(false);
        DimLoopButtons();
        uint16_t previousMode = FIX_VTHD;
        int alternate = 0;
        ResetReadingStats();
        LoopPace pace(VIDEO_BYTES_PER_READING);
        loopFlags.stop_flag = StopFlag::Running;

        while (loopFlags.stop_flag == StopFlag::Running) {
            if (!MeasureOnce()) {
                if (WaitAbandoned())
                    break;
                NoteReplyTooShort(linkState.head.len, RAW_SIZE);
                if (RideThrough())
                    continue;
                ShowStatusText(LoopFailureText());
                loopFlags.stop_flag = StopFlag::Failed;
                break;
            }
            FillTxBuf(ORD_VIDEO, 0, nullptr, 0);
            if (DataExchange(HEADER_SIZE) != 1 || !TakeVideoProfile()) {
                if (WaitAbandoned())
                    break;
                NoteReplyTooShort(linkState.head.len, 2 * VIDEO_POINTS);
                if (RideThrough())
                    continue;
                Session().szStatus = LoopFailureText();
                ShowAndLogStatus();
                ShowLinkLost();
                loopFlags.stop_flag = StopFlag::Failed;
                break;
            }
            linkState.health.failedInRow = 0;
            ShowCycleOk(alternate);
            PlotVIDEOBarGraph();

            if (GetCtrlValInt(pPA, MAIN_TOGGButtonRaw) != 0) {
                const uint16_t *reference = previousMode == FIX_VTHD ? records.thdArray : records.thdArrayEE;
                for (int i = 0; i < VIDEO_POINTS; ++i)
                    records.adbuf[i] = records.adbuf[i] > reference[i] ? static_cast<uint16_t>(records.ADCMAX - 1) : 0;
            }
            const uint16_t mode = static_cast<uint16_t>(GetCtrlValInt(pPara2, PARA2_DROPvthdmode));
            previousMode = mode;
            const uint16_t *curve = records.thdArray;
            if (mode == AUTO_TRACK) {
                curve = GetCtrlValInt(pPA, MAIN_TOGGButtonRaw) != 0 ? records.thdArrayDYN : records.vtbuf;
            } else if (mode != FIX_VTHD) {
                for (uint16_t &point : records.thdArray)
                    point = records.raw.VTHD_LEVEL;
            }
            PlotVIDEOCurve(records.adbuf, curve, records.xARRAY, VIDEO_POINTS);

            if (!EndCycle())
                break;
            // Events once a cycle, at most one round in the link's gap: on a
            // fast link the waits of the cycle's two exchanges have just run one.
            ProcessPendingEvents();
        }
    }
    PushSTOP();
}

void PushSTOP()
{
    LoopFlags &loopFlags = Session().loopFlags;
    // Stop pressed while a loop still waits for its reply (this call runs nested
    // in that wait): the loop ends after its cycle and its own end restores the
    // buttons. Enabled now, Run or Video would start a second loop under the
    // first, whose requests the link refuses while the first one's is awaited.
    if (LoopsRunning() == 0) {
        SetCtrlAttribute(pPA, MAIN_BTNVideo, ATTR_DIMMED, 0);
        SetCtrlAttribute(pPA, MAIN_BTNRun, ATTR_DIMMED, 0);
        SetCtrlAttribute(pRec, REC_CBTNStartRecord, ATTR_DIMMED, 0);
        SetCtrlAttribute(pPA, MAIN_BTNGet, ATTR_DIMMED, 0);
        SetCtrlAttribute(pPara1, PARA1_ButtonTeach, ATTR_DIMMED, 0);
        const bool fixed = GetCtrlValInt(pPara2, PARA2_DROPvthdmode) == FIX_VTHD;
        SetCtrlAttribute(pPara2, PARA2_CBTNSaveThreshold, ATTR_DIMMED, fixed ? 1 : 0);
    }

    if (loopFlags.stop_flag == StopFlag::Running || loopFlags.stop_flag == StopFlag::Stopped)
        ShowStatusText("Data-Transfer Stopped!");
    else if (loopFlags.stop_flag == StopFlag::Failed)
        ShowStatusText(LoopFailureText(StopFailureWords()));

    if (loopFlags.stop_flag == StopFlag::Running)
        loopFlags.stop_flag = StopFlag::Stopped;
}

int CC_BTNRun(int, int, int event, void *, int, int)
{
    // Dimmed while a loop runs; a press the window let through before it showed
    // the dimming changes nothing (the commit is refused by PushRUN).
    if (event == EVENT_LEFT_CLICK && LoopsRunning() > 0)
        return 0;
    if (event == EVENT_LEFT_CLICK) {
        SetStripChartLayout(pPA, MAIN_ROLLGRAPH, ROLL_TRACES, ROLL_POINTS_PER_SCREEN);
        SetStatusColors(VAL_BLACK);
    } else if (event == EVENT_COMMIT) {
        PushRUN();
    }
    return 0;
}

int CC_BTNStop(int, int, int event, void *, int, int)
{
    if (event == EVENT_LEFT_CLICK || event == EVENT_KEYPRESS || event == EVENT_COMMIT) {
        Session().loopFlags.stop_flag = StopFlag::Stopped;
        // Pressed while the loop waits for its reply (this runs nested in that
        // wait): the wait ends now, not at its time-out.
        if (LoopsRunning() > 0 && ExchangeInProgress())
            Session().loopFlags.stop_waits = 1;
    }
    if (event == EVENT_COMMIT)
        PushSTOP();
    return 0;
}

int CC_ButtonReset(int, int, int event, void *, int, int)
{
    LoopFlags &loopFlags = Session().loopFlags;
    if (event != EVENT_COMMIT)
        return 0;
    ResetReadingStats();
    if (loopFlags.stop_flag == StopFlag::Stopped) {
        (void)PushRESET();
        loopFlags.reset_flag = 0;
    } else {
        loopFlags.reset_flag = 1;
    }
    return 0;
}

int CC_BTNVideo(int, int, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    if (event == EVENT_LEFT_CLICK && LoopsRunning() > 0)
        return 0;
    if (event == EVENT_LEFT_CLICK) {
        const bool millimetres = GetCtrlValInt(pPA, MAIN_BINSWmillimeter) != 0;
        SetAxisScalingMode(pPA, MAIN_VIDEOGRAPH, VAL_LEFT_YAXIS, true, 1.0, records.ADCMAX);
        if (millimetres) {
            SetAxisScalingMode(pPA, MAIN_VIDEOGRAPH, VAL_XAXIS, true, 0.0, records.MAXRANGE_MM);
            SetCtrlVal(pPA, MAIN_VIDEOAXISLABEL, "Linear-image-sensor [mm]");
            records.xARRAY = records.xArray_mm;
        } else {
            SetAxisScalingMode(pPA, MAIN_VIDEOGRAPH, VAL_XAXIS, true, 1.0, records.hwinfo.PIXELS);
            SetCtrlVal(pPA, MAIN_VIDEOAXISLABEL, "Linear-image-sensor [pixel]");
            records.xARRAY = records.xArray_pix;
        }
        SetStatusColors(VAL_BLACK);
    } else if (event == EVENT_COMMIT) {
        if (RefuseLoopStart())
            return 0;
        SelectRamTarget();
        PushVIDEO();
    }
    return 0;
}

void InstallMeasureCallbacks()
{
    InstallCtrlCallback(pPA, MAIN_BTNRun, CC_BTNRun);
    InstallCtrlCallback(pPA, MAIN_BTNStop, CC_BTNStop);
    InstallCtrlCallback(pPA, MAIN_BTNVideo, CC_BTNVideo);
    InstallCtrlCallback(pPA, MAIN_ButtonReset, CC_ButtonReset);
    InstallCtrlCallback(pPA, MAIN_BINSWmillimeter, CC_BINSWmillimeter);
    InstallCtrlCallback(pPA, MAIN_TOGGButtonRaw, CC_TOGGButtonRaw);
    InstallCtrlCallback(pPA, MAIN_DECOmaxmin1, CC_DECOmaxmin1);
    InstallCtrlCallback(pPA, MAIN_TOGGButtonZoom, CC_TOGGButtonZoom);
}

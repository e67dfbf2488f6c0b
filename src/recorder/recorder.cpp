// The recorder: the start and stop buttons, the recording loop in both serial
// output modes, the record file button and the duration displays.
#include "recorder/recorder.h"

#include "files/atomicfile.h"
#include "files/recordfile.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "link/frame.h"
#include "link/health.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "measure/measure.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

std::string rec_fname = "RECORD.DAT";

namespace {
RecordSampleHook g_sampleHook = nullptr;
constexpr int RECORDER_BLUE = MakeColor(0, 102, 255);

// Whether a regular file (not a link, a device, a FIFO or a folder) is at the path itself.
bool RegularFileAt(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SetRecorderStatus(const std::string &text, int colour = -1)
{
    SetCtrlVal(pRec, REC_STATUS, text);
    if (colour >= 0)
        SetCtrlAttribute(pRec, REC_STATUS, ATTR_TEXT_COLOR, colour);
}

void DimRecordingButtons(int dim)
{
    SetCtrlAttribute(pPA, MAIN_BTNRun, ATTR_DIMMED, dim);
    SetCtrlAttribute(pPA, MAIN_BTNVideo, ATTR_DIMMED, dim);
    SetCtrlAttribute(pPara1, PARA1_ButtonTeach, ATTR_DIMMED, dim);
    SetCtrlAttribute(pRec, REC_CBTNStartRecord, ATTR_DIMMED, dim);
}

// The figures of the file just recorded, one line a column, on the recorder page.
void ShowRecordStats(const std::string &file)
{
    std::vector<ColumnStats> stats;
    std::string error;
    std::string text;
    if (ReadRecordStats(file, stats, error)) {
        for (const ColumnStats &s : stats)
            text += FormatColumnStats(s) + "\n";
    } else {
        text = error;
    }
    // No line feed after the last line: the box would show an empty line there.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    ResetTextBox(pRec, REC_STATS, text);
}

// A bad header: the frames queued behind it are kept. The bytes up to the next
// sync byte after the header's first are dropped, and the search goes on from there.
void SkipToNextFrameStart()
{
    const int have = ReplyHeld();
    int next = 1;
    while (next < have && Session().linkState.szReadBuf[next] != SYNC_BYTE)
        ++next;
    DropReplyFront(next);
}

// Mode 1: one frame the sensor sent on its own, if a whole header has arrived.
// Returns true when a sample was taken into `raw`.
bool TakeTriggeredFrame()
{
    LinkState &linkState = Session().linkState;
    if (ReplyArrived() < HEADER_SIZE)
        return false;
    TakeReply(HEADER_SIZE);
    // A header with a bad check or a foreign order is dropped, and with it
    // only the bytes up to the next possible frame start.
    if (!HeaderIsValid(linkState.szReadBuf) || linkState.szReadBuf[1] != ORD_REC_FRAME) {
        SkipToNextFrameStart();
        return false;
    }
    linkState.head.order = linkState.szReadBuf[1];
    linkState.head.param = GetU16(linkState.szReadBuf + 2);
    linkState.head.len = GetU16(linkState.szReadBuf + 4);
    linkState.head.dcrc = linkState.szReadBuf[6];
    bool taken = false;
    // A frame whose payload fails its check is not recorded.
    if (linkState.head.len != 0 && GetDataFrame(linkState.head.len) == 1 && DecodeRAWHead12(linkState.szReadBuf + HEADER_SIZE, linkState.head.len, Session().records.raw)) {
        NoteReading();
        PlotVIDEOBarGraph();
        taken = true;
    }
    // What arrived behind the frame moves to the front.
    DropReplyFront(HEADER_SIZE + linkState.head.len);
    linkState.head.order = 0;
    return taken;
}

// The XFLASH buttons while a mode-1 recording runs: their exchange would drop
// the sensor's frames as unasked. Their states before the recording.
int g_xflashDimmed[2] = {0, 0};
const int XFLASH_EXCHANGE_BUTTONS[2] = {CALIB_ReadXFLASH, CALIB_WriteXFLASH};
bool g_recording = false;
bool g_triggered = false;

// A recording that ended on a failed request: the time-out texts when the
// sensor did not answer in time, else what happened in our words (no link, a
// closed connection, bad replies, an error reply). Returns the recorder's text.
std::string ShowRecordingFailure()
{
    LinkState &linkState = Session().linkState;
    if (linkState.health.cause == LinkFault::NoReply || linkState.health.cause == LinkFault::None) {
        const std::string text = "DATA-REC. ERROR - TIMEOUT!";
        SetRecorderStatus(text, VAL_RED);
        ShowStatusText("Data-Recorder error - rs232 timeout!");
        return text;
    }
    std::string word = LinkFaultWord(linkState.health.cause);
    for (char &c : word)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string text = "DATA-REC. ERROR - " + word + "!";
    SetRecorderStatus(text, VAL_RED);
    ShowStatusText("Data-Recorder error - " + LinkFailureText());
    return text;
}

void DimForRecording(bool triggered)
{
    g_recording = true;
    g_triggered = triggered;
    DimRecordingButtons(1);
    SetCtrlAttribute(pRec, REC_PICBTNrecfile, ATTR_DIMMED, 1);
    SetCtrlAttribute(pRec, REC_FILENAME, ATTR_DIMMED, 1);
    if (triggered) {
        for (int i = 0; i < 2; ++i) {
            g_xflashDimmed[i] = GetCtrlAttributeInt(pCalib, XFLASH_EXCHANGE_BUTTONS[i], ATTR_DIMMED);
            SetCtrlAttribute(pCalib, XFLASH_EXCHANGE_BUTTONS[i], ATTR_DIMMED, 1);
        }
    }
}

void RestoreAfterRecording()
{
    g_recording = false;
    DimRecordingButtons(0);
    if (g_triggered) {
        for (int i = 0; i < 2; ++i)
            SetCtrlAttribute(pCalib, XFLASH_EXCHANGE_BUTTONS[i], ATTR_DIMMED, g_xflashDimmed[i]);
    }
    g_triggered = false;
    // The start and file buttons as the serial-mode ring wants them now.
    ApplyRecorderModeRule(GetCtrlValInt(pRec, REC_DROPrs232mode));
}
} // namespace

void SetRecordSampleHook(RecordSampleHook hook) { g_sampleHook = hook; }

bool writeFileHeader(const RecordingRequest &request, std::string *error)
{
    const double interval = request.mode == 1 ? 0.0 : request.interval;
    const int samples = static_cast<uint16_t>(request.samples);
    const std::string header =
        RecordFileHeader(DateStr(), TimeStr(), interval, samples, Session().records.cal.UM_OFFSET, Session().records.cal.UMSLOPE_x16384 / UMSLOPE_SCALE);
    // The new file replaces the old one in one rename: before it, the old file
    // is whole; after it, the header is on the disk and the lines go behind it.
    return WriteFileAtomically(request.file, header, error);
}

void CalcRecTime(int32_t seconds)
{
    int32_t s = seconds;
    const int32_t days = s / 86400;
    s -= days * 86400;
    const int32_t hours = s / 3600;
    s -= hours * 3600;
    const int32_t minutes = s / 60;
    s -= minutes * 60;
    SetCtrlVal(pRec, REC_DAYS, static_cast<int16_t>(days));
    SetCtrlVal(pRec, REC_HOURS, static_cast<int16_t>(hours));
    SetCtrlVal(pRec, REC_MINUTES, static_cast<int16_t>(minutes));
    SetCtrlVal(pRec, REC_SECONDS, static_cast<int16_t>(s));
}

int CC_CBTNStartRecord(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    RecordingRequest request;
    request.file = rec_fname;
    request.mode = static_cast<uint16_t>(GetCtrlValInt(pRec, REC_DROPrs232mode));
    request.interval = GetCtrlValDouble(pRec, REC_NUMinctime);
    request.samples = static_cast<uint16_t>(GetCtrlValInt(pRec, REC_NUMsample));
    (void)RunRecording(request);   // the page and the status line show how it ended
    return 0;
}

RecordingResult RunRecording(const RecordingRequest &request)
{
    DeviceRecords &records = Session().records;
    LoopFlags &loopFlags = Session().loopFlags;
    RecordingResult result;
    // Dimmed while a loop or a recording runs; a press the window let through is refused.
    if (RefuseLoopStart())
        return result;
    std::optional<LoopScope> loop;
    loop.emplace();
    // The samples go to the file the recording started with.
    const std::string &file = request.file;
    // Only a regular file (or a link to one) is replaced, and only when the
    // answer is yes; a device, a FIFO, a folder or a dangling link is never touched.
    const OutputTarget target = InspectOutputTarget(file);
    if (target.kind == OutputTargetKind::Refused) {
        result.end = RecordingEnd::Failed;
        result.status = "DATA-REC. ERROR - CANNOT WRITE " + file + " (" + target.error + ")";
        SetRecorderStatus(result.status, VAL_RED);
        ShowStatusText("Data-Recorder error - " + target.error);
        return result;
    }
    if (target.kind == OutputTargetKind::Regular &&
        ConfirmPopup("ATTENTION !", "File already exist - overwrite ?") != 1) {
        result.end = RecordingEnd::Declined;
        return result;
    }
    DimForRecording(records.pset.RS232_Mode == 1);
    for (int c : {REC_DATE, REC_TIME, REC_COUNT, REC_DAYS, REC_HOURS, REC_MINUTES, REC_SECONDS})
        SetCtrlAttribute(pRec, c, ATTR_DIMMED, 0);
    SetCtrlVal(pRec, REC_DATE, DateStr());
    SetCtrlVal(pRec, REC_TIME, TimeStr());
    SetCtrlVal(pRec, REC_COUNT, 0);
    // The duration counts from here: the planned one shown until now goes.
    CalcRecTime(0);
    SetCtrlAttribute(pRec, REC_STATUS, ATTR_TEXT_COLOR, RECORDER_BLUE);
    ResetTextBox(pRec, REC_STATS, "");
    ResetReadingStats();

    const double interval = request.interval;
    const long samples = request.samples;
    std::string writeError;
    bool writeFailed = !writeFileHeader(request, &writeError);
    // Mode 1 listens from here: what an earlier reply left in the buffer is no frame.
    ClearReply();

    const double start = Timer();
    double lastSample = start;
    loopFlags.stop_flag = writeFailed ? StopFlag::Failed : StopFlag::Running;
    bool pending = false;
    long count = 0;
    char line[RECORD_LINE_MAX];

    while (loopFlags.stop_flag == StopFlag::Running) {
        double elapsed = Timer() - lastSample;
        if (records.pset.RS232_Mode == 0 && elapsed >= interval) {
            lastSample = Timer();
            SetRecorderStatus("DATA-RECORDER: RS-232-BUSY ...");
            if (!MeasureOnce()) {
                if (WaitAbandoned())
                    break;
                ShowStatusText(LinkTimeoutText(""));
                loopFlags.stop_flag = StopFlag::Failed;
                break;
            }
            PlotVIDEOBarGraph();
            pending = true;
        } else if (records.pset.RS232_Mode == 1) {
            SetRecorderStatus("WAITING FOR EXT.-TRIGGER ...");
            if (TakeTriggeredFrame()) {
                pending = true;
                lastSample = Timer();
                elapsed = 0.0;
            }
            if (elapsed >= 0.1)
                SetCtrlVal(pPA, MAIN_LAMP1A, 0);
        }
        if (pending) {
            SetRecorderStatus("APPEND TO DATA-FILE...");
            const int n = FormatRecordLine(line, sizeof line, TimeStr().c_str(), records.raw);
            // A line that did not reach the file is not a sample: the recording ends as failed.
            if (!AppendToFile(file, line, static_cast<std::size_t>(n), false, &writeError)) {
                writeFailed = true;
                loopFlags.stop_flag = StopFlag::Failed;
                break;
            }
            ++count;
            SetCtrlVal(pRec, REC_COUNT, static_cast<double>(count));
            Session().szStatus = "Data-Recorder active!   Sample: " + std::to_string(count);
            ShowStatus();
            if (records.pset.RS232_Mode == 1)
                SetCtrlVal(pPA, MAIN_LAMP1A, 1);
            pending = false;
            if (g_sampleHook)
                g_sampleHook(count);
        }
        CalcRecTime(static_cast<int32_t>(Timer() - start));
        // All samples taken: complete, also when Stop came during the last one's request.
        if ((loopFlags.stop_flag == StopFlag::Running || loopFlags.stop_flag == StopFlag::Stopped) && (count >= samples || count >= REC_MAX_SAMPLES))
            loopFlags.stop_flag = StopFlag::RecordingComplete;
        if (StopSignalled() && loopFlags.stop_flag == StopFlag::Running)
            loopFlags.stop_flag = StopFlag::Stopped;
        if (loopFlags.stop_flag == StopFlag::Running) {
            // Until the next sample is due (mode 0) or a frame comes (mode 1);
            // the lamp and the time shown are brought up to date a tenth of a second at most later.
            const double due = records.pset.RS232_Mode == 0 ? interval - (Timer() - lastSample) : 0.1;
            WaitForLink(std::min(std::max(due, 0.0), 0.1));
        }
    }

    loop.reset();
    CalcRecTime(static_cast<int32_t>(Timer() - start));
    RestoreAfterRecording();
    SetCtrlVal(pPA, MAIN_LAMP1A, 0);
    result.count = count;
    // Ended before its planned samples: the header says how many the file holds.
    std::string countError;
    const bool countKept = writeFailed || count == static_cast<uint16_t>(request.samples) ||
                           SetRecordFileSampleCount(file, count, &countError);
    if (writeFailed) {
        const std::string why = writeError.empty() ? std::string() : " (" + writeError + ")";
        result.end = RecordingEnd::Failed;
        result.status = "DATA-REC. ERROR - CANNOT WRITE " + file + why;
        SetRecorderStatus(result.status, VAL_RED);
        ShowStatusText("Data-Recorder error - cannot write " + file + why);
    } else if (loopFlags.stop_flag == StopFlag::RecordingComplete) {
        result.end = RecordingEnd::Completed;
        result.status = "DATA-RECORDER COMPLETED!";
        SetRecorderStatus(result.status, RECORDER_BLUE);
        ShowStatusText("Data-Recorder completed successfully!");
    } else if (loopFlags.stop_flag == StopFlag::Failed) {
        result.end = RecordingEnd::Failed;
        result.status = ShowRecordingFailure();
    } else if (loopFlags.stop_flag == StopFlag::Stopped) {
        // Stopped by the operator: no fault, so not red.
        result.end = RecordingEnd::Stopped;
        result.status = "DATA-RECORDER STOPPED!";
        SetRecorderStatus(result.status, VAL_BLACK);
        ShowStatusText("Data-Recorder stopped!");
    }
    if (!countKept)
        ShowStatusText("Data-Recorder: the header of " + file + " still says " +
                       std::to_string(static_cast<uint16_t>(request.samples)) + " samples for " + std::to_string(count) +
                       " taken (" + countError + ")");
    loopFlags.stop_flag = StopFlag::Stopped;
    if (count > 0)
        ShowRecordStats(file);
    return result;
}

int CC_PICBTNStopRecord(int, int, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    Session().loopFlags.stop_flag = StopFlag::Stopped;
    // A recording still running ends after its pass and enables its buttons then.
    if (LoopsRunning() == 0)
        DimRecordingButtons(0);
    return 0;
}

int CC_PICBTNrecfile(int, int, int event, void *, int, int)
{
    // Dimmed while recording: the recording keeps the file it started with.
    if (event != EVENT_COMMIT || g_recording)
        return 0;
    std::string path;
    const int chosen = FileSelectPopup(FileDialogFolder(), "RECORD.DAT", "*.dat", "K-ORB-Series Recorder-File:", true, path);
    if (chosen == 0)
        return 0;
    rec_fname = path;
    if (chosen == 1) {
        if (ConfirmPopup("ATTENTION!", "Output-File already exist! - Overwrite ?") == 1) {
            // Only a regular file goes; anything else is left for the start's own check.
            if (RegularFileAt(rec_fname))
                std::remove(rec_fname.c_str());
            SetCtrlVal(pRec, REC_FILENAME, rec_fname);
        }
    } else {
        SetCtrlVal(pRec, REC_FILENAME, rec_fname);
    }
    return 0;
}

int CC_STRINGrecfile(int panel, int control, int event, void *, int, int)
{
    if (event != EVENT_COMMIT)
        return 0;
    std::string typed = GetCtrlValString(panel, control);
    const std::size_t first = typed.find_first_not_of(" \t");
    const std::size_t last = typed.find_last_not_of(" \t");
    typed = first == std::string::npos ? std::string() : typed.substr(first, last - first + 1);
    if (!typed.empty() && typed[0] != '/') {
        const std::size_t slash = rec_fname.rfind('/');
        typed = (slash == std::string::npos ? std::string() : rec_fname.substr(0, slash + 1)) + typed;
    }
    // The recording keeps the file it started with; an empty box names no file.
    if (g_recording || typed.empty() || typed == rec_fname) {
        SetCtrlVal(pRec, REC_FILENAME, rec_fname);
        return 0;
    }
    auto refuse = [](const std::string &why) {
        ShowStatusText("Record file not changed: " + why);
        SetCtrlVal(pRec, REC_FILENAME, rec_fname);
        return 0;
    };
    const OutputTarget target = InspectOutputTarget(typed);
    if (target.kind == OutputTargetKind::Refused)
        return refuse(target.error);
    if (target.kind == OutputTargetKind::Absent) {
        const std::size_t slash = typed.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : typed.substr(0, slash);
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return refuse("the folder " + folder + " does not exist");
    }
    // As for a file chosen in the dialog: an existing file is a question, and
    // stays the record file when it is not to be replaced now (the start asks again).
    rec_fname = typed;
    if (target.kind == OutputTargetKind::Regular &&
        ConfirmPopup("ATTENTION!", "Output-File already exist! - Overwrite ?") == 1 && RegularFileAt(rec_fname))
        std::remove(rec_fname.c_str());
    SetCtrlVal(pRec, REC_FILENAME, rec_fname);
    return 0;
}

void ApplyRecorderModeRule(int m)
{
    SetCtrlAttribute(pRec, REC_NUMinctime, ATTR_DIMMED, m >= 1 && m <= 3 ? 1 : 0);
    const int noRecording = m == 2 || m == 3 ? 1 : 0;
    for (int c : {REC_NUMsample, REC_FILENAME})
        SetCtrlAttribute(pRec, c, ATTR_DIMMED, noRecording);
    // While a recording runs its start and file buttons stay dimmed; while a loop runs, the start button.
    SetCtrlAttribute(pRec, REC_PICBTNrecfile, ATTR_DIMMED, noRecording || g_recording ? 1 : 0);
    SetCtrlAttribute(pRec, REC_CBTNStartRecord, ATTR_DIMMED, noRecording || LoopsRunning() > 0 ? 1 : 0);
}

bool TriggeredRecordingRuns() { return g_recording && g_triggered; }

int CC_DROPrs232mode(int panel, int control, int event, void *, int, int)
{
    if (event == EVENT_VAL_CHANGED)
        ApplyRecorderModeRule(GetCtrlValInt(panel, control));
    return 0;
}

namespace {
void ShowPlannedDuration()
{
    const double planned = GetCtrlValInt(pRec, REC_NUMsample) * GetCtrlValDouble(pRec, REC_NUMinctime);
    CalcRecTime(static_cast<int32_t>(planned));
}
} // namespace

int CC_NUMsample(int panel, int control, int event, void *, int, int)
{
    if (event == EVENT_VAL_CHANGED && GetCtrlValInt(panel, control) < REC_MAX_SAMPLES)
        ShowPlannedDuration();
    return 0;
}

int CC_NUMinctime(int panel, int control, int event, void *, int, int)
{
    if (event == EVENT_VAL_CHANGED && GetCtrlValDouble(panel, control) < 3600.0)
        ShowPlannedDuration();
    return 0;
}

void InstallRecorderCallbacks()
{
    InstallCtrlCallback(pRec, REC_CBTNStartRecord, CC_CBTNStartRecord);
    InstallCtrlCallback(pRec, REC_PICBTNStopRecord, CC_PICBTNStopRecord);
    InstallCtrlCallback(pRec, REC_PICBTNrecfile, CC_PICBTNrecfile);
    InstallCtrlCallback(pRec, REC_FILENAME, CC_STRINGrecfile);
    InstallCtrlCallback(pRec, REC_DROPrs232mode, CC_DROPrs232mode);
    InstallCtrlCallback(pRec, REC_NUMsample, CC_NUMsample);
    InstallCtrlCallback(pRec, REC_NUMinctime, CC_NUMinctime);
}

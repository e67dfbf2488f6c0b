// The recorder page: recording measurement values into the record file, polled
// at an interval (serial output mode 0) or sent by the sensor when its input
// IN0 triggers (mode 1).
#pragma once

#include <cstdint>
#include <string>

extern std::string rec_fname;   // the record file

constexpr int REC_MAX_SAMPLES = 32000;

// What a recording is asked for: the record file, the samples (1 to
// REC_MAX_SAMPLES), the polling interval in seconds (serial output mode 0) and
// the serial-mode ring's value `mode` (1: the header's interval is 0). Whether
// the sensor is polled or sends frames follows the parameter record's RS232_Mode.
struct RecordingRequest {
    std::string file;
    long samples = 0;
    double interval = 1.0;
    uint16_t mode = 0;
};
enum class RecordingEnd {
    Refused,     // a loop or a recording runs: nothing started
    Declined,    // the file exists and was not to be replaced: nothing written
    Completed,   // all samples taken
    Stopped,     // Stop (or SIGINT) ended it; every line taken is in the file
    Failed,      // the sensor stopped answering, or the file could not be written
};
// How a recording ended: the samples written and the recorder page's status
// text ("DATA-RECORDER COMPLETED!"; empty when it did not start).
struct [[nodiscard]] RecordingResult {
    RecordingEnd end = RecordingEnd::Refused;
    long count = 0;
    std::string status;
};
// The start button's work: records into request.file until the samples are
// taken, Stop sets stop_flag or a request fails, showing its progress on the
// recorder page and in the status line. An existing file is a question first;
// a path that holds no regular file (a device, a FIFO, a folder, a dangling
// link) fails before any request, and nothing there is touched.
[[nodiscard]] RecordingResult RunRecording(const RecordingRequest &request);

// Starts the record file of a recording: a new file holding the header lines
// 1 to 7 replaces what is at request.file (nothing, or a regular file; a link's
// target, the link kept) through a temporary file and one rename. False (with
// the reason in `error`) when it cannot be written or the path is refused.
[[nodiscard]] bool writeFileHeader(const RecordingRequest &request, std::string *error = nullptr);
// Shows a number of seconds as days, hours, minutes and seconds.
void CalcRecTime(int32_t seconds);

// The serial-mode ring's dimming for mode m: modes 1 to 3 dim the interval
// input; modes 2 and 3, which the recorder cannot record, also dim the samples
// input, the start button, the file button and the file-name box.
void ApplyRecorderModeRule(int m);
// True while a recording in serial output mode 1 (frames the sensor sends on its
// own) runs: no other exchange may run meanwhile.
bool TriggeredRecordingRuns();

int CC_CBTNStartRecord(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_PICBTNStopRecord(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_PICBTNrecfile(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// The file-name box, typed into: a path (a relative one is taken in the folder of
// the record file named so far) becomes the record file after the file button's
// checks: nothing there, or a regular file that the operator agrees to replace;
// anything else, or a folder that does not exist, leaves the record file as it
// was and says why in the status line.
int CC_STRINGrecfile(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_DROPrs232mode(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMsample(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMinctime(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Called after every data line written (tests and the command line); may end
// the recording by setting stop_flag. Null for none.
using RecordSampleHook = void (*)(long count);
void SetRecordSampleHook(RecordSampleHook hook);

void InstallRecorderCallbacks();

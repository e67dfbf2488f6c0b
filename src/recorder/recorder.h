// The recorder page: recording measurement values into the record file, polled
// at an interval (serial output mode 0) or sent by the sensor when its input
// IN0 triggers (mode 1).
#pragma once

#include <cstdint>
#include <string>

extern std::string rec_fname;   // the record file

constexpr int REC_MAX_SAMPLES = 32000;

// Appends the record file's header lines 1 to 7 for the recorder page's values;
// mode is the serial-mode ring's value (1: the interval is written as 0).
// False (with the system's reason in `error`) when the file cannot be written.
[[nodiscard]] bool writeFileHeader(uint16_t mode, std::string *error = nullptr);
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
int CC_DROPrs232mode(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMsample(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
int CC_NUMinctime(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Called after every data line written (tests and the command line); may end
// the recording by setting stop_flag. Null for none.
using RecordSampleHook = void (*)(long count);
void SetRecordSampleHook(RecordSampleHook hook);

void InstallRecorderCallbacks();

// The loop state and the deferred-request flags of the running loops.
#pragma once

#include "link/records.h"

#include <cstdint>

// The loop state: what a measurement loop, a video loop or a recording is doing,
// or how the last one ended. Command buttons exchange at once only when Stopped.
enum class StopFlag : int32_t {
    Failed = -1,             // an exchange of the loop failed
    Running = 0,
    Stopped = 1,
    RecordingComplete = 2,   // a recording took all its samples
};

// The loop state and the flags that the callbacks nested in a loop's waits use
// to talk to it: a session's `loopFlags`. Reset() gives the start-up values.
struct LoopFlags {
    StopFlag stop_flag = StopFlag::Stopped;
    int32_t exit_flag = 0;   // 1: abandon any wait for the sensor at once
    int32_t stop_waits = 0;  // 1: Stop in a running loop: the wait under way ends at once (taken by that wait)
    // The deferred requests, served by the next cycle of a running loop.
    int32_t send_flag = 0;
    int32_t get_flag = 0;
    // The transfer target a pending Send or Get was raised with (RAM, EEPROM or
    // DATFILE): the loop serves it there, whatever the target buttons show by then.
    int send_target = RAM;
    int get_target = RAM;
    int32_t teach_flag = 0;
    int32_t reset_flag = 0;
    int32_t cal_start_flag = 0;
    int32_t cal_save_flag = 0;
    int32_t cal_exit_flag = 0;
    // The ride-through setting: how many failed cycles in a row a measurement
    // or video loop goes on through; 0, the default, ends it at the first.
    int32_t keep_going = 0;

    void Reset() { *this = LoopFlags{}; }
};
// The most failed cycles in a row the ride-through setting takes.
constexpr int32_t KEEP_GOING_MAX = 1000;

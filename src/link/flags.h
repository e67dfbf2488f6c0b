// The loop state and the deferred-request flags of the running loops.
#pragma once

#include <cstdint>

// 1 stopped, 0 running, -1 failed, 2 recording complete.
extern int32_t stop_flag;
extern int32_t send_flag;
extern int32_t get_flag;
// The transfer target a pending Send or Get was raised with (RAM, EEPROM or
// DATFILE): the loop serves it there, whatever the target buttons show by then.
extern int send_target;
extern int get_target;
extern int32_t teach_flag;
extern int32_t reset_flag;
extern int32_t cal_start_flag;
extern int32_t cal_save_flag;
extern int32_t cal_exit_flag;

// The loops that are running now (measurement, video, recording), nested ones
// counted; a loop that has been told to stop counts until it has ended. While
// one runs, a second must not start under it, and Stop leaves the loop's
// buttons to the loop's own end.
int LoopsRunning();
class LoopScope {
public:
    LoopScope();
    ~LoopScope();
    LoopScope(const LoopScope &) = delete;
    LoopScope &operator=(const LoopScope &) = delete;
};

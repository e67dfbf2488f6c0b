// The loop state and the deferred-request flags of the running loops.
#pragma once

#include <cstdint>

// 1 stopped, 0 running, -1 failed, 2 recording complete.
extern int32_t stop_flag;
extern int32_t send_flag;
extern int32_t get_flag;
extern int32_t teach_flag;
extern int32_t reset_flag;
extern int32_t cal_start_flag;
extern int32_t cal_save_flag;
extern int32_t cal_exit_flag;

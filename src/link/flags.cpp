// The loop state and the deferred-request flags.
#include "link/flags.h"

int32_t stop_flag = 1;
int32_t send_flag = 0;
int32_t get_flag = 0;
int send_target = 1;
int get_target = 1;
int32_t teach_flag = 0;
int32_t reset_flag = 0;
int32_t cal_start_flag = 0;
int32_t cal_save_flag = 0;
int32_t cal_exit_flag = 0;

namespace {
int g_loopsRunning = 0;
}

int LoopsRunning() { return g_loopsRunning; }
LoopScope::LoopScope() { ++g_loopsRunning; }
LoopScope::~LoopScope() { --g_loopsRunning; }

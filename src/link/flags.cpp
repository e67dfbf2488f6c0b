// The loop state and the deferred-request flags.
#include "link/flags.h"

LoopFlags loopFlags;

namespace {
int g_loopsRunning = 0;
}

int LoopsRunning() { return g_loopsRunning; }
LoopScope::LoopScope() { ++g_loopsRunning; }
LoopScope::~LoopScope() { --g_loopsRunning; }

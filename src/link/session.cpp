// The sessions: the program's first one and the one in use.
#include "link/session.h"

namespace {
SensorSession g_firstSession;
} // namespace

namespace session_detail {
SensorSession *inUse = &g_firstSession;
}

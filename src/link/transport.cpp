// The link's state.
#include "link/transport.h"

LinkState linkState;
const double TIMEOUT = 1.5;
const int32_t TCP_TIMEOUT = 2000;

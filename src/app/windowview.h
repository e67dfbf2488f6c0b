// The window's view of a sensor session: its status texts and serial port in
// the control store (the main panel's status line and port display, the
// connection page's log).
#pragma once

#include "link/session.h"

SessionView WindowView();

// Run and Video with no link open: they first connect with the connection
// page's settings and run the handshake, then start.
#pragma once

// Puts the connecting step in front of the Run and Video callbacks. Called after
// the measurement callbacks are installed and before the help wraps them.
void InstallReconnectCallbacks();

// Run, Video, Get and the recorder's Start with no sensor found on the link: they
// first connect with the connection page's settings and run the handshake, then start.
#pragma once

// Puts the connecting step in front of the Run, Video, Get and Start-recording
// callbacks. Called after the measurement, transfer and recorder callbacks are
// installed and before the help wraps them.
void InstallReconnectCallbacks();

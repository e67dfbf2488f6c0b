// The main window's start: the start-up against the link options, then the
// window shown. The program and the window tests both go through here, so a
// test sees the window as the operator does.
#pragma once

struct StartOptions;
class MainWindow;

// Runs the start-up (settings, link, handshake) for a new main window and
// shows it with the start-up's shown and hidden controls in place. The popup
// handler is the caller's, installed before this.
void StartMainWindow(MainWindow *window, const StartOptions &options);

// The real panel for window tests: the simulator on a free loopback port, a
// fresh settings directory, the main window started as the program starts it,
// and popups answered by the test. Clicks go to the real widgets.
#pragma once

#include "scriptedpopups.h"
#include "simprocess.h"

#include <QTemporaryDir>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class MainWindow;
class QWidget;

class RealPanel {
public:
    RealPanel();
    ~RealPanel();
    RealPanel(const RealPanel &) = delete;
    RealPanel &operator=(const RealPanel &) = delete;

    // Starts the simulator with the options given, then the window against it.
    // Returns false, with the reason in error(), when either does not come up.
    bool start(const std::vector<std::string> &simOptions = {});
    // Starts the window only, against the link options given (no simulator).
    bool startWithoutSensor(const std::vector<std::string> &panelOptions);
    // Closes the window as the operator does (the close event, the shutdown).
    void close();

    MainWindow *window() const { return window_; }
    // The widget of a control, found by its id's name ("MAIN_BTNRun").
    QWidget *widget(const char *name) const;
    // Left click on a control's widget, as the operator does.
    void click(const char *name) const;
    // Processes events for the given time.
    static void pump(int ms);
    // A loopback port nobody listens on (1 when none could be found).
    static int closedPort();
    // The status line's text.
    static std::string status();
    // The connection status text since this panel started (the store
    // outlives one panel of the test program).
    std::string connectionLog() const;
    // The orders of the requests a simulator's --log file recorded, in arrival order.
    static std::vector<int> loggedOrders(const std::string &logPath);

    SimProcess &sim() { return sim_; }
    ScriptedPopups &popups() { return popups_; }
    QString settingsDir() const { return dir_.path(); }
    const std::string &error() const { return error_; }

private:
    bool open(const std::vector<std::string> &panelOptions);

    QTemporaryDir dir_;
    SimProcess sim_;
    ScriptedPopups popups_;
    MainWindow *window_ = nullptr;
    std::size_t connFrom_ = 0;
    std::string error_;
};

/*
 * Test harness behind the window tests. `start` brings up the simulator, then `open` builds a
 * command line as the program would get it, parses it, and starts and shows the main window. The
 * settings directory is appended to every command line, so each panel reads and writes its own
 * temporary settings file. The other members find controls by object name, click them, process
 * events, and read back the status texts and the simulator's log.
 */
#include "realpanel.h"

#include "app/startup.h"
#include "rt/controls.h"
#include "rt/rt.h"
#include "ui/mainwindow.h"
#include "ui/windowstart.h"

#include <QAbstractButton>
#include <QTcpServer>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <fstream>

RealPanel::RealPanel() = default;

RealPanel::~RealPanel()
{
    // The window is closed and shut down before the simulator is stopped.
    close();
    sim_.stop();
}

bool RealPanel::start(const std::vector<std::string> &simOptions)
{
    if (!sim_.start(simOptions)) {
        error_ = "simulator: " + sim_.error();
        return false;
    }
    return open({"--tcp", sim_.host() + ":" + std::to_string(sim_.port())});
}

bool RealPanel::startWithoutSensor(const std::vector<std::string> &panelOptions)
{
    return open(panelOptions);
}

bool RealPanel::open(const std::vector<std::string> &panelOptions)
{
    if (!dir_.isValid()) {
        error_ = "no temporary directory";
        return false;
    }
    std::vector<std::string> args{"mx-zelph"};
    args.insert(args.end(), panelOptions.begin(), panelOptions.end());
    args.emplace_back("--settings-dir");
    args.emplace_back(dir_.path().toStdString());
    // The pointers point into `args`, which is left unchanged until parsing is done; the trailing
    // null ends the list like a C argv.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    StartOptions options;
    std::string out;
    if (ParseStartOptions(static_cast<int>(args.size()), argv.data(), options, out) != 0) {
        error_ = "options: " + out;
        return false;
    }
    // Marks how much connection text exists already, so `connectionLog` returns only what this
    // panel added to the shared store.
    connFrom_ = GetCtrlValString(PANEL_CONN, CONN_STATUS).size();
    window_ = new MainWindow;
    StartMainWindow(window_, options);
    if (!QTest::qWaitForWindowExposed(window_)) {
        error_ = "the window was not shown";
        return false;
    }
    return true;
}

void RealPanel::close()
{
    if (!window_)
        return;
    window_->close();
    ShutDown();
    delete window_;
    window_ = nullptr;
}

QWidget *RealPanel::widget(const char *name) const
{
    return window_ ? window_->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
}

void RealPanel::click(const char *name) const
{
    QWidget *w = widget(name);
    if (!w)
        return;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

void RealPanel::pump(int ms)
{
    QElapsedTimer t;
    t.start();
    // Each call processes events for at most 5 ms, so the loop returns soon after `ms` has passed.
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string RealPanel::status() { return GetCtrlValString(PANEL_MAIN, MAIN_STATUS); }

std::string RealPanel::connectionLog() const
{
    const std::string all = GetCtrlValString(PANEL_CONN, CONN_STATUS);
    // When the text is shorter than the mark, the whole text is returned.
    return connFrom_ <= all.size() ? all.substr(connFrom_) : all;
}

std::vector<int> RealPanel::loggedOrders(const std::string &logPath)
{
    std::vector<int> orders;
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find(" order=");
        if (at != std::string::npos)
            orders.push_back(std::stoi(line.substr(at + 7)));
    }
    return orders;
}

int RealPanel::closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a free port; after `close` nothing listens there.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

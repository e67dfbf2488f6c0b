/*
 * Runs the simulator and the command-line program as child processes through QProcess. start
 * launches the simulator on loopback TCP or on a pseudo-terminal and reads its stdout lines until
 * READY, to learn the host and port or the pty path. stop ends the simulator, first with terminate
 * and then by force. RunCli waits for one run of the command-line program and collects its exit
 * code and both output streams.
 */
#include "simprocess.h"

#include <csignal>
#include <sys/types.h>

#include <QProcess>
#include <QStringList>

namespace {
QStringList ToQt(const std::vector<std::string> &v)
{
    QStringList l;
    for (const std::string &s : v)
        l << QString::fromStdString(s);
    return l;
}
} // namespace

SimProcess::SimProcess() = default;
SimProcess::~SimProcess() { stop(); }

bool SimProcess::start(const std::vector<std::string> &options, bool pty)
{
    // A second start first ends the simulator that is still running, so at most one child belongs
    // to this object.
    stop();
    error_.clear();
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args;
    if (pty)
        args << "--pty";
    else
        args << "--tcp" << "127.0.0.1:0";
    // A test that dies leaves no simulator behind.
    args << "--max-runtime" << "120" << "--die-with-parent" << ToQt(options);
    proc_->start(MXZ_SIM_PATH, args);
    if (!proc_->waitForStarted(5000)) {
        error_ = "simulator did not start";
        return false;
    }
    // The first lines name the link; "READY" ends them.
    for (int waited = 0; waited < 100; ++waited) {
        // Only whole lines are taken, and a line still missing its newline waits for the next
        // round.
        while (proc_->canReadLine()) {
            const std::string line = proc_->readLine().trimmed().toStdString();
            if (line.rfind("TCP ", 0) == 0) {
                const std::string hp = line.substr(4);
                // The last colon splits host from port, so a host part with colons of its own
                // stays whole.
                const std::size_t colon = hp.rfind(':');
                if (colon == std::string::npos)
                    break;
                host_ = hp.substr(0, colon);
                port_ = std::stoi(hp.substr(colon + 1));
            } else if (line.rfind("PTY ", 0) == 0) {
                ptyPath_ = line.substr(4);
            } else if (line == "READY") {
                // READY counts only if the link of the asked kind was named: a PTY line when pty
                // is set, a port above 0 otherwise.
                if ((pty && !ptyPath_.empty()) || (!pty && port_ > 0))
                    return true;
                error_ = "simulator named no link";
                return false;
            }
        }
        if (proc_->state() != QProcess::Running) {
            error_ = "simulator exited: " + proc_->readAllStandardError().toStdString();
            return false;
        }
        // Up to 100 rounds of at most 100 ms each, so about ten seconds pass before giving up.
        proc_->waitForReadyRead(100);
    }
    error_ = "simulator did not report READY";
    return false;
}

void SimProcess::stop()
{
    if (!proc_)
        return;
    if (proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        // The process is killed if it is still alive three seconds after terminate.
        if (!proc_->waitForFinished(3000)) {
            proc_->kill();
            proc_->waitForFinished(3000);
        }
    }
    proc_.reset();
    port_ = 0;
    ptyPath_.clear();
}

CliResult RunCli(const std::vector<std::string> &args, int timeoutMs) { return RunCliWithEnv(args, {}, timeoutMs); }

CliResult RunCliWithEnv(const std::vector<std::string> &args, const std::vector<std::string> &env, int timeoutMs)
{
    CliResult r;
    QProcess p;
    if (!env.empty()) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const std::string &entry : env) {
            const std::size_t eq = entry.find('=');
            e.insert(QString::fromStdString(entry.substr(0, eq)), QString::fromStdString(entry.substr(eq + 1)));
        }
        p.setProcessEnvironment(e);
    }
    p.start(MXZ_CLI_PATH, ToQt(args));
    if (!p.waitForStarted(5000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    // A crash leaves exitCode at -1, as do the failed start and the timeout above.
    if (p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    return r;
}

bool SimProcess::signal(int sig)
{
    if (!proc_ || proc_->state() != QProcess::Running)
        return false;
    return ::kill(static_cast<pid_t>(proc_->processId()), sig) == 0;
}

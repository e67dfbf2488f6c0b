// The simulator as a child process of an integration test, and a runner for
// the command-line program.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QProcess;

class SimProcess {
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts mx-sensor-sim on a free loopback port (or on a pseudo-terminal with
    // pty = true) with the further options given. Returns false, with the reason
    // in error(), when it does not come up.
    bool start(const std::vector<std::string> &options, bool pty = false);
    void stop();

    const std::string &host() const { return host_; }
    int port() const { return port_; }
    // "HOST:PORT", as --tcp takes it.
    std::string tcpTarget() const { return host_ + ":" + std::to_string(port_); }
    const std::string &ptyPath() const { return ptyPath_; }
    // Sends a signal to the running simulator (SIGSTOP: a sensor that stops
    // answering with its connection open; SIGCONT: it answers again). False
    // when none runs.
    bool signal(int sig);
    const std::string &error() const { return error_; }

private:
    std::unique_ptr<QProcess> proc_;
    std::string host_;
    int port_ = 0;
    std::string ptyPath_;
    std::string error_;
};

struct CliResult {
    int exitCode = -1;      // -1: crashed or did not finish
    std::string out;
    std::string err;
};
// Runs mx-zelph-cli with the arguments and waits for it (at most timeoutMs).
CliResult RunCli(const std::vector<std::string> &args, int timeoutMs = 20000);
// The same with NAME=VALUE entries added to (or replacing in) the environment.
CliResult RunCliWithEnv(const std::vector<std::string> &args, const std::vector<std::string> &env,
                        int timeoutMs = 20000);

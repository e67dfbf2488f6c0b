// mx-zelph-cli: the command table, the global options and the shared helpers.
// Each command lives in its own file and registers itself with a CliRegistrar.
#pragma once

#include "link/linkoptions.h"

#include <string>
#include <vector>

constexpr int EXIT_OK = 0;
constexpr int EXIT_SENSOR = 1;   // the sensor or the link failed
constexpr int EXIT_USAGE = 2;    // wrong usage or an unreadable input file
constexpr int EXIT_DIFFERENT = 1;   // params diff: the records differ

struct CliOptions : LinkOptions {
    bool yes = false;        // answer confirmations with "yes"
};

struct CliCommand {
    const char *name;
    const char *summary;     // one line for the overview
    const char *usage;       // the command's --help text
    bool needsSensor;        // open the link and run the handshake first
    int order;               // position in the overview
    // Runs the command with the arguments after its name; returns the exit status.
    int (*run)(const std::vector<std::string> &args);
    // Checks the arguments before the link is opened; prints the message and
    // returns EXIT_USAGE when they are wrong, else EXIT_OK. May be null.
    int (*check)(const std::vector<std::string> &args) = nullptr;
    // For a command whose subcommands differ: whether these arguments need the
    // sensor (overrides needsSensor). May be null.
    bool (*needsSensorFor)(const std::vector<std::string> &args) = nullptr;
};

void RegisterCliCommand(const CliCommand &command);
struct CliRegistrar {
    explicit CliRegistrar(const CliCommand &command) { RegisterCliCommand(command); }
};

const CliOptions &GetCliOptions();


// Prints "mx-zelph-cli: MESSAGE" on standard error and returns status.
int CliFail(int status, const std::string &message);
// A text without its trailing line feeds.
std::string TrimLineFeeds(std::string text);
// What an exchange with the sensor that failed met, for its failure line: the
// cause the link noted, when it noted one, then the status text (which says
// "Timeout..." whatever happened), e.g. "error reply 1 from the sensor
// (invalid order code); status: Timeout TCP-Server!".
std::string SensorFailureText();
// Closes the link, opens it again with the command line's options and runs
// the handshake (a loop that rides through a closed link). False, with the
// one-line reason in `why`, when either fails.
bool ReopenSensorLink(std::string &why);
// Turns the echo of the status line on standard error off (for loops that
// rewrite it every cycle) or on again.
void SetStatusEcho(bool on);

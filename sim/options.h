// options.h — the simulator's command line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "faults.h"
#include "sensor.h"

namespace mxsim {

struct Options {
    bool tcp = false;
    std::string tcpHost = "127.0.0.1";
    uint16_t tcpPort = 5000;
    // --line N: N sensors in this process, on N consecutive ports from tcpPort,
    // serial number and seed counting up from the options'; 0 = one sensor
    unsigned line = 0;
    bool pty = false;
    std::string ptyLink;
    int baud = 0;  // 0: the rate stored in the EEPROM parameter record
    bool baudPacing = false;
    bool strictBaud = true;

    SensorConfig sensor;
    std::vector<std::pair<std::size_t, uint16_t>> sets;  // --set FIELD=VALUE

    std::string stateFile;
    std::string faultFile;
    std::vector<FaultRule> faultRules;  // --fault RULE
    std::string logFile;

    unsigned triggerPeriodMs = 0;
    unsigned replyDelayMs = 0;
    unsigned frameTimeoutMs = 1000;
    double maxRuntime = 0.0;  // seconds, 0 = no limit
    bool dieWithParent = false;
    bool verbose = false;

    bool help = false;
    bool version = false;
    bool listModels = false;
};

// Fills opt from the arguments. Returns false with a one-line message in err.
bool parseOptions(int argc, const char* const* argv, Options& opt, std::string& err);

std::string usageText();
std::string modelListText();

}  // namespace mxsim

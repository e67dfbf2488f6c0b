// main.cpp — entry point of mx-sensor-sim: reads the command line, builds the
// sensor (restoring its state file) and runs the server.
#include <cstdio>
#include <string>
#include <vector>

#include "faults.h"
#include "options.h"
#include "sensor.h"
#include "server.h"
#include "state.h"

int main(int argc, char** argv) {
    using namespace mxsim;
    Options opt;
    std::string err;
    if (!parseOptions(argc, argv, opt, err)) {
        std::fprintf(stderr, "mx-sensor-sim: %s\n", err.c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::printf("mx-sensor-sim %s\n", MXSIM_VERSION);
        return 0;
    }
    if (opt.listModels) {
        std::fputs(modelListText().c_str(), stdout);
        return 0;
    }

    if (!opt.faultFile.empty()) {
        std::vector<FaultRule> rules;
        if (!loadFaultFile(opt.faultFile, rules, err)) {
            std::fprintf(stderr, "mx-sensor-sim: %s\n", err.c_str());
            return 2;
        }
    }

    Sensor sensor(opt.sensor);
    if (!opt.stateFile.empty()) {
        PersistentState st = sensor.persistent();
        bool exists = false;
        if (!loadState(opt.stateFile, st, exists, err)) {
            std::fprintf(stderr, "mx-sensor-sim: %s\n", err.c_str());
            return 2;
        }
        if (exists) sensor.restore(st);
    }
    for (const auto& [field, value] : opt.sets) sensor.setField(field, value);
    if (opt.baud > 0) sensor.setBaudIndex(indexForBaud(opt.baud));
    else sensor.setBaudIndex(sensor.eeprom()[kRs232Baudrate]);

    Server server(opt, sensor);
    if (!server.open(err)) {
        std::fprintf(stderr, "mx-sensor-sim: %s\n", err.c_str());
        return 1;
    }
    return server.run();
}

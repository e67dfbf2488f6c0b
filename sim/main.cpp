// main.cpp — entry point of mx-sensor-sim: reads the command line, builds the
// sensor (restoring its state file), or the line of sensors, and runs the server.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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
    // Bad options and a bad fault file end with status 2; a server that cannot open ends with 1.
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

    // One sensor, or a line of them told apart by serial number and seed.
    const unsigned count = opt.line > 0 ? opt.line : 1;
    // sensors owns the objects and served hands raw pointers to Server; server is declared later
    // in this scope, so it is destroyed before the sensors it points to.
    std::vector<std::unique_ptr<Sensor>> sensors;
    std::vector<Sensor*> served;
    for (unsigned i = 0; i < count; ++i) {
        SensorConfig cfg = opt.sensor;
        // parseOptions() rejects a --line whose serial numbers would pass 65535, so this cast does
        // not wrap.
        cfg.serialNo = static_cast<uint16_t>(opt.sensor.serialNo + i);
        cfg.scene.seed = opt.sensor.scene.seed + i;
        sensors.push_back(std::make_unique<Sensor>(cfg));
        served.push_back(sensors.back().get());
    }
    // Only the first sensor takes the state file; --state is refused together with --line.
    Sensor& sensor = *sensors.front();
    if (!opt.stateFile.empty()) {
        PersistentState st = sensor.persistent();
        bool exists = false;
        if (!loadState(opt.stateFile, st, exists, err)) {
            std::fprintf(stderr, "mx-sensor-sim: %s\n", err.c_str());
            return 2;
        }
        // When the file does not exist yet, the sensor keeps the defaults it was built with.
        if (exists) sensor.restore(st);
    }
    // Runs after restore(), so --set values and --baud override what the state file holds.
    for (auto& s : sensors) {
        for (const auto& [field, value] : opt.sets) s->setField(field, value);
        if (opt.baud > 0) s->setBaudIndex(indexForBaud(opt.baud));
        else s->setBaudIndex(s->eeprom()[kRs232Baudrate]);
    }
    if (count > 1) {
        // a listening socket and a client or two per sensor
        rlimit rl{};
        // For 1000 sensors this asks for 3 * 1000 + 64 = 3064 descriptors; the soft limit is
        // raised no higher than the hard limit.
        const rlim_t want = 3 * static_cast<rlim_t>(count) + 64;
        if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < want) {
            rl.rlim_cur = std::min(want, rl.rlim_max);
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
    }

    Server server(opt, served);
    if (!server.open(err)) {
        std::fprintf(stderr, "mx-sensor-sim: %s\n", err.c_str());
        return 1;
    }
    return server.run();
}

// options.cpp — parsing and checking the simulator's command line.
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "catalogue.h"

namespace mxsim {

namespace {

// Base 0 lets a value be written in hex or octal: "0xA55A" gives 42330 and "010" gives 8. The
// whole string must be consumed, ERANGE from strtoll fails it, and out is left unchanged on any
// failure.
bool toLong(const std::string& s, long long lo, long long hi, long long& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Same rules as toLong(); infinities and NaN, which strtod can produce from text, are refused by
// isfinite before the range test.
bool toDouble(const std::string& s, double lo, double hi, double& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || end == s.c_str() || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Options that take a value.
const char* const kWithValue[] = {"--tcp",       "--pty-link",      "--baud",         "--model",
                                  "--model-code", "--hw-type",      "--fw-version",   "--pixels",
                                  "--adc-range", "--firmware-text", "--firmware-len", "--serial-no",
                                  "--hw-guard",  "--xf-read-len",   "--seed",         "--object",
                                  "--motion-period", "--noise",     "--set",          "--state",
                                  "--faults",    "--fault",         "--log",          "--trigger-period",
                                  "--reply-delay", "--frame-timeout", "--max-runtime", "--line"};
// Options that stand alone; a name found in neither list is an unknown option.
const char* const kFlags[] = {"--pty",       "--baud-pacing",     "--strict-baud", "--no-strict-baud",
                              "--die-with-parent", "--verbose", "-v",            "--help",
                              "-h",          "--list-models", "--version"};

// Exact matches only, so an abbreviation such as --tc is unknown.
bool takesValue(const std::string& name) {
    for (const char* n : kWithValue)
        if (name == n) return true;
    return false;
}
bool isFlag(const std::string& name) {
    for (const char* n : kFlags)
        if (name == n) return true;
    return false;
}

// Why an option has no place in a line of sensors, or nullptr.
const char* notInLine(const std::string& name) {
    // Each option here is judged on its presence alone, so even --no-strict-baud, which only
    // restores the default, is refused with --line.
    static const char* const serial[] = {"--pty", "--pty-link", "--baud", "--baud-pacing", "--strict-baud",
                                         "--no-strict-baud"};
    for (const char* n : serial)
        if (name == n) return "a line of sensors serves TCP only";
    if (name == "--state") return "a line of sensors keeps no state file";
    return nullptr;
}

// Upper bound of --line; it also keeps the serial number and port sums checked at the end of
// parseOptions() small.
constexpr unsigned kMaxLine = 1000;

}  // namespace

// Fills opt in three passes: split and classify every argument, apply the --model presets, then
// every other option in command-line order, so a later repeat of a single-value option overrides
// an earlier one. On the first error err is set and false returned, with opt possibly half filled.
bool parseOptions(int argc, const char* const* argv, Options& opt, std::string& err) {
    // Collect first, so that --model applies before the single overrides
    // whatever their order on the command line.
    std::vector<std::pair<std::string, std::string>> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        // Only an argument starting with "--" is split, at its first '=': "--set=a=1" becomes name
        // "--set" and value "a=1", while "-v=1" stays whole and is reported as unknown.
        const std::size_t eq = arg.find('=');
        const bool inlineValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        if (takesValue(arg)) {
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    err = arg + " needs a value";
                    return false;
                }
                // The next argument is taken as the value whatever it looks like, so "--log
                // --verbose" logs to a file named --verbose.
                value = argv[++i];
            }
        } else if (isFlag(arg)) {
            if (inlineValue) {
                err = arg + " takes no value";
                return false;
            }
        } else {
            err = "unknown option '" + arg + "' (see --help)";
            return false;
        }
        given.emplace_back(arg, value);
    }

    // Every --model is applied in order, so the last one wins; "--pixels 512 --model X" still ends
    // with 512 pixels because the override pass comes after this one.
    for (const auto& [name, value] : given) {
        if (name != "--model") continue;
        const ModelPreset* p = findPreset(value);
        if (!p) {
            err = "unknown model '" + value + "' (see --list-models)";
            return false;
        }
        // A preset sets only these six fields; fwVersion, adcRange and the rest keep their values.
        opt.sensor.modelName = p->name;
        opt.sensor.modelCode = p->modelCode;
        opt.sensor.hwType = p->hwType;
        opt.sensor.pixels = p->pixels;
        opt.sensor.pitchUm = p->pitchUm;
        opt.sensor.rangeUm = p->rangeUm;
    }

    bool tcpGiven = false;
    for (const auto& option : given) {
        const std::string& name = option.first;
        const std::string& value = option.second;
        long long n = 0;
        double d = 0.0;
        // Returns false so that "return bad(...)" both sets err and fails the parse.
        auto bad = [&](const std::string& what) {
            err = name + ": " + what + " expected, got '" + value + "'";
            return false;
        };
        if (name == "--model") {
            continue;
        } else if (name == "--tcp") {
            // Split at the last colon, so "::1:5000" gives host "::1" and port 5000; a leading
            // colon (an empty host) is refused and port 0 is accepted.
            const std::size_t colon = value.rfind(':');
            if (colon == std::string::npos || colon == 0) return bad("HOST:PORT");
            if (!toLong(value.substr(colon + 1), 0, 65535, n)) return bad("HOST:PORT");
            opt.tcpHost = value.substr(0, colon);
            opt.tcpPort = static_cast<uint16_t>(n);
            tcpGiven = true;
        } else if (name == "--pty") {
            opt.pty = true;
        } else if (name == "--pty-link") {
            if (value.empty()) return bad("a path");
            opt.ptyLink = value;
        } else if (name == "--baud") {
            // The range test comes first so the value fits the int cast; indexForBaud() must then
            // know the rate.
            if (!toLong(value, 1, 1000000, n) || indexForBaud(static_cast<int>(n)) < 0)
                return bad("9600, 19200, 38400, 57600 or 115200");
            opt.baud = static_cast<int>(n);
        } else if (name == "--baud-pacing") {
            opt.baudPacing = true;
        } else if (name == "--strict-baud") {
            opt.strictBaud = true;
        } else if (name == "--no-strict-baud") {
            opt.strictBaud = false;
        } else if (name == "--model-code") {
            // The whole int32 range, negative values included, is accepted because the field is
            // stored as int32_t.
            if (!toLong(value, INT32_MIN, INT32_MAX, n)) return bad("a 32-bit number");
            opt.sensor.modelCode = static_cast<int32_t>(n);
        } else if (name == "--hw-type") {
            if (!toLong(value, INT32_MIN, INT32_MAX, n)) return bad("a 32-bit number");
            opt.sensor.hwType = static_cast<int32_t>(n);
        } else if (name == "--fw-version") {
            if (!toLong(value, INT16_MIN, INT16_MAX, n)) return bad("a 16-bit number");
            opt.sensor.fwVersion = static_cast<int16_t>(n);
        } else if (name == "--pixels") {
            if (!toLong(value, 8, INT16_MAX, n)) return bad("a pixel count from 8 to 32767");
            opt.sensor.pixels = static_cast<int>(n);
        } else if (name == "--adc-range") {
            if (!toLong(value, 2, INT16_MAX, n)) return bad("a full scale from 2 to 32767");
            opt.sensor.adcRange = static_cast<int>(n);
        } else if (name == "--firmware-text") {
            // Only the length of the text is checked here; any characters are accepted.
            if (value.size() > kMaxFirmwareLen) return bad("a text of at most 1024 characters");
            opt.sensor.firmwareText = value;
        } else if (name == "--firmware-len") {
            if (!toLong(value, 0, static_cast<long long>(kMaxFirmwareLen), n)) return bad("a length from 0 to 1024");
            opt.sensor.firmwareLen = static_cast<std::size_t>(n);
        } else if (name == "--serial-no") {
            if (!toLong(value, 0, 65535, n)) return bad("a number from 0 to 65535");
            opt.sensor.serialNo = static_cast<uint16_t>(n);
        } else if (name == "--hw-guard") {
            if (value == "any") {
                // 'any' is stored as -1, outside the 0..65535 that a number may take.
                opt.sensor.hwGuard = -1;
            } else {
                if (!toLong(value, 0, 65535, n)) return bad("a 16-bit number or 'any'");
                opt.sensor.hwGuard = static_cast<int>(n);
            }
        } else if (name == "--xf-read-len") {
            if (!toLong(value, 0, static_cast<long long>(kXflashPageBytes), n)) return bad("a length from 0 to 512");
            opt.sensor.xfReadLen = static_cast<std::size_t>(n);
        } else if (name == "--seed") {
            // The upper bound INT64_MAX keeps the value non-negative, so the cast to uint64_t does
            // not change it.
            if (!toLong(value, 0, INT64_MAX, n)) return bad("a non-negative number");
            opt.sensor.scene.seed = static_cast<uint64_t>(n);
        } else if (name == "--object") {
            if (value == "none") {
                opt.sensor.scene.objectPresent = false;
            } else {
                // Split at the first colon: "-5.5:20" puts the centre at -5.5 and the width at 20;
                // the centre may lie outside the pixel range and the width may be 0.
                const std::size_t colon = value.find(':');
                double c = 0.0, w = 0.0;
                if (colon == std::string::npos || !toDouble(value.substr(0, colon), -1e6, 1e6, c) ||
                    !toDouble(value.substr(colon + 1), 0.0, 1e6, w))
                    return bad("CENTER:WIDTH in pixels, or 'none'");
                SceneConfig &scene = opt.sensor.scene;
                // A second --object is recognised by the scene already holding a still object of
                // positive width: "--object 100:20 --object 300:10" fills both slots and a third
                // is refused. After "none", or after a width of 0, the next --object takes the
                // first slot again.
                if (scene.objectPresent && scene.staticObject && scene.width > 0.0) {
                    // a second --object: another still object beside the first
                    if (scene.width2 > 0.0) return bad("at most two objects");
                    scene.centre2 = c;
                    scene.width2 = w;
                } else {
                    scene.objectPresent = true;
                    scene.staticObject = true;
                    scene.centre = c;
                    scene.width = w;
                }
            }
        } else if (name == "--motion-period") {
            if (!toLong(value, 0, 1000000000, n)) return bad("a number of scans");
            opt.sensor.scene.motionPeriod = static_cast<unsigned>(n);
        } else if (name == "--noise") {
            if (!toDouble(value, 0.0, 100.0, d)) return bad("a percentage from 0 to 100");
            opt.sensor.scene.noisePercent = d;
        } else if (name == "--set") {
            // The name is looked up before the missing '=' is checked; without '=' substr takes
            // the whole value, and the eq test then refuses it anyway.
            const std::size_t eq = value.find('=');
            const auto field = psetFieldByName(value.substr(0, eq));
            if (eq == std::string::npos || !field || !toLong(value.substr(eq + 1), 0, 65535, n))
                return bad("FIELD=VALUE with a parameter tag and a value from 0 to 65535");
            opt.sets.emplace_back(*field, static_cast<uint16_t>(n));
        } else if (name == "--state") {
            if (value.empty()) return bad("a path");
            opt.stateFile = value;
        } else if (name == "--faults") {
            if (value.empty()) return bad("a path");
            opt.faultFile = value;
        } else if (name == "--fault") {
            FaultRule r;
            std::string e;
            if (!parseFaultRule(value, r, e)) {
                // parseFaultRule() fails with an empty err for a blank line or a '#' comment,
                // which as a --fault value is reported as an empty rule.
                err = "--fault '" + value + "': " + (e.empty() ? std::string("empty rule") : e);
                return false;
            }
            // --fault rules collect in opt.faultRules in command-line order, apart from any
            // --faults file.
            opt.faultRules.push_back(r);
        } else if (name == "--log") {
            if (value.empty()) return bad("a path");
            opt.logFile = value;
        } else if (name == "--trigger-period") {
            if (!toLong(value, 0, 3600000, n)) return bad("milliseconds");
            opt.triggerPeriodMs = static_cast<unsigned>(n);
        } else if (name == "--reply-delay") {
            if (!toLong(value, 0, 600000, n)) return bad("milliseconds");
            opt.replyDelayMs = static_cast<unsigned>(n);
        } else if (name == "--frame-timeout") {
            if (!toLong(value, 1, 600000, n)) return bad("milliseconds from 1");
            opt.frameTimeoutMs = static_cast<unsigned>(n);
        } else if (name == "--line") {
            if (!toLong(value, 1, kMaxLine, n)) return bad("a number of sensors from 1 to 1000");
            opt.line = static_cast<unsigned>(n);
        } else if (name == "--max-runtime") {
            // Fractions are allowed, so 0.5 means half a second; the lower bound 0.001 refuses 0.
            if (!toDouble(value, 0.001, 1e7, d)) return bad("seconds");
            opt.maxRuntime = d;
        } else if (name == "--die-with-parent") {
            opt.dieWithParent = true;
        } else if (name == "--verbose" || name == "-v") {
            opt.verbose = true;
        } else if (name == "--help" || name == "-h") {
            opt.help = true;
        } else if (name == "--list-models") {
            opt.listModels = true;
        } else if (name == "--version") {
            opt.version = true;
        }
    }
    // Checked after every option is read, so --line may come before or after the options it
    // excludes.
    if (opt.line > 0) {
        for (const auto& option : given) {
            if (const char* why = notInLine(option.first)) {
                err = option.first + " cannot be used with --line: " + why;
                return false;
            }
        }
        if (opt.sensor.serialNo + opt.line - 1 > 65535u) {
            err = "--line " + std::to_string(opt.line) + ": the serial numbers from " +
                  std::to_string(opt.sensor.serialNo) + " would pass 65535";
            return false;
        }
        // Port 0 skips the test, as there are then no consecutive port numbers to compute.
        if (opt.tcpPort != 0 && opt.tcpPort + opt.line - 1 > 65535u) {
            err = "--line " + std::to_string(opt.line) + ": the ports from " + std::to_string(opt.tcpPort) +
                  " would pass 65535";
            return false;
        }
    }
    // A still object of width 0, as from "--object 50:0", leaves the scene with no object.
    if (opt.sensor.scene.staticObject && opt.sensor.scene.width <= 0.0) opt.sensor.scene.objectPresent = false;
    // Without --tcp and --pty the sensor serves TCP on the default address.
    opt.tcp = tcpGiven || !opt.pty;
    return true;
}

std::string modelListText() {
    // Each preset becomes one line padded to the header's columns; snprintf cuts a line at 127
    // characters rather than overrunning the buffer.
    std::string s = "name                   MODEL-CODE  HW-TYPE  PIXELS  um/pixel\n";
    for (const auto& p : modelPresets()) {
        char line[128];
        std::snprintf(line, sizeof line, "%-22s %10d %8d %7d  %g\n", p.name, static_cast<int>(p.modelCode),
                      static_cast<int>(p.hwType), p.pixels, p.pitchUm);
        s += line;
    }
    return s;
}

// Nothing ties this text to kWithValue, kFlags or parseOptions(), so a new option must be added to
// each of them.
std::string usageText() {
    return "usage: mx-sensor-sim [options]\n"
           "A simulated K-ORB-MX line sensor on TCP and/or a pseudo-terminal.\n"
           "Links:\n"
           "  --tcp HOST:PORT        serve TCP (default 127.0.0.1:5000; port 0 picks a free port)\n"
           "  --pty                  serve a pseudo-terminal (prints 'PTY /dev/pts/N')\n"
           "  --pty-link PATH        also make PATH a symbolic link to the pseudo-terminal\n"
           "  --baud RATE            serial rate at start (default: RS-232-Baudrate in EEPROM)\n"
           "  --baud-pacing          send serial bytes no faster than the baud rate\n"
           "  --strict-baud | --no-strict-baud   ignore serial input while the line's rate\n"
           "                         differs from the sensor's (default on)\n"
           "  --line N               N sensors in one process on N consecutive TCP ports from\n"
           "                         the --tcp port (0: a free run); serial number and seed\n"
           "                         count up by one per sensor; TCP only, no state file\n"
           "Sensor:\n"
           "  --model NAME           a model of the catalogue (see --list-models)\n"
           "  --model-code N --hw-type N --fw-version N --pixels N --adc-range N\n"
           "  --firmware-text TEXT   identification text (default built from model and version)\n"
           "  --firmware-len N       payload bytes of the identification reply (default 80)\n"
           "  --serial-no N          serial number (default 4711)\n"
           "  --hw-guard N|any       parameter required by order 194 (default 0xA55A)\n"
           "  --xf-read-len N        payload bytes of the XFLASH read reply (default 24)\n"
           "  --set FIELD=VALUE      parameter field in RAM and EEPROM at start (repeatable)\n"
           "  --state FILE           keep EEPROM and XFLASH in FILE across restarts\n"
           "Scene:\n"
           "  --seed N               seed of the object's path and the noise (default 1)\n"
           "  --object C:W | none    a still object centred at pixel C, W pixels wide; or none;\n"
           "                         a second --object C:W puts a second one beside it\n"
           "  --motion-period N      scans for one sweep of the moving object (default 400)\n"
           "  --noise PERCENT        noise amplitude in percent of full scale (default 0.5)\n"
           "Triggers, faults, log:\n"
           "  --trigger-period MS    fire a trigger every MS ms (SIGUSR1 fires one at once)\n"
           "  --faults FILE          fault rules, one a line (SIGHUP reads the file again)\n"
           "  --fault RULE           one fault rule (repeatable)\n"
           "  --log FILE             one line per request received\n"
           "  --reply-delay MS       processing time before every reply (default 0)\n"
           "  --frame-timeout MS     drop a request that stays incomplete this long (default 1000)\n"
           "Process:\n"
           "  --max-runtime SECONDS  exit by itself after this time\n"
           "  --die-with-parent      exit when the parent process ends\n"
           "  -v, --verbose          report events on standard error\n"
           "  --list-models, -h, --help\n"
           "  --version\n";
}

}  // namespace mxsim

// mx-zelph-cli params get and params send: the parameter record between the
// sensor and a parameter file, as Get and Send with the file target do.
#include "cli/cli.h"

#include "files/ini.h"
#include "files/paramfile.h"
#include "link/records.h"
#include "link/status.h"
#include "model/paramrequests.h"

#include <cstdio>

namespace {

struct ParamsArgs {
    bool get = false;
    bool eeprom = false;
    std::string file;
};

bool ParseParams(const std::vector<std::string> &args, ParamsArgs &p, std::string &error)
{
    if (args.empty() || (args[0] != "get" && args[0] != "send")) {
        error = "params expects get or send";
        return false;
    }
    p.get = args[0] == "get";
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--eeprom") {
            p.eeprom = true;
        } else if (p.get && a == "-o" && i + 1 < args.size()) {
            p.file = args[++i];
        } else if (!p.get && p.file.empty() && !a.empty() && a[0] != '-') {
            p.file = a;
        } else {
            error = "unexpected argument '" + a + "'";
            return false;
        }
    }
    if (!p.get && p.file.empty()) {
        error = "params send expects a parameter file";
        return false;
    }
    return true;
}

int CheckParams(const std::vector<std::string> &args)
{
    ParamsArgs p;
    std::string error;
    if (!ParseParams(args, p, error))
        return CliFail(EXIT_USAGE, error);
    return EXIT_OK;
}

int RunParams(const std::vector<std::string> &args)
{
    ParamsArgs p;
    std::string error;
    ParseParams(args, p, error);
    const int t = p.eeprom ? EEPROM : RAM;
    if (p.get) {
        PushGET(t);
        if (szStatus == "Timeout-RS-232...")
            return CliFail(EXIT_SENSOR, "the parameter record was not read: " + szStatus);
        if (!p.file.empty()) {
            if (!WriteParaToIniFile(pset, p.file))
                return CliFail(EXIT_SENSOR, "cannot write " + p.file);
            return EXIT_OK;
        }
        IniText ini;
        PutIniParaTags(ini);
        const std::string text = ini.Serialise();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return EXIT_OK;
    }
    // The file is read as Get from a file reads it: into the records, then
    // repaired and shown as the panel shows it. What is sent is that record.
    IniText ini;
    std::string why;
    if (!IniReadFromFile(ini, p.file, &why))
        return CliFail(EXIT_USAGE, "Parameter not read from file! (" + p.file + ": " + why + ")");
    if (!ReadParaFromIniText(pset, cal, ini))
        return CliFail(EXIT_USAGE, "Parameter not read from file! (" + p.file + " is not a parameter file)");
    PushGET(DATFILE);
    for (const ParaFileValue &v : ParaFileValues(ini)) {
        const unsigned sent = pset.*(v.field->member);
        if (v.found == INI_MISSING || (v.found == INI_FOUND && v.value == static_cast<long long>(sent)))
            continue;
        std::fprintf(stderr, "corrected %s: %s in the file, %u sent\n", v.field->tag, v.text.c_str(), sent);
    }
    PushSEND(t);
    if (szStatus != "Transmission successful - Line Ok!")
        return CliFail(EXIT_SENSOR, szStatus);
    return EXIT_OK;
}

const CliRegistrar params({
    "params",
    "read the parameter record into a file, or send a file to the sensor",
    "usage: mx-zelph-cli LINK params get [--eeprom] [-o FILE]\n"
    "       mx-zelph-cli LINK params send [--eeprom] FILE\n"
    "\n"
    "get   reads the parameter record from the sensor's RAM (or EEPROM) and prints\n"
    "      it in the parameter file format, with the calibration record read at\n"
    "      connection; with -o it writes exactly that file instead.\n"
    "send  reads a parameter file into the records, as Get from a file does (with\n"
    "      the same repair of out-of-range fields), and sends the parameter record\n"
    "      to the sensor's RAM (or EEPROM). Each field sent with another value than\n"
    "      the file's is named on standard error. A file that is missing or not a\n"
    "      parameter file gives exit status 2.\n",
    true,
    20,
    RunParams,
    CheckParams,
});

} // namespace

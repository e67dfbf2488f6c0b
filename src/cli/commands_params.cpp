// mx-zelph-cli params get, send and diff: the parameter record between the
// sensor and a parameter file, as Get and Send with the file target do, and a
// file, RAM and EEPROM compared field by field.
#include "cli/cli.h"

#include "files/atomicfile.h"
#include "files/ini.h"
#include "files/paramfile.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "model/paramcheck.h"
#include "model/paramdiff.h"
#include "model/paramrequests.h"

#include <cstdio>
#include <utility>

namespace {

enum class ParamsVerb { Get, Send, Diff };

struct ParamsArgs {
    ParamsVerb verb = ParamsVerb::Get;
    bool eeprom = false;
    bool ramEeprom = false;   // diff: RAM against EEPROM
    std::string file;
};

bool ParseParams(const std::vector<std::string> &args, ParamsArgs &p, std::string &error)
{
    if (args.empty() || (args[0] != "get" && args[0] != "send" && args[0] != "diff")) {
        error = "params expects get, send or diff";
        return false;
    }
    p.verb = args[0] == "get" ? ParamsVerb::Get : args[0] == "send" ? ParamsVerb::Send : ParamsVerb::Diff;
    const bool get = p.verb == ParamsVerb::Get;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--eeprom") {
            p.eeprom = true;
        } else if (p.verb == ParamsVerb::Diff && a == "--ram-eeprom") {
            p.ramEeprom = true;
        } else if (get && a == "-o" && i + 1 < args.size()) {
            p.file = args[++i];
        } else if (!get && p.file.empty() && !a.empty() && a[0] != '-') {
            p.file = a;
        } else {
            error = "unexpected argument '" + a + "'";
            return false;
        }
    }
    if (p.verb == ParamsVerb::Send && p.file.empty()) {
        error = "params send expects a parameter file";
        return false;
    }
    if (p.verb == ParamsVerb::Diff) {
        if (p.ramEeprom && (p.eeprom || !p.file.empty())) {
            error = "params diff --ram-eeprom takes no file and no --eeprom";
            return false;
        }
        if (!p.ramEeprom && p.file.empty()) {
            error = "params diff expects a parameter file or --ram-eeprom";
            return false;
        }
    }
    return true;
}

// Reads a parameter file's text into `ini` and the records given. EXIT_OK, or
// EXIT_USAGE with the message printed: a missing file, not a parameter file,
// or one that gives a tag twice (one line for each).
int ReadParamFileText(const std::string &path, IniText &ini, PSET &pset, CAL &cal)
{
    ParaFile file;
    std::string why;
    if (!ReadParaFile(path, file, why))
        return CliFail(EXIT_USAGE, "Parameter not read from file! (" + path + ": " + why + ")");
    for (const std::string &twice : file.duplicates)
        (void)CliFail(EXIT_USAGE, "Parameter not read from file! (" + path + ": " + twice + ")");
    if (!file.duplicates.empty())
        return EXIT_USAGE;
    GetIniParaTags(file.ini, pset, cal);
    ini = std::move(file.ini);
    return EXIT_OK;
}

int CheckParams(const std::vector<std::string> &args)
{
    ParamsArgs p;
    std::string error;
    if (!ParseParams(args, p, error))
        return CliFail(EXIT_USAGE, error);
    // A file to send or compare is read before the link opens: a missing or
    // wrong file is said at once, without touching the sensor.
    if (p.verb != ParamsVerb::Get && !p.file.empty()) {
        IniText ini;
        PSET pset{};
        CAL cal{};
        return ReadParamFileText(p.file, ini, pset, cal);
    }
    // The file get writes: an existing one is a question, answered by --yes only.
    if (p.verb == ParamsVerb::Get && !p.file.empty() && !CheckOutputTarget(p.file, GetCliOptions().yes, error))
        return CliFail(EXIT_USAGE, error);
    return EXIT_OK;
}

// Reads a parameter file into the records as Get from a file reads it: each
// value checked for the sensor (CheckParaFile), then taken, repaired and shown
// as the panel shows it. Each field that now holds another value than the
// file's is named on standard error, with what is done with the record (`use`:
// "sent", "compared"). When the record is to be sent, the fields the file does
// not give keep the values read at connection and are checked as well. The
// fields the file does not hold go into `missing` if given. The record as taken
// goes into `taken`. EXIT_OK, or EXIT_USAGE with one line per problem printed
// and nothing taken.
int LoadParamFile(const std::string &path, const char *use, PSET &taken,
                  std::vector<const PsetField *> *missing = nullptr)
{
    ParaFile file;
    PSET pset{};
    CAL cal{};
    if (int rc = ReadParamFileText(path, file.ini, pset, cal); rc != EXIT_OK)
        return rc;
    const DeviceRecords &records = Session().records;
    const ParaFileCheck checked = CheckParaFile(file, records);
    std::vector<std::string> problems = checked.problems;
    const std::vector<ParaFileValue> values = ParaFileValues(file.ini);
    if (problems.empty() && std::string(use) == "sent") {
        for (const ParaFileValue &v : values) {
            if (v.found == INI_FOUND)
                continue;
            const std::string problem = PsetValueProblem(*v.field, checked.pset.*(v.field->member), records);
            if (!problem.empty())
                problems.push_back(problem + " (not in the file: the value read at connection)");
        }
    }
    if (!problems.empty()) {
        for (const std::string &problem : problems)
            (void)CliFail(EXIT_USAGE, "Parameter not read from file! (" + path + ": " + problem + ")");
        return EXIT_USAGE;
    }
    taken = TakeParametersFromFile(checked.pset, checked.cal);
    for (const ParaFileValue &v : values) {
        const unsigned kept = taken.*(v.field->member);
        if (v.found == INI_MISSING && missing)
            missing->push_back(v.field);
        if (v.found == INI_MISSING || (v.found == INI_FOUND && v.value == static_cast<long long>(kept)))
            continue;
        std::fprintf(stderr, "corrected %s: %s in the file, %u %s\n", v.field->tag, v.text.c_str(), kept, use);
    }
    return EXIT_OK;
}

const char *PlaceName(int t) { return t == EEPROM ? "EEPROM" : "RAM"; }

// Reads the record from the sensor's RAM or EEPROM for a comparison.
int ReadForDiff(int t, PSET &out)
{
    const RecordRead<PSET> read = ReadPSET(t);
    if (!read.ok())
        return CliFail(EXIT_SENSOR, std::string("the parameter record was not read from ") + PlaceName(t) + ": " +
                                        SensorFailureText());
    out = read.record;
    return EXIT_OK;
}

// Exit status 0 when the records are equal, 1 when they differ; one line per
// differing field on standard output.
int RunDiff(const ParamsArgs &p)
{
    PSET a;
    PSET b;
    std::string nameA;
    std::string nameB;
    if (p.ramEeprom) {
        if (int rc = ReadForDiff(RAM, a); rc != EXIT_OK)
            return rc;
        if (int rc = ReadForDiff(EEPROM, b); rc != EXIT_OK)
            return rc;
        nameA = "RAM";
        nameB = "EEPROM";
    } else {
        std::vector<const PsetField *> missing;
        if (int rc = LoadParamFile(p.file, "compared", a, &missing); rc != EXIT_OK)
            return rc;
        const int t = p.eeprom ? EEPROM : RAM;
        if (int rc = ReadForDiff(t, b); rc != EXIT_OK)
            return rc;
        // A field the file does not hold says nothing about the sensor: it is not compared.
        for (const PsetField *f : missing) {
            a.*(f->member) = b.*(f->member);
            std::fprintf(stderr, "not in the file, not compared: %s\n", f->tag);
        }
        nameA = "file";
        nameB = PlaceName(t);
    }
    const std::vector<ParamDifference> differences = CompareParameters(a, b);
    for (const ParamDifference &d : differences)
        std::printf("%s\n", FormatParamDifference(d, nameA, nameB).c_str());
    std::fflush(stdout);
    return differences.empty() ? EXIT_OK : EXIT_DIFFERENT;
}

int RunParams(const std::vector<std::string> &args)
{
    ParamsArgs p;
    std::string error;
    ParseParams(args, p, error);
    const int t = p.eeprom ? EEPROM : RAM;
    if (p.verb == ParamsVerb::Diff)
        return RunDiff(p);
    if (p.verb == ParamsVerb::Get) {
        const RecordRead<PSET> got = GetPSET(t);
        if (!got.ok())
            return CliFail(EXIT_SENSOR, "the parameter record was not read: " + SensorFailureText());
        // The same text on standard output or in the file, as Send to a file writes it.
        IniText ini;
        PutIniParaTags(ini, got.record, Session().records.cal);
        const std::string text = ini.Serialise();
        if (!p.file.empty()) {
            if (std::string why; !WriteFileAtomically(p.file, text, &why))
                return CliFail(EXIT_SENSOR, "cannot write " + p.file + ": " + why);
            return EXIT_OK;
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        return EXIT_OK;
    }
    // What is sent is the record as read and repaired.
    PSET taken{};
    if (int rc = LoadParamFile(p.file, "sent", taken); rc != EXIT_OK)
        return rc;
    if (!SendPSET(taken, t))
        return CliFail(EXIT_SENSOR, SensorFailureText());
    return EXIT_OK;
}

const CliRegistrar params({
    "params",
    "read the parameter record into a file, send a file, or compare them",
    "usage: mx-zelph-cli LINK [--yes] params get [--eeprom] [-o FILE]\n"
    "       mx-zelph-cli LINK params send [--eeprom] FILE\n"
    "       mx-zelph-cli LINK params diff [--eeprom] FILE\n"
    "       mx-zelph-cli LINK params diff --ram-eeprom\n"
    "\n"
    "get   reads the parameter record from the sensor's RAM (or EEPROM) and prints\n"
    "      it in the parameter file format, with the calibration record read at\n"
    "      connection; with -o it writes exactly that file instead. An existing\n"
    "      FILE is replaced only with --yes (exit status 2 without it, before the\n"
    "      link is opened); a device, a FIFO, a folder or a dangling link is\n"
    "      refused (exit status 2) and left as it is.\n"
    "send  reads a parameter file into the records, as Get from a file does (with\n"
    "      the same repair of out-of-range fields), and sends the parameter record\n"
    "      to the sensor's RAM (or EEPROM). Each field sent with another value than\n"
    "      the file's is named on standard error. A file that is missing, not a\n"
    "      parameter file, gives a tag twice, or holds a value the repair does not\n"
    "      put right (beyond 16 bits, negative, outside the field's list or range on\n"
    "      this sensor, an evaluation window that begins after its end) gives exit\n"
    "      status 2 with one line per problem, and nothing is sent.\n"
    "diff  compares a parameter file (read, checked and repaired as for send)\n"
    "      with the sensor's RAM (or EEPROM), or with --ram-eeprom the sensor's RAM\n"
    "      with its EEPROM, and prints one line per differing field: its name, both values\n"
    "      and their meaning (the list's text for a choice), e.g.\n"
    "        Eval-Mode: file 2 (WIDTH), RAM 3 (CENTRE)\n"
    "      A field the file does not hold is named on standard error and not\n"
    "      compared. Exit status 0 when they are equal, 1 when they differ, 2 on wrong usage\n"
    "      or an unreadable file; when the sensor does not answer, 1 with a\n"
    "      one-line message on standard error and no line on standard output.\n",
    true,
    20,
    RunParams,
    CheckParams,
});

} // namespace

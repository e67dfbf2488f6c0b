// mx-zelph-cli export: a record file as UTF-8 CSV for other tools.
#include "cli/cli.h"

#include "files/atomicfile.h"
#include "files/recordfile.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// Both paths are required. ParseExport fails while either is empty.
struct ExportArgs {
    std::string record;
    std::string csv;
};

// The record file and -o FILE may come in either order. A second -o, a second positional argument
// or an argument starting with '-' is rejected, and so is a trailing -o with no name.
bool ParseExport(const std::vector<std::string> &args, ExportArgs &e, std::string &error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "-o" && i + 1 < args.size() && e.csv.empty()) {
            e.csv = args[++i];
        } else if (e.record.empty() && !a.empty() && a[0] != '-') {
            e.record = a;
        } else {
            error = "unexpected argument '" + a + "'";
            return false;
        }
    }
    if (e.record.empty() || e.csv.empty()) {
        error = "export expects a record file and -o FILE.csv";
        return false;
    }
    return true;
}

// Passing true always allows an existing CSV to be replaced. hwinfo, by contrast, allows that only
// with --yes.
int CheckExport(const std::vector<std::string> &args)
{
    ExportArgs e;
    std::string error;
    if (!ParseExport(args, e, error))
        return CliFail(EXIT_USAGE, error);
    // An earlier export is replaced; anything but a regular file is refused
    // before the record file is read.
    if (!CheckOutputTarget(e.csv, true, error))
        return CliFail(EXIT_USAGE, error);
    return EXIT_OK;
}

// Whether two paths name one file (through links too).
bool SameFile(const std::string &a, const std::string &b)
{
    // Both stat calls must succeed. A CSV that does not exist yet therefore never counts as the
    // record file.
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Runs only after CheckExport accepted the arguments, so the parse result is not checked again.
int RunExport(const std::vector<std::string> &args)
{
    ExportArgs e;
    std::string error;
    ParseExport(args, e, error);
    // The record file stays as it is: it is never the output.
    if (SameFile(e.record, e.csv))
        return CliFail(EXIT_USAGE, e.csv + " is the record file itself; name another output file");
    // The whole CSV is built in memory before anything is written.
    std::string csv;
    std::string cut;
    if (!RecordFileToCsv(e.record, csv, error, &cut))
        return CliFail(EXIT_USAGE, error);
    // The complete lines are exported; the cut last line is named.
    if (!cut.empty())
        std::fprintf(stderr, "%s\n", cut.c_str());
    // A write failure exits with status 1, the value EXIT_SENSOR carries.
    if (std::string why; !WriteFileAtomically(e.csv, csv, &why))
        return CliFail(EXIT_SENSOR, "cannot write " + e.csv + ": " + why);
    return EXIT_OK;
}

// needsSensor is false, so no link is opened for export.
const CliRegistrar exportCommand({
    "export",
    "a record file as UTF-8 CSV (no sensor needed)",
    "usage: mx-zelph-cli export RECORD_FILE -o FILE.csv\n"
    "\n"
    "Writes the record file's data lines as UTF-8 CSV to FILE.csv: one header\n"
    "line with each column's unit,\n"
    "  TIME [ISO 8601],M-VALUE [pixel],M-VAL [\xC2\xB5m],E-LEFT [pixel],E-RIGHT [pixel],EDGES [count]\n"
    "then one line per sample, its date and time as ISO 8601 local time\n"
    "(2026-12-16T14:05:09; the date of the record file's header, counted on past\n"
    "midnight). Lines end with CR LF. FILE.csv is replaced whole or not at all\n"
    "(a link is followed and its file replaced; a device, a FIFO, a folder or a\n"
    "dangling link is refused, exit status 2);\n"
    "the record file is only read. A record file that ends inside its last data\n"
    "line (a recording stopped by a full disk) is exported up to its last complete\n"
    "line, with one line on standard error naming the cut line. A record file that\n"
    "is missing, no regular file or malformed (a header cut short, a line longer\n"
    "than 4096 bytes) gives a one-line error naming the line, exit status 2; an\n"
    "output file that cannot be written, exit status 1.\n",
    false,
    75,
    RunExport,
    CheckExport,
});

} // namespace

// mx-zelph-cli: the panel's functions from the command line, on the control
// store with no window. Global options, the link, the handshake, then one command.
#include "cli/cli.h"

#include "link/exchange.h"
#include "link/health.h"
#include "link/linkoptions.h"
#include "app/handshake.h"
#include "app/identity.h"
#include "link/session.h"
#include "link/status.h"
#include "model/catalogue.h"
#include "link/records.h"
#include "model/settings.h"
#include "rt/rt.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char *PROGRAM = "mx-zelph-cli";

// Constructed on first call, so RegisterCliCommand can add entries whenever it runs, even before
// main starts; main looks names up in this registration order and uses the first match.
std::vector<CliCommand> &Commands()
{
    static std::vector<CliCommand> commands;
    return commands;
}

// Filled by main's option loop; CliPopups::confirm reads the yes flag from it and GetCliOptions
// hands it to the commands.
CliOptions g_options;

// Popups on standard error, one line each; a question is answered "yes" only with --yes.
class CliPopups : public PopupHandler {
public:
    void message(const std::string &title, const std::string &text) override
    {
        std::fprintf(stderr, "%s %s\n", title.c_str(), OneLine(text).c_str());
    }
    // Prints the question together with the answer taken, so the log shows what was decided;
    // returns 1 for yes and 0 for no.
    int confirm(const std::string &title, const std::string &text) override
    {
        const bool yes = g_options.yes;
        std::fprintf(stderr, "%s %s -> %s\n", title.c_str(), OneLine(text).c_str(),
                     yes ? "yes" : "no (give --yes to confirm)");
        return yes ? 1 : 0;
    }
    // Returns 0 without touching the output path, so any step that asks for a file is answered as
    // if no file was chosen.
    int fileSelect(const std::string &, const std::string &, const std::string &, const std::string &, bool,
                   std::string &) override
    {
        return 0;   // files are named on the command line
    }

private:
    // Trailing line feeds are stripped first so a final newline does not become a trailing space;
    // inner newlines become spaces, while an inner '\r' is kept.
    static std::string OneLine(std::string s)
    {
        s = TrimLineFeeds(s);
        std::replace(s.begin(), s.end(), '\n', ' ');
        return s;
    }
};

// Every text the status line shows goes to standard error, when it differs
// from the one printed last.
std::string g_lastStatus;
// The comparison uses the trimmed text. An empty status is remembered but not printed, so a text
// that comes back after an empty status is printed again.
void EchoStatusLine(const std::string &shown)
{
    const std::string text = TrimLineFeeds(shown);
    if (text == g_lastStatus)
        return;
    g_lastStatus = text;
    if (!text.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
}

std::string Overview()
{
    std::string s = "usage: mx-zelph-cli (--tcp HOST[:PORT] | --serial DEVICE [--baud RATE]) [--yes] COMMAND ...\n"
                    "\n"
                    "Runs the control panel's functions on a K-ORB-MX sensor from the command line.\n"
                    "\n"
                    "Link options:\n"
                    "  --tcp HOST[:PORT]   the sensor's TCP server (port 5000 unless given)\n"
                    "  --serial DEVICE     a serial device, e.g. /dev/ttyUSB0\n"
                    "  --baud RATE         9600, 19200, 38400, 57600 or 115200 (default 115200)\n"
                    "  --yes               answer the panel's questions with yes\n"
                    "  -h, --help          this text; COMMAND --help describes a command\n"
                    "  --version           the program's version\n"
                    "\n"
                    "Commands:\n";
    // Sorted on a copy so the registry keeps its registration order for the lookup in main.
    std::vector<CliCommand> sorted = Commands();
    std::sort(sorted.begin(), sorted.end(), [](const CliCommand &a, const CliCommand &b) { return a.order < b.order; });
    for (const CliCommand &c : sorted) {
        // Each row is cut at 159 characters; %-10s pads the command name to a ten-character
        // column.
        char line[160];
        std::snprintf(line, sizeof line, "  %-10s %s\n", c.name, c.summary);
        s += line;
    }
    s += "\nExit status: 0 success, 1 the sensor or the link failed, 2 wrong usage;\n"
         "params diff: 0 equal, 1 different (or the sensor failed), 2 wrong usage.\n";
    return s;
}

// Returns EXIT_USAGE so main can end with `return UsageError(...)` in one step.
int UsageError(const std::string &message)
{
    std::fprintf(stderr, "%s: %s (see %s --help)\n", PROGRAM, message.c_str(), PROGRAM);
    return EXIT_USAGE;
}

bool IsHelp(const std::string &a) { return a == "--help" || a == "-h"; }

// Opens the link of the options; `why` gets the one-line message when it fails.
bool OpenSensorLink(std::string &why)
{
    // The status hook is saved and put back around OpenLink; on success the final status is then
    // echoed once through the restored hook.
    ApplyLinkOptions(g_options);
    // A failed open is said once, in the failure line: its status is not echoed first.
    auto *const echo = Session().view.statusLine;
    Session().view.statusLine = nullptr;
    const bool opened = OpenLink() == 1;
    Session().view.statusLine = echo;
    if (opened) {
        if (echo)
            echo(Session().szStatus);
        return true;
    }
    const LinkKind &kind = CurrentLinkKind();
    const std::string reason = TrimLineFeeds(Session().szStatus);
    // A reason that already says what could not be done ("No permission to
    // open /dev/ttyUSB0") is the whole message; others follow "cannot open X: ".
    std::string verb = kind.openVerb;   // "cannot open" -> "open"
    if (verb.rfind("cannot ", 0) == 0)
        verb.erase(0, 7);
    if (reason.find(verb + " " + kind.target()) != std::string::npos)
        why = reason;
    else
        why = std::string(kind.openVerb) + " " + kind.target() + ": " + reason;
    return false;
}

} // namespace

void RegisterCliCommand(const CliCommand &command) { Commands().push_back(command); }

// Same open and handshake as main performs before running a command, for commands that need the
// link again; it does not close the link first.
bool ReopenSensorLink(std::string &why)
{
    if (!OpenSensorLink(why))
        return false;
    if (InitDataExchange() != 1) {
        why = "handshake failed: " + SensorFailureText();
        return false;
    }
    return true;
}

// Sets or clears the hook on whatever Session() returns at the time of the call.
void SetStatusEcho(bool on) { Session().view.statusLine = on ? EchoStatusLine : nullptr; }

const CliOptions &GetCliOptions() { return g_options; }

int CliFail(int status, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str());
    return status;
}

// Removes only trailing '\n' and '\r' characters, in any mix; inner ones and other whitespace
// stay.
std::string TrimLineFeeds(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string SensorFailureText()
{
    const std::string cause = LinkFailureText();
    // Gives "<cause>; status: <status>" when LinkFailureText has something to say, otherwise only
    // the trimmed status.
    return (cause.empty() ? std::string() : cause + "; status: ") + TrimLineFeeds(Session().szStatus);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // No window, no events to serve: a wait for the sensor blocks on the link's descriptor alone.
    SetWaitsServeEvents(false);

    // The program name is dropped; i is the index into this list.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    bool help = false;
    bool version = false;
    std::vector<std::string> linkOptionsSeen;
    // The loop stops at the first argument that does not start with '-', leaving i on the command
    // name; everything after it belongs to the command.
    for (; i < args.size(); ++i) {
        std::string a = args[i];
        std::string value;
        bool inlineValue = false;
        // Only "--name=value" is split, so "--tcp=host:5000" gives the name "--tcp" with an inline
        // value, while "-h=x" stays whole and is reported as unknown.
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            value = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
            inlineValue = true;
        }
        // A link option without '=' takes the next argument as its value, even one that starts
        // with '-'.
        if (IsLinkOption(a) && !inlineValue) {
            if (i + 1 >= args.size())
                return UsageError(a + " needs a value");
            value = args[++i];
        }
        if (std::string error; IsLinkOption(a)) {
            // A link option given twice: which one counts is not for the program to guess.
            if (std::find(linkOptionsSeen.begin(), linkOptionsSeen.end(), a) != linkOptionsSeen.end())
                return UsageError(a + " is given twice");
            linkOptionsSeen.push_back(a);
            if (!ParseLinkOption(a, value, g_options, error))
                return UsageError(error);
        } else if (a == "--yes" && !inlineValue) {
            g_options.yes = true;
        } else if (IsHelp(a) && !inlineValue) {
            help = true;
        } else if (a == "--version" && !inlineValue) {
            version = true;
        } else if (a.rfind("-", 0) == 0) {
            return UsageError("unknown option '" + args[i] + "'");
        } else {
            break;
        }
    }

    // --version is only valid as the sole argument, so "--version --yes" is a usage error.
    if (version) {
        if (args.size() != 1)
            return UsageError("--version takes no further arguments");
        std::printf("%s %s (%s, %s)\n", PROGRAM, SOFT_VERSION, SOFT_NAME, SOFT_BUILD_DATE);
        return EXIT_OK;
    }
    // Checked before help and before the command is known, so a bad combination is reported even
    // for --help.
    if (std::string combination; !CheckLinkOptions(g_options, combination))
        return UsageError(combination);

    // Help with no command prints the overview; help next to a command prints that command's usage
    // further down.
    if (i >= args.size()) {
        if (help) {
            std::fputs(Overview().c_str(), stdout);
            return EXIT_OK;
        }
        return UsageError("no command given");
    }
    const std::string name = args[i];
    // --yes answers the command's questions wherever it stands, before the command or among its arguments.
    std::vector<std::string> commandArgs;
    // Only the exact word "--yes" is removed, so the command never sees it; "--yes=x" is passed on
    // unchanged.
    for (std::size_t k = i + 1; k < args.size(); ++k) {
        if (args[k] == "--yes")
            g_options.yes = true;
        else
            commandArgs.push_back(args[k]);
    }
    auto it = std::find_if(Commands().begin(), Commands().end(),
                           [&](const CliCommand &c) { return name == c.name; });
    if (it == Commands().end())
        return UsageError("unknown command '" + name + "'");
    const CliCommand command = *it;
    // Help anywhere among the command's arguments wins over running it and over its check.
    if (help || std::any_of(commandArgs.begin(), commandArgs.end(), IsHelp)) {
        std::fputs(command.usage, stdout);
        return EXIT_OK;
    }

    // The argument check runs before the popups, the session and the link exist; any status other
    // than EXIT_OK ends the program with that status.
    if (command.check) {
        if (int rc = command.check(commandArgs); rc != EXIT_OK)
            return rc;
    }

    // The handler lives on main's stack, so every return after this point clears it first.
    CliPopups popups;
    SetPopupHandler(&popups);
    // The sensor the command works on.
    SensorSession sensor;
    UseSession useSensor(sensor);
    sensor.view.statusLine = EchoStatusLine;
    InitCatalogueLists();
    InitSettingsLists();

    int status = EXIT_OK;
    // When needsSensorFor is set, it decides from the arguments and overrides needsSensor.
    const bool needsSensor = command.needsSensorFor ? command.needsSensorFor(commandArgs) : command.needsSensor;
    if (needsSensor) {
        // Checked only here, so commands that need no sensor run without --tcp or --serial.
        if (!g_options.NamesOneLink()) {
            SetPopupHandler(nullptr);
            return UsageError("give exactly one of --tcp and --serial");
        }
        if (std::string why; !OpenSensorLink(why))
            status = CliFail(EXIT_SENSOR, why);
        else if (InitDataExchange() != 1)
            status = CliFail(EXIT_SENSOR, "handshake failed: " + SensorFailureText());
    }
    // Runs only when no sensor was needed or the link opened and the handshake succeeded.
    if (status == EXIT_OK)
        status = command.run(commandArgs);

    // Called whether or not a link was opened.
    CloseLink();
    SetPopupHandler(nullptr);
    return status;
}

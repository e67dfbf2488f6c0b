// mx-zelph-cli info: the identification of the connected sensor.
#include "cli/cli.h"

#include "link/commands.h"
#include "link/records.h"
#include "link/session.h"
#include "model/catalogue.h"

#include <cstdio>

namespace {

// Any argument at all is rejected, and the first one is named.
int CheckInfo(const std::vector<std::string> &args)
{
    if (!args.empty())
        return CliFail(EXIT_USAGE, "info takes no arguments, got '" + args[0] + "'");
    return EXIT_OK;
}

// Makes no exchange of its own. It prints what the handshake left in the session, which
// needsSensor = true runs first.
int RunInfo(const std::vector<std::string> &)
{
    DeviceRecords &records = Session().records;
    std::printf("firmware: %s\n", Session().szFirmwareVersion.c_str());
    // The version text may end in line feeds, which are cut so each value stays on its own line.
    std::printf("version: %s\n", TrimLineFeeds(Session().szVersion).c_str());
    std::printf("serial-no: %d\n", static_cast<int>(records.hwinfo.SER_NO));
    std::printf("MODEL-CODE: %d\n", static_cast<int>(records.hwinfo.MODEL_CODE));
    std::printf("HW-TYPE: %d\n", static_cast<int>(records.hwinfo.HW_TYPE));
    std::printf("FW-VERSION: %d\n", static_cast<int>(records.hwinfo.FW_VERSION));
    std::printf("PIXELS: %d\n", static_cast<int>(records.hwinfo.PIXELS));
    // The four model lines depend on both the hardware info and the CCD operation mode of the
    // parameter set.
    const std::array<std::string, 4> lines = ModelInfoLines(records.hwinfo, records.pset.CCD_Operation_Mode);
    for (std::size_t line = 0; line < lines.size(); ++line)
        std::printf("model-line-%zu: %s\n", line, lines[line].c_str());
    return EXIT_OK;
}

// Order 10 sets this command's position in the command overview.
const CliRegistrar registrar({
    "info",
    "run the handshake and print the sensor's identification",
    "usage: mx-zelph-cli LINK info\n"
    "\n"
    "Connects, runs the start-up handshake and prints one 'name: value' line each:\n"
    "firmware, version, serial-no, MODEL-CODE, HW-TYPE, FW-VERSION, PIXELS and\n"
    "model-line-0 .. model-line-3 (the model description).\n"
    "Exit status 1 when the link or the handshake fails (refused sensor included).\n",
    true,
    10,
    RunInfo,
    CheckInfo,
});

} // namespace

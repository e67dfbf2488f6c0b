// mx-zelph-cli hwinfo: the hardware-info file of the connected sensor.
#include "cli/cli.h"

#include "app/hwinfo.h"
#include "files/atomicfile.h"
#include "link/status.h"

namespace {

// Accepts exactly "-o FILE". An existing FILE passes the check only with --yes.
int CheckHwinfo(const std::vector<std::string> &args)
{
    if (args.size() != 2 || args[0] != "-o")
        return CliFail(EXIT_USAGE, "hwinfo expects -o FILE");
    if (std::string error; !CheckOutputTarget(args[1], GetCliOptions().yes, error))
        return CliFail(EXIT_USAGE, error);
    return EXIT_OK;
}

int RunHwinfo(const std::vector<std::string> &args)
{
    // Only a result of 1 counts as success. Anything else is reported with the link's failure
    // text.
    const int r = GenerateHardwareInfoFileTo(args[1]);
    if (r != 1)
        return CliFail(EXIT_SENSOR, SensorFailureText());
    return EXIT_OK;
}

// needsSensor is true, so the link and the handshake run before RunHwinfo.
const CliRegistrar hwinfo({
    "hwinfo",
    "write the hardware-info file of the sensor",
    "usage: mx-zelph-cli LINK [--yes] hwinfo -o FILE\n"
    "\n"
    "Reads the sensor's 512-byte hardware block and writes the hardware-info file:\n"
    "the software and firmware versions, the block, and the parameter and\n"
    "calibration records read at connection. An existing FILE is replaced only\n"
    "with --yes (exit status 2 without it, before the link is opened); a link is\n"
    "followed and its file replaced. A device, a FIFO, a folder or a dangling\n"
    "link is refused (exit status 2) and left as it is.\n"
    "Exit status 1 when the sensor does not answer or the file cannot be written.\n",
    true,
    70,
    RunHwinfo,
    CheckHwinfo,
});

} // namespace

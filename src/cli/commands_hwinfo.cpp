// mx-zelph-cli hwinfo: the hardware-info file of the connected sensor.
#include "cli/cli.h"

#include "app/hwinfo.h"
#include "link/status.h"

namespace {

int CheckHwinfo(const std::vector<std::string> &args)
{
    if (args.size() != 2 || args[0] != "-o")
        return CliFail(EXIT_USAGE, "hwinfo expects -o FILE");
    return EXIT_OK;
}

int RunHwinfo(const std::vector<std::string> &args)
{
    const int r = GenerateHardwareInfoFileTo(args[1]);
    if (r != 1)
        return CliFail(EXIT_SENSOR, SensorFailureText());
    return EXIT_OK;
}

const CliRegistrar hwinfo({
    "hwinfo",
    "write the hardware-info file of the sensor",
    "usage: mx-zelph-cli LINK hwinfo -o FILE\n"
    "\n"
    "Reads the sensor's 512-byte hardware block and writes the hardware-info file:\n"
    "the software and firmware versions, the block, and the parameter and\n"
    "calibration records read at connection. An existing FILE is replaced.\n"
    "Exit status 1 when the sensor does not answer or the file cannot be written.\n",
    true,
    70,
    RunHwinfo,
    CheckHwinfo,
});

} // namespace

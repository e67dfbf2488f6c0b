// The hardware-info file from the connected sensor.
#include "app/hwinfo.h"

#include "app/identity.h"
#include "files/hwinfofile.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "link/health.h"
#include "link/session.h"
#include "link/status.h"
#include "rt/controls.h"
#include "rt/rt.h"

// The status text used when the file dialog is cancelled after a successful read.
const char *const HWINFO_CANCELLED_TEXT = "Hardware-info file not written: no file chosen";
const char *const HWINFO_NOT_READ_TEXT = "Hardware information not read: ";

RecordRead<HardwareBlock> ReadHardwareInfo()
{
    RecordRead<HardwareBlock> read;
    // Any result other than 1 is a failure, and `read` is returned without its outcome set to
    // Read.
    if (ReadHardwareBlock(read.record.bytes) != 1) {
        // What happened also goes beside the button ("no link open", "error reply 3 from the sensor").
        Session().szStatus = "Transmission error [GENERATE HW-INFO-FILE]!";
        const std::string cause = LinkFailureText();
        // An empty cause adds nothing to the connection status text.
        if (!cause.empty())
            AppendConnStatus(HWINFO_NOT_READ_TEXT + cause + "\n");
        return read;
    }
    read.outcome = ReadOutcome::Read;
    Session().szStatus = "Transmission [HW-INFO-FILE] successful!";
    return read;
}

bool WriteHardwareInfoTo(const std::string &path, const HardwareBlock &block, const PSET &p, const CAL &c)
{
    // The version line is the program name, a space, and the build text.
    const std::string softwareVersion = std::string(SOFT_NAME) + " " + SOFT_BUILD_DATE;
    if (WriteHardwareInfoFile(path, softwareVersion, Session().szFirmwareVersion, block.bytes, p, c))
        return true;
    // Not the success text for a file that is not there.
    Session().szStatus = "Writing the hardware-info file failed: " + path;
    return false;
}

void GenerateHardwareInfoFile()
{
    if (RefuseWhileBusy())
        return;
    // ShowStatus below runs on every path past the busy check. It shows the read's success or
    // failure text, the cancel text, or the write-failure text that replaced the success text.
    if (const RecordRead<HardwareBlock> block = ReadHardwareInfo(); block.ok()) {
        std::string path;
        // A cancelled dialog writes nothing, and nothing is reported as done.
        if (FileSelectPopup(FileDialogFolder(), "HardwareInfoFile.ini", "*.ini", "Generate Hardware Info File", true, path) > 0)
            (void)WriteHardwareInfoTo(path, block.record, Session().records.pset, Session().records.cal);   // its text is shown below
        else
            Session().szStatus = HWINFO_CANCELLED_TEXT;
    }
    ShowStatus();
}

int GenerateHardwareInfoFileTo(const std::string &path)
{
    if (RefuseWhileBusy())
        return -1;
    // Stays -1 when the hardware block could not be read.
    int result = -1;
    if (const RecordRead<HardwareBlock> block = ReadHardwareInfo(); block.ok())
        result = WriteHardwareInfoTo(path, block.record, Session().records.pset, Session().records.cal) ? 1 : 0;
    ShowStatus();
    return result;
}

int CC_CBTNGenerateHWInfoFile(int, int, int event, void *, int, int)
{
    // A left click sets the stop flag; the commit event that follows runs the generation.
    if (event == EVENT_LEFT_CLICK)
        Session().loopFlags.stop_flag = StopFlag::Stopped;
    else if (event == EVENT_COMMIT)
        GenerateHardwareInfoFile();
    return 0;
}

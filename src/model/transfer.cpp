// The transfer target and the Send and Get buttons.
#include "model/transfer.h"

#include "files/atomicfile.h"
#include "files/ini.h"
#include "files/paramfile.h"
#include "link/flags.h"
#include "link/records.h"
#include "link/session.h"
#include "link/status.h"
#include "model/paramcheck.h"
#include "model/paramrequests.h"
#include "model/settings.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <vector>

std::string para_pathname;

namespace {
constexpr const char *PARA_FILE_NAME = "K-ORB-MXpara.ini";
constexpr const char *PARA_FILE_FILTER = "*.ini";
constexpr const char *PARA_FILE_TITLE = "K-ORB-MX-Series Parameter-File";

// Exactly one of the three target buttons is on; switching one off selects RAM.
int SelectTarget(int control, int event, int t)
{
    if (event != EVENT_VAL_CHANGED)
        return 0;
    if (GetCtrlValInt(pPA, control) == 0) {
        t = RAM;
        control = MAIN_RBTRam;
    }
    Session().records.target = t;
    for (int c : {MAIN_RBTRam, MAIN_RBTEeprom, MAIN_RBTFile})
        SetCtrlVal(pPA, c, c == control ? 1 : 0);
    return 0;
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

// The record the pages collected goes to the sensor only when every field holds
// what it may on this sensor (a file loaded earlier could have put anything
// there). True, with the problem in the status line and no send pending, when it may not.
bool RefuseToSend()
{
    DeviceRecords &records = Session().records;
    const std::string problem = PsetRecordProblem(records.pset, records);
    if (problem.empty())
        return false;
    Session().loopFlags.send_flag = 0;
    ShowStatusText("Parameter-frame not sent! " + problem);
    return true;
}

// Get from a file: reads and checks the file, and takes its records. False,
// with the reason in the status line and the records unchanged, when the file
// cannot be read or holds a value the sensor may not be sent.
bool TakeFile(const std::string &path)
{
    DeviceRecords &records = Session().records;
    ParaFile file;
    std::string why;
    if (!ReadParaFile(path, file, why)) {
        ShowStatusText("Parameter not read from file!");
        return false;
    }
    const ParaFileCheck checked = CheckParaFile(file, records);
    if (!checked.problems.empty()) {
        ShowStatusText("Parameter not read from file! " + Joined(checked.problems));
        return false;
    }
    records.pset = checked.pset;
    records.cal = checked.cal;
    return true;
}

// True when the file was written. A cancelled dialog or a declined overwrite
// is no failure: nothing is saved, and the status line says just that.
bool SendToFile()
{
    std::string path;
    const int chosen = FileSelectPopup(FileDialogFolder(), PARA_FILE_NAME, PARA_FILE_FILTER, PARA_FILE_TITLE, true, path);
    if (chosen == 0) {
        ShowStatusText("Parameter not saved to file!");
        return false;
    }
    para_pathname = path;
    if (chosen == 1 && ConfirmPopup("ATTENTION!", "Parameter-File already exists - overwrite ?") != 1) {
        ShowStatusText("Parameter not saved to file!");
        return false;
    }
    // A file that could not be written says why; the earlier file then stands untouched.
    IniText ini;
    PutIniParaTags(ini, Session().records.pset, Session().records.cal);
    std::string why;
    if (!WriteFileAtomically(para_pathname, ini.Serialise(), &why)) {
        // The refusal of a path that is no regular file names the path itself.
        if (why.find(para_pathname) == std::string::npos)
            why = para_pathname + ": " + why;
        ShowStatusText("Parameter saving to file failed! " + why);
        return false;
    }
    if (chosen == 1)
        ShowStatusText("Parameter saved to file!");
    return true;
}
} // namespace

int CC_RBTRam(int, int control, int event, void *, int, int) { return SelectTarget(control, event, RAM); }
int CC_RBTEeprom(int, int control, int event, void *, int, int) { return SelectTarget(control, event, EEPROM); }
int CC_RBTFile(int, int control, int event, void *, int, int) { return SelectTarget(control, event, DATFILE); }

int CC_BTNSend(int, int, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    LoopFlags &loopFlags = Session().loopFlags;
    if (event == EVENT_LEFT_CLICK) {
        ShowStatusText("Transmit parameter-frame ...");
        return 0;
    }
    if (event != EVENT_COMMIT)
        return 0;
    GetPanelValues();
    if (records.target == DATFILE) {
        SendToFile();
    } else if (RefuseToSend()) {
        return 0;
    } else if (loopFlags.stop_flag == StopFlag::Stopped) {
        (void)SendPSET(records.pset, records.target);   // it shows its own text
        loopFlags.send_flag = 0;
    } else {
        loopFlags.send_flag = 1;
        loopFlags.send_target = records.target;
    }
    return 0;
}

bool SendParametersNow()
{
    DeviceRecords &records = Session().records;
    GetPanelValues();
    if (records.target == DATFILE)
        return SendToFile();
    if (RefuseToSend())
        return false;
    Session().loopFlags.send_flag = 0;
    return SendPSET(records.pset, records.target);
}

int CC_BTNGet(int, int, int event, void *, int, int)
{
    DeviceRecords &records = Session().records;
    LoopFlags &loopFlags = Session().loopFlags;
    if (event == EVENT_LEFT_CLICK) {
        ShowStatusText("Waiting for parameter-frame ...");
        return 0;
    }
    if (event != EVENT_COMMIT)
        return 0;
    if (records.target == DATFILE) {
        std::string path;
        if (FileSelectPopup(FileDialogFolder(), PARA_FILE_NAME, PARA_FILE_FILTER, PARA_FILE_TITLE, false, path) == 0) {
            ShowStatusText("Parameter not read from file!");
            return 0;
        }
        para_pathname = path;
        // A file that is missing, unreadable, no parameter file or holds a value
        // the sensor may not be sent changes nothing.
        if (!TakeFile(para_pathname))
            return 0;
        ShowStatusText("Parameter read from file!");
    }
    if (loopFlags.stop_flag == StopFlag::Stopped) {
        PushGET(records.target);
        loopFlags.get_flag = 0;
    } else {
        loopFlags.get_flag = 1;
        loopFlags.get_target = records.target;
    }
    return 0;
}

void InstallTransferCallbacks()
{
    InstallCtrlCallback(pPA, MAIN_RBTRam, CC_RBTRam);
    InstallCtrlCallback(pPA, MAIN_RBTEeprom, CC_RBTEeprom);
    InstallCtrlCallback(pPA, MAIN_RBTFile, CC_RBTFile);
    InstallCtrlCallback(pPA, MAIN_BTNSend, CC_BTNSend);
    InstallCtrlCallback(pPA, MAIN_BTNGet, CC_BTNGet);
}

// The parameter read and write requests (orders 1 to 4, payload pset).
#include "model/paramrequests.h"

#include "files/paramfile.h"
#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/health.h"
#include "link/session.h"
#include "link/status.h"
#include "link/flags.h"
#include "model/videograph.h"
#include "link/records.h"
#include "model/paramcheck.h"
#include "model/settings.h"

#include <algorithm>

RecordRead<PSET> ReadPSET(int t)
{
    LinkState &linkState = Session().linkState;
    RecordRead<PSET> read;
    if (RefuseWhileBusy()) {
        read.outcome = ReadOutcome::Refused;
        return read;
    }
    const uint8_t order = t == EEPROM ? ORD_READ_PSET_EE : ORD_READ_PSET_RAM;
    linkState.head.order = order;
    FillTxBuf(order, 0, nullptr, 0);
    // A reply shorter than the record fails too.
    if (DataExchange(HEADER_SIZE) != 1 || linkState.head.len < PSET_SIZE) {
        NoteReplyTooShort(linkState.head.len, PSET_SIZE);
        Session().szStatus = "Timeout-RS-232...";
        ShowStatus();
        return read;
    }
    (void)DecodePSET(linkState.szReadBuf + HEADER_SIZE, PSET_SIZE, read.record);   // the length is checked above
    read.outcome = ReadOutcome::Read;
    Session().szStatus = "Parameter-frame received! - Line Ok!";
    return read;
}

namespace {
// Shows pset as Get leaves it; a record from the sensor is what it holds, a
// file's values are edits it does not hold yet.
void ShowGotParameters(bool fromSensor)
{
    SetPanelValues();
    if (fromSensor)
        MarkParametersSent(Session().records.pset);
    ShowStatus();
}
} // namespace

RecordRead<PSET> GetPSET(int t)
{
    DeviceRecords &records = Session().records;
    RecordRead<PSET> read = ReadPSET(t);
    if (!read.ok())
        return read;
    records.pset = read.record;
    if (Session().loopFlags.stop_flag == StopFlag::Stopped && Session().loopFlags.teach_flag == 0) {
        // The measurement view stays as it is: the last readings (or an empty
        // roll graph after connecting), or the profile when Video ran last.
        if (GetDATA(1) == 1) {
            std::copy(records.vtbuf, records.vtbuf + VIDEO_POINTS, records.thdArrayEE);
            std::copy(records.thdArrayEE, records.thdArrayEE + VIDEO_POINTS, records.thdArrayDYN);
        }
    }
    ShowGotParameters(true);
    read.record = records.pset;
    return read;
}

PSET TakeParametersFromFile(const PSET &p, const CAL &c)
{
    DeviceRecords &records = Session().records;
    records.pset = p;
    records.cal = c;
    Session().szStatus = "Parameter-frame received from file!";
    ShowGotParameters(false);
    return records.pset;
}

ParaFileCheck CheckParaFile(const ParaFile &file, const DeviceRecords &records)
{
    ParaFileCheck check{records.pset, records.cal, file.duplicates};
    GetIniParaTags(file.ini, check.pset, check.cal);   // the values that fit a parameter word
    SanitisePset(check.pset, records.hwinfo.PIXELS);
    bool windowFieldsGood = true;
    for (const ParaFileValue &v : ParaFileValues(file.ini)) {
        if (v.found != INI_FOUND)
            continue;   // a field the file does not give as a number keeps the record's value
        const PsetField &f = *v.field;
        // A value beyond a parameter word is never cut to 16 bits: no field may
        // hold it. A repaired value is judged as it would be sent, and the
        // refusal names the file's value.
        std::string problem;
        if (!FitsParameterWord(v.value)) {
            problem = PsetValueProblem(f, v.value, records);
        } else if (const std::string taken = PsetValueProblem(f, check.pset.*f.member, records); !taken.empty()) {
            problem = PsetValueProblem(f, v.value, records);
            if (problem.empty())
                problem = taken;
        }
        if (problem.empty())
            continue;
        check.problems.push_back(problem);
        if (f.member == &PSET::Eval_Begin || f.member == &PSET::Eval_End)
            windowFieldsGood = false;
    }
    if (windowFieldsGood) {
        const std::string window = PsetWindowProblem(check.pset);
        if (!window.empty())
            check.problems.push_back(window);
    }
    return check;
}

void PushGET(int t)
{
    if (t == DATFILE)
        (void)TakeParametersFromFile(Session().records.pset, Session().records.cal);
    else
        (void)GetPSET(t);
}

bool SendPSET(const PSET &p, int t)
{
    if (RefuseWhileBusy())
        return false;
    const uint8_t order = t == EEPROM ? ORD_WRITE_PSET_EE : ORD_WRITE_PSET_RAM;
    uint8_t payload[PSET_SIZE];
    const PSET sent = p;   // the exchange's waits may run callbacks that collect the panel again
    EncodePSET(sent, payload);
    Session().linkState.head.order = order;
    FillTxBuf(order, 0, payload, PSET_SIZE);
    const bool sentOk = DataExchange(HEADER_SIZE + PSET_SIZE) == 1;
    if (sentOk) {
        Session().szStatus = "Transmission successful - Line Ok!";
        MarkParametersSent(sent);
    } else {
        Session().szStatus = "Transmission error [SEND]!";
    }
    ShowStatus();
    return sentOk;
}

int PushSEND(int t) { return SendPSET(Session().records.pset, t) ? 1 : 0; }

// The parameter read and write requests (orders 1 to 4, payload pset).
#include "model/paramrequests.h"

#include "link/commands.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "link/health.h"
#include "link/status.h"
#include "link/flags.h"
#include "model/videograph.h"
#include "link/records.h"
#include "model/settings.h"

#include <algorithm>

int ReadPSET(int t, PSET &out)
{
    if (RefuseWhileBusy())
        return -1;
    const uint8_t order = t == EEPROM ? ORD_READ_PSET_EE : ORD_READ_PSET_RAM;
    head.order = order;
    FillTxBuf(order, 0, nullptr, 0);
    // A reply shorter than the record fails too: `out` keeps its values.
    if (DataExchange(HEADER_SIZE) != 1 || head.len < PSET_SIZE) {
        NoteReplyTooShort(head.len, PSET_SIZE);
        szStatus = "Timeout-RS-232...";
        ShowStatus();
        return 0;
    }
    (void)DecodePSET(szReadBuf + HEADER_SIZE, PSET_SIZE, out);   // the length is checked above
    szStatus = "Parameter-frame received! - Line Ok!";
    return 1;
}

void PushGET(int t)
{
    if (t == DATFILE) {
        szStatus = "Parameter-frame received from file!";
    } else {
        if (ReadPSET(t, records.pset) != 1)
            return;
        if (loopFlags.stop_flag == StopFlag::Stopped && loopFlags.teach_flag == 0) {
            ShowVideoGraph();
            if (GetDATA(1) == 1) {
                std::copy(records.vtbuf, records.vtbuf + VIDEO_POINTS, records.thdArrayEE);
                std::copy(records.thdArrayEE, records.thdArrayEE + VIDEO_POINTS, records.thdArrayDYN);
            }
        }
    }
    SetPanelValues();
    // A record from the sensor is what it holds; a file's values are edits it does not hold yet.
    if (t != DATFILE)
        MarkParametersSent(records.pset);
    ShowStatus();
}

int PushSEND(int t)
{
    if (RefuseWhileBusy())
        return 0;
    const uint8_t order = t == EEPROM ? ORD_WRITE_PSET_EE : ORD_WRITE_PSET_RAM;
    uint8_t payload[PSET_SIZE];
    const PSET sent = records.pset;   // the exchange's waits may run callbacks that collect the panel again
    EncodePSET(sent, payload);
    head.order = order;
    FillTxBuf(order, 0, payload, PSET_SIZE);
    const bool sentOk = DataExchange(HEADER_SIZE + PSET_SIZE) == 1;
    if (sentOk) {
        szStatus = "Transmission successful - Line Ok!";
        MarkParametersSent(sent);
    } else {
        szStatus = "Transmission error [SEND]!";
    }
    ShowStatus();
    return sentOk ? 1 : 0;
}

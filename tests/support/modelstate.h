// Start-up state of the model, settings and handshake globals for the tests
// (on top of ResetPanelState, which covers the link and the records).
#pragma once

#include "app/handshake.h"
#include "link/session.h"
#include "linkfixture.h"
#include "link/flags.h"
#include "model/units.h"
#include "model/catalogue.h"
#include "model/settings.h"

// The model globals and the start-up lists; keeps the link (use it after LinkTest::SetUp).
inline void ResetModelGlobals()
{
    Session().records.Reset();
    Session().calHeld = HeldCalibration();
    Session().loopFlags.Reset();
    mm_flag = 0;
    deco_flag = 1;
    err_flag = 0;
    InitCatalogueLists();
    InitSettingsLists();
}

// Everything, the link state included.
inline void ResetModelState()
{
    ResetPanelState();
    ResetModelGlobals();
}

// The labels of a list control, in order.
inline std::vector<std::string> Labels(int panel, int control)
{
    std::vector<std::string> v;
    for (int i = 0; i < GetNumListItems(panel, control); ++i)
        v.push_back(GetLabelFromIndex(panel, control, i));
    return v;
}

inline std::vector<int> Values(int panel, int control)
{
    std::vector<int> v;
    for (int i = 0; i < GetNumListItems(panel, control); ++i)
        v.push_back(GetValueFromIndex(panel, control, i));
    return v;
}

inline bool Dimmed(int panel, int control) { return GetCtrlAttributeInt(panel, control, ATTR_DIMMED) != 0; }
inline bool Visible(int panel, int control) { return GetCtrlAttributeInt(panel, control, ATTR_VISIBLE) != 0; }

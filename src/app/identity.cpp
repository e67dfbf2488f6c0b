// The vendor identity strip. No logo bitmap is shipped: the logo picture shows
// the identity's bitmap when it lies in the program's directory, else it stays empty.
#include "app/identity.h"

#include "link/commands.h"
#include "link/session.h"
#include "rt/controls.h"
#include "rt/rt.h"

#include <map>

const char *const SOFT_NAME = "K-ORB-MX-Zelph";
const char *const SOFT_VERSION = "V4.0";
const char *const SOFT_BUILD_DATE = "Build: V4.0.5  28/Nov/2016";
const char *const MAIN_PANEL_TITLE = "K-ORB-MX-Series CONTROL-PANEL";

std::string dir_name;
std::string proj_dir;

// ShowLogo reads both strings and every info text uses the build text as its tool tip, so they
// must be filled before ShowLogo runs.
std::string szSoftName;
std::string szSoftBuildDate;

namespace {

// Point sizes are kept per control by ShowInfoText; InfoTextPointSize gives 0 for a control that
// was never shown.
std::map<int, int> g_pointSizes;

constexpr int GREY = MakeColor(128, 128, 128);
constexpr int BLUE = MakeColor(0, 128, 255);

struct Line {
    const char *text;   // nullptr: the maker's data is not part of this build
    int left, top;
};

// One entry per identity, giving the banner colour, the logo placement, the three maker lines with
// their style, and the positions and sizes of the software name and version.
struct Identity {
    int banner;
    const char *logo;           // bitmap file in the program's directory; nullptr: no logo
    int logoLeft, logoTop;
    int companyColor, companyBackground, companySize;
    Line company[3];            // name, telephone, web address
    int nameLeft, nameTop, nameSize;
    int versionLeft, versionTop, versionSize;
    int softColor, softBackground;
};

// The telephone and web lines are vendor data that this build does not carry.
const Identity IDENTITIES[4] = {
    {VAL_WHITE, nullptr, 0, 0, VAL_BLACK, VAL_WHITE, 12, {{nullptr, 0, 0}, {nullptr, 0, 0}, {nullptr, 0, 0}},
     30, 25, 18, 180, 30, 12, GREY, VAL_WHITE},
    {VAL_WHITE, "logo_Pelldrit.bmp", 700, 10, VAL_BLACK, VAL_WHITE, 12,
     {{"Pelldrit electronic gmbh", 585, 10}, {"", 549, 26}, {"", 622, 41}},
     30, 25, 18, 180, 30, 12, VAL_BLACK, VAL_WHITE},
    {BLUE, "logo_ov.bmp", 300, 10, VAL_WHITE, BLUE, 11, {{"Orvane GmbH", 15, 10}, {"", 15, 25}, {"", 15, 40}},
     300, 35, 18, 450, 42, 11, VAL_WHITE, BLUE},
    {VAL_WHITE, "logo_telvo.bmp", 680, 7, GREY, VAL_WHITE, 11,
     {{"TELVORAN Quintrax GmbH", 15, 14}, {"", 15, 30}, {"", 15, 44}},
     270, 28, 18, 400, 33, 12, GREY, VAL_WHITE},
};

} // namespace

// Sets colours, position and tool tip, shows the control, records the point size, and only then
// writes the text.
void ShowInfoText(int control, int backgroundColor, int textColor, const std::string &text, int left, int top,
                  int pointSize)
{
    SetCtrlAttribute(pPA, control, ATTR_FRAME_COLOR, backgroundColor);
    SetCtrlAttribute(pPA, control, ATTR_TEXT_COLOR, textColor);
    SetCtrlAttribute(pPA, control, ATTR_LEFT, left);
    SetCtrlAttribute(pPA, control, ATTR_TOP, top);
    SetCtrlAttribute(pPA, control, ATTR_TOOLTIP_TEXT, szSoftBuildDate);
    SetCtrlAttribute(pPA, control, ATTR_VISIBLE, 1);
    g_pointSizes[control] = pointSize;
    SetCtrlVal(pPA, control, text);
}

int InfoTextPointSize(int control)
{
    auto it = g_pointSizes.find(control);
    return it == g_pointSizes.end() ? 0 : it->second;
}

void ShowLogo(int identity)
{
    // An identity outside 0 to 3 changes nothing, leaving the strip as it was.
    if (identity < 0 || identity > 3)
        return;
    const Identity &id = IDENTITIES[identity];
    SetCtrlAttribute(pPA, MAIN_BANNER, ATTR_FRAME_COLOR, id.banner);
    if (id.logo) {
        SetCtrlAttribute(pPA, MAIN_LOGO, ATTR_LEFT, id.logoLeft);
        SetCtrlAttribute(pPA, MAIN_LOGO, ATTR_TOP, id.logoTop);
        SetCtrlAttribute(pPA, MAIN_LOGO, ATTR_VISIBLE, 1);
        SetCtrlVal(pPA, MAIN_LOGO, GetProjectDir() + id.logo);   // a missing file leaves the picture empty
    } else {
        SetCtrlAttribute(pPA, MAIN_LOGO, ATTR_VISIBLE, 0);
    }
    const int companyControls[3] = {MAIN_MAKER_NAME, MAIN_MAKER_PHONE, MAIN_MAKER_WEB};
    for (int i = 0; i < 3; ++i) {
        const Line &l = id.company[i];
        // A nullptr line hides its control; an empty string still shows it at the given position.
        if (l.text)
            ShowInfoText(companyControls[i], id.companyBackground, id.companyColor, l.text, l.left, l.top,
                         id.companySize);
        else
            SetCtrlAttribute(pPA, companyControls[i], ATTR_VISIBLE, 0);
    }
    // The software name and version share one colour pair. The version text is whatever
    // Session().szVersion holds at this call.
    ShowInfoText(MAIN_SOFTNAME, id.softBackground, id.softColor, szSoftName, id.nameLeft, id.nameTop, id.nameSize);
    ShowInfoText(MAIN_SOFTVERSION, id.softBackground, id.softColor, Session().szVersion, id.versionLeft, id.versionTop,
                 id.versionSize);
}

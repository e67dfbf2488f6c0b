// The program's identity: its name, version and title texts and its directory,
// and the vendor identity strip of the main panel (banner, logo, company lines,
// the software's name and version), drawn once at start-up.
#pragma once

#include <string>

// Texts of the program's identity.
extern const char *const SOFT_NAME;
extern const char *const SOFT_VERSION;
extern const char *const SOFT_BUILD_DATE;
extern const char *const MAIN_PANEL_TITLE;

// The program's directory (both names hold it), set at start-up.
extern std::string dir_name;
extern std::string proj_dir;

extern std::string szSoftName;        // "K-ORB-MX-Zelph"
extern std::string szSoftBuildDate;   // tool tip of the identity texts

// The identity this program is built with.
constexpr int VENDOR_IDENTITY = 2;

// Draws identity 0..3 (0 none, 1 distributor, 2 maker, 3 OEM partner); any
// other value draws nothing. Uses szSoftName and szVersion as they stand.
void ShowLogo(int identity);
// Puts a text on one of the main panel's identity text controls, with its
// colours, place, point size and szSoftBuildDate as tool tip.
void ShowInfoText(int control, int backgroundColor, int textColor, const std::string &text, int left, int top,
                  int pointSize);
// The point size ShowInfoText gave a control (0: none), for the window binding.
int InfoTextPointSize(int control);

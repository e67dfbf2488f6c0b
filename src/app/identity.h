// The vendor identity strip of the main panel: banner, logo, company lines and
// the software's name and version, drawn once at start-up.
#pragma once

#include <string>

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

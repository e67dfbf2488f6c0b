// The application settings file "MX-Zelph.ini": link settings (with the
// ride-through setting of the loops, when it is set), IP-address list, main
// window geometry, unit switch and max/min group state.
#pragma once

#include <string>

constexpr const char *SETTINGS_FILE_NAME = "MX-Zelph.ini";

// The settings file in use (also declared by app/startup.h).
extern std::string appini_pathname;

// The directory of the settings file: `programDir` when a file can be created
// there, else the user's configuration directory ($XDG_CONFIG_HOME/mx-zelph,
// created when missing). Ends with '/'.
std::string SettingsDirectory(const std::string &programDir);

// Reads the settings file into the link settings, the IP-address list, the
// window geometry, the unit switch and deco_flag, and shows the link settings
// on the connection page. A missing file gives the start-up values.
void ReadIniFile(const std::string &path);
// Writes the settings file from the connection page, the IP-address list, the
// window and the switches. Returns whether the file was written (callers
// ignore it: a failed write keeps the previous file and is not reported).
bool WriteIniFile(const std::string &path);

// The main window's geometry as the last ReadIniFile found it under the window
// rule: maximised (position and size then ignored), else a position when both
// coordinates were found and a size when both extents were found. A file
// without "Panel max" gives nothing: the window keeps the layout's geometry.
struct StoredWindowGeometry {
    bool maximized = false;
    bool hasPosition = false;
    int left = 0, top = 0;
    bool hasSize = false;
    int width = 0, height = 0;
};
StoredWindowGeometry StoredWindow();

// While on, the file keeps the link settings that ReadIniFile found, whatever
// the connection page shows: a link named on the command line is for one start
// only. Accept turns it off.
void KeepStoredLinkSettings(bool keep);
bool StoredLinkSettingsKept();

// Texts appended to the connection status text when a settings file exists but
// cannot be used: one that cannot be read (the file and the reason named), and
// one that holds none of the file's sections.
std::string SettingsUnreadableText(const std::string &path, const std::string &why);
extern const char *const SETTINGS_EMPTY_TEXT;

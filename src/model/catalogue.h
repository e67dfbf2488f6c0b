// The sensor model catalogue: model families and models as data, the choice
// lists they install, the video step table and the nominal calibration data of
// each hardware type, applied to the model values and the panels by one routine.
#pragma once

#include "link/recordread.h"
#include "link/records.h"
#include "model/choices.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Step in pixels between two of the 256 video points for a line of `pixels`
// (sub-)pixels; 0 when the table has no row for it.
int VideoStep(int pixels);

// The nominal calibration data of a hardware type ("any other" row for an unlisted one).
struct NominalData {
    double slopeUm;     // µm per pixel
    int32_t rangeUm;
    int evalEnd;        // pixel
};
NominalData NominalDataFor(int32_t hwType);

// The nominal pixel pitch in µm of a model: its working range over its pixels,
// as the graphs' millimetre scale uses it. 0 when the catalogue does not know
// the model's range (a model code it does not list, or a family whose range
// comes with a model row it has no row for).
double NominalPixelPitchUm(int32_t modelCode, int32_t hwType, int pixels);

// Reads the hardware-info record from the sensor (order 10); nothing else
// changes. Failed: "Timeout-RS-232..." in szStatus (not shown).
[[nodiscard]] RecordRead<HWINFO> ReadHWINFO();
// Reads the hardware-info record from the sensor (order 10) and sets the model up
// from it. Returns 1 when the reply arrived (also when its order code was not 10,
// in which case the model is left as it was), 0 when the exchange failed.
int GetHARDWAREInfo();

// Sets the model-dependent values, lists and dimming from `hwinfo` as it stands:
// the x tables, the family and model rows, the lamp and threshold-mode list, the
// millimetre table and the unit state. GetHARDWAREInfo calls it after a good reply.
void ApplyHardwareInfo();

// The name of the model `hwinfo` describes, as the model info box heads it
// ("K-ORB-MX-50"); empty when the catalogue does not list it.
std::string SensorModelName();

// Fills the calibration pages with the nominal data of a hardware type and sets
// the evaluation end on the main panel. Sends nothing and changes no record.
void selectHARDWARE(int hwType);

// Rewrites line 3 of the model info box for a CCD operation mode, for the model
// codes whose resolution follows the mode; other model codes keep the line.
void ShowResolutionLine(int ccdMode);

// The four lines of the model info box for the sensor `hw` describes, line 3 as
// the CCD operation mode gives it where the resolution follows the mode; empty
// lines for a model the catalogue does not list.
[[nodiscard]] std::array<std::string, 4> ModelInfoLines(const HWINFO &hw, int ccdMode);

// The choice lists as they stand before any sensor answered (the catalogue lists
// in their start-up form and the hardware-type selector).
void InitCatalogueLists();

// The items of a choice list that follows the sensor's model or firmware (CCD
// mode, average, IN0 and IN1 modes, internal trigger, digital outputs, threshold
// modes) as the pages hold them for the sensor `records` describes: the start-up
// lists until a model was set up, else the lists ApplyHardwareInfo installs (a
// family that keeps the average list keeps the start-up one). The catalogue fills
// the pages from the same items. Empty for a control whose list it does not fill.
[[nodiscard]] std::vector<Choice> ModelListItems(int panel, int control, const DeviceRecords &records);

// Callback of the hardware-type selector on the calibration data page.
int CC_DROPhwtype(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);

// Texts of the threshold-mode list, also used by the settings pages.
constexpr int THD_MODE_COUNT = 5;
extern const char *const THD_MODE_LABELS[THD_MODE_COUNT];

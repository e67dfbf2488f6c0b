// Two parameter records compared field by field: which fields differ, with
// both values and what each value means on the settings pages.
#pragma once

#include "link/records.h"

#include <string>
#include <vector>

// One field that differs between two records.
struct ParamDifference {
    const PsetField *field;   // name (tag) and member
    unsigned a;
    unsigned b;
};

// The fields of `a` and `b` that differ, in record order; empty when equal.
std::vector<ParamDifference> CompareParameters(const PSET &a, const PSET &b);

// What a field's value means: for a field shown by a choice list, the list's
// label for the value as the connected model has it ("not in the list" for a
// value the list lacks); empty for a plain number.
std::string ParameterMeaning(const PsetField &field, unsigned value);

// A value with its meaning: "3 (CENTRE)", or "500" for a plain number (and for
// a list item whose text is the number itself).
std::string ParameterValueText(const PsetField &field, unsigned value);

// One line for a difference: "Eval-Mode: file 2 (WIDTH), RAM 3 (CENTRE)".
std::string FormatParamDifference(const ParamDifference &d, const std::string &nameA, const std::string &nameB);

// The parameter pages' values beside the sensor's RAM and EEPROM, both read as
// the Get button reads them. The pages, pset and the video tables keep their values.
struct SensorComparison {
    PSET panel;
    PSET ram;
    PSET eeprom;
    bool ramRead = false;
    bool eepromRead = false;
    std::string note;   // why the sensor's records were not read; empty when both were
};
// The records are read only while no loop runs (also after a loop that failed).
SensorComparison ComparePanelWithSensor();
extern const char *const COMPARE_BUSY_TEXT;
extern const char *const COMPARE_UNREAD_TEXT;

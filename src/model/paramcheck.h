// The check of parameter values before they go anywhere: whether a field of the
// parameter record may hold a value on a given sensor, and the rules that span
// fields of a whole record. A value the check refuses is named with the field
// and what the field may hold; nothing is changed (the repair, SanitisePset, is
// a separate step for records that arrived from the sensor or from a file).
#pragma once

#include "link/records.h"

#include <string>

// The values a field may hold on the sensor `records` describes (its PIXELS,
// hardware type and model's lists), as text: "0..4", "0, 1, 3, 5", "1..1024",
// "1, 2, 4, ... 1024", "0..65535". A choice field holds the item values of the
// list its page shows for that sensor, a number field its range, a word no page
// shows (Power-Mode, Para25, Para26) any 16-bit value.
[[nodiscard]] std::string PsetAllowedText(const PsetField &field, const DeviceRecords &records);

// Empty when `value` (taken as read, so a file's 70000 or -5 is refused rather
// than wrapped) may stand in `field`; else one line naming field, value and the
// allowed values: "Eval-Mode: 99 is not one of 0..4".
[[nodiscard]] std::string PsetValueProblem(const PsetField &field, long long value, const DeviceRecords &records);

// Every field of `p` checked with PsetValueProblem, then the rule that spans
// fields: the evaluation window may not begin after its end. Empty when none;
// else the problems in record order on one line, separated by "; ".
[[nodiscard]] std::string PsetRecordProblem(const PSET &p, const DeviceRecords &records);
// The rule that spans fields alone: empty when the evaluation window of `p`
// begins at or before its end; else the line PsetRecordProblem gives for it.
[[nodiscard]] std::string PsetWindowProblem(const PSET &p);

// The start-up handshake with a newly connected sensor and the enabling or
// dimming of the sensor command buttons.
#pragma once

#include <cstdint>

// 1 when the last handshake found the sensor unusable, 0 when it passed.
extern int32_t err_flag;

// True when the last handshake got no answer from the sensor (its echo, its
// identification or its hardware information did not come): the link may be
// open, but no sensor was found on it, and the next Run, Video, Get or
// recording connects again first. False after a handshake the sensor answered
// (also when it was refused, or only its calibration record failed).
bool HandshakeUnanswered();

// Echo, firmware identification and family check, hardware information and
// firmware version window, calibration record, parameter record. Returns 1 when
// the sensor is usable, 0 when the echo, identification, family, hardware
// information or version window failed, and the (non-positive) result of the
// calibration read when that failed.
[[nodiscard]] int InitDataExchange();

// Dims (1, any value above 1 counts as 1) or enables (0) the sensor command
// buttons and colours both status texts red or black.
void DimmButtons(uint16_t dim);

// The firmware version window the panel accepts, both ends included.
constexpr int FW_VERSION_MIN = 400;
constexpr int FW_VERSION_MAX = 409;

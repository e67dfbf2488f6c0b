// The texts of one reading, shared by measure's lines and the publisher's
// payloads: the local time as ISO 8601 and the tolerance word. Written into a
// caller's buffer, so that a measuring cycle allocates nothing.
#pragma once

#include "measure/measure.h"

#include <cstddef>

// "2026-03-29T01:59:59.250+01:00": the local time now, milliseconds and the
// offset from UTC; ISO_TIME_SIZE characters, not terminated.
constexpr int ISO_TIME_SIZE = 29;
char *PutLocalTime(char *at);
// `digits` decimal digits of v with leading zeros.
char *PutDigits(char *at, long v, int digits);
// "ok", "above" or "below".
const char *ToleranceWord(ToleranceState state);
// Appends a C text; returns the end.
char *PutText(char *at, const char *text);

// The reading in `records.raw` as the members of a JSON object, without the
// braces: "time":"…","M-VALUE":N,"M-VAL[um]":N,"E-LEFT":N,"E-RIGHT":N,
// "EDGES":N,"tolerance":"ok". At most READING_JSON_FIELDS_MAX characters.
constexpr std::size_t READING_JSON_FIELDS_MAX =
    sizeof "\"time\":\"\",\"M-VALUE\":,\"M-VAL[um]\":,\"E-LEFT\":,\"E-RIGHT\":,\"EDGES\":,\"tolerance\":\"above\"" +
    ISO_TIME_SIZE + 5 * 11;
char *PutReadingJsonFields(char *at, char *end);

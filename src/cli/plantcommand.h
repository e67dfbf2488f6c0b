// The plant's commands to the sensor: what arrives on the command topics, read
// and checked before anything reaches the sensor, and the result that answers it.
//
// A command passes three gates: it must be read (ParsePlantCommand: JSON, known
// members, values that are numbers), it must be one this publisher serves now
// (PlantCommandRefusal: allowed, not retained, not stale, EEPROM allowed), and
// its fields must be values the sensor's record may hold (ApplyPlantFields, on
// the record just read from the sensor). Only then does anything reach the sensor.
#pragma once

#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class PlantCommandKind { Teach, Reset, Params };

// Bits of the commands a publisher serves.
constexpr unsigned PlantCommandBit(PlantCommandKind k) { return 1u << static_cast<unsigned>(k); }
constexpr unsigned PLANT_ALL_COMMANDS = 7;

struct PlantCommand {
    PlantCommandKind kind = PlantCommandKind::Teach;
    std::string name;      // "teach", "reset" or "params": the command topic's last level
    std::string id;        // the sender's id for the result; empty when none was given
    bool hasTime = false;  // the sender said when it sent the command
    double time = 0;       // then: seconds since 1970 (UTC)
    bool eeprom = false;   // params: write to EEPROM instead of RAM
    std::vector<std::pair<const PsetField *, long long>> fields;   // params: by tag, values as given
    std::string error;     // why the command is refused; empty when it may go on
};

// Longest id taken into a result.
constexpr std::size_t PLANT_ID_MAX = 128;

// Reads a command that arrived on the command topic `name` ("teach", "reset",
// "params") with `payload`. Every command is a JSON object: teach and reset take
// {"id":"…","time":"…"} (both optional); params takes
// {"id":"…","time":"…","fields":{"TAG":N,…},"eeprom":false}: every tag a field
// of the parameter file, every value an integer (its range is checked against
// the sensor later). `time` is ISO 8601 with its UTC offset. A refused command
// carries its reason.
PlantCommand ParsePlantCommand(const std::string &name, const char *payload, std::size_t size);

// What a publisher lets the plant do.
struct PlantCommandPolicy {
    unsigned allowed = 0;                     // PlantCommandBit of each command served
    std::vector<const PsetField *> fields;    // the fields a params command may change
    bool eeprom = false;                      // a params command may write the EEPROM
    double maxAge = 10;                       // seconds a command may be old when it is served
    double eepromInterval = 60;               // seconds at least between two EEPROM writes
};
// The fields a params command may change when the publisher names none.
std::vector<const PsetField *> DefaultPlantFields();

// How a command arrived and waited.
struct PlantArrival {
    bool retained = false;    // the broker delivered it as a retained message
    double waited = 0;        // seconds since it arrived (a stall of the publisher included)
    double expiryLeft = -1;   // the MQTT 5 message expiry left when it arrived; -1: none
    double now = 0;           // seconds since 1970 (UTC) when it is served
    double sinceEeprom = 1e9; // seconds since this publisher last wrote the EEPROM
};

// Why a command that was read may not reach the sensor, checked before the
// sensor is asked anything; empty when it may.
std::string PlantCommandRefusal(const PlantCommand &command, const PlantCommandPolicy &policy,
                                const PlantArrival &arrival);

// Applies a params command's fields to `record`, the sensor's own record just
// read from it. Returns why it is refused (a value the field cannot hold on this
// sensor, a record whose fields do not go together, a record the panel's repair
// would change), naming field, value and the allowed values; empty when the
// record may be sent. `record` is changed only when the result is empty.
std::string ApplyPlantFields(const PlantCommand &command, PSET &record, const DeviceRecords &sensor);

// The result for the cmd/result topic: {"id":"…","command":"…","ok":true|false,"error":"…"}.
std::string PlantResultJson(const PlantCommand &command, bool ok, const std::string &error);
// The result for a command that never got as far as being read (busy, too large).
std::string PlantResultJson(const std::string &name, const std::string &id, const std::string &error);
// The id of a command payload, when it holds a short text one; else empty.
std::string PlantCommandId(const char *payload, std::size_t size);

// `text` fit for one line of a log: control characters, quotes and backslashes
// escaped as \xNN, so that what a sender chose cannot start a line of its own or
// move the terminal's cursor.
std::string LogSafe(const std::string &text);

// --allow-commands=LIST ("teach,reset,params") into bits; --allow-fields LIST
// into fields. False with the reason.
bool ParseAllowedCommands(const std::string &list, unsigned &bits, std::string &error);
bool ParseAllowedFields(const std::string &list, std::vector<const PsetField *> &fields, std::string &error);

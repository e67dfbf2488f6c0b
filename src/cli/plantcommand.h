// The plant's commands to the sensor: what arrives on the command topics, read
// and checked before anything reaches the sensor, and the result that answers it.
#pragma once

#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class PlantCommandKind { Teach, Reset, Params };

struct PlantCommand {
    PlantCommandKind kind = PlantCommandKind::Teach;
    std::string name;    // "teach", "reset" or "params": the command topic's last level
    std::string id;      // the sender's id for the result; empty when none was given
    bool eeprom = false; // params: write to EEPROM instead of RAM
    std::vector<std::pair<const PsetField *, uint16_t>> fields;   // params: in the order given
    std::string error;   // why the command is refused; empty when it may go to the sensor
};

// Longest id taken into a result.
constexpr std::size_t PLANT_ID_MAX = 128;

// Reads a command that arrived on the command topic `name` ("teach", "reset",
// "params") with `payload`. teach and reset take any payload; a JSON object's
// "id" is kept. params takes a JSON object {"id":"…","fields":{"TAG":N,…},
// "eeprom":false}: every tag a field of the parameter file, every value an
// integer 0..65535, no other member. A refused command carries its reason.
PlantCommand ParsePlantCommand(const std::string &name, const char *payload, std::size_t size);

// Applies a params command's fields to `record`, then repairs the record as the
// panel repairs one (`pixels`: the sensor's PIXELS). `corrected` gets each
// field the command named whose value the repair changed, with the value kept.
void ApplyPlantFields(const PlantCommand &command, PSET &record, int16_t pixels,
                      std::vector<std::pair<const PsetField *, uint16_t>> &corrected);

// The result for the cmd/result topic:
// {"id":"…","command":"…","ok":true|false,"error":"…","corrected":{…}}.
std::string PlantResultJson(const PlantCommand &command, bool ok, const std::string &error,
                            const std::vector<std::pair<const PsetField *, uint16_t>> &corrected);

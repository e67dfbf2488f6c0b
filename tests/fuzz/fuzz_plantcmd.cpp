// Fuzz target: a command from the plant's broker as it arrives (the first byte
// picks the command topic, the rest is the payload), read, applied to a record
// and answered. Whatever arrives: a refused command names a reason and carries
// no fields; an accepted one names only fields of the record with 16-bit
// values; the answer is one JSON object that names the command.
#include "cli/plantcommand.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char *const NAMES[] = {"teach", "reset", "params", "cmd"};
    const std::string name = NAMES[data[0] % 4];
    const PlantCommand c = ParsePlantCommand(name, reinterpret_cast<const char *>(data + 1), size - 1);
    if (!c.error.empty() && !c.fields.empty())
        std::abort();
    if (c.error.empty() && c.kind == PlantCommandKind::Params && c.fields.empty())
        std::abort();
    if (c.id.size() > PLANT_ID_MAX)
        std::abort();
    std::vector<std::pair<const PsetField *, uint16_t>> corrected;
    if (c.error.empty()) {
        PSET record;
        ApplyPlantFields(c, record, static_cast<int16_t>(data[0] * 64 + 8), corrected);
        for (const auto &[field, value] : corrected) {
            bool named = false;
            for (const auto &given : c.fields)
                named = named || given.first == field;
            if (!named || record.*(field->member) != value)
                std::abort();
        }
    }
    const std::string result = PlantResultJson(c, c.error.empty(), c.error, corrected);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result));
    if (!doc.isObject() || doc.object().value(QLatin1String("command")).toString().toStdString() != name)
        std::abort();
    return 0;
}

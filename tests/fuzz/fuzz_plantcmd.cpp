// Fuzz target: a command from the plant's broker as it arrives (the first byte
// picks the command topic and the sensor, the rest is the payload), read,
// checked against a publisher that allows every field and the EEPROM, applied
// to the sensor's record and answered. Whatever arrives:
//   - a refused command names a reason and carries no fields;
//   - a params command that passes leaves a record the sensor may hold: every
//     field within its list or range on that sensor, the evaluation window in
//     order, nothing the panel's repair would change, and only the fields it
//     named changed;
//   - a params command refused at the record leaves the record as it was;
//   - the answer is one JSON object that names the command.
// The dictionary beside this file gives the fuzzer the field tags and the
// numbers at the edges of their lists.
#include "cli/plantcommand.h"

#include "link/session.h"
#include "model/catalogue.h"
#include "model/paramcheck.h"
#include "model/settings.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Three sensors as the handshake leaves them: lists and ranges follow the model.
const std::vector<DeviceRecords> &Sensors()
{
    static const std::vector<DeviceRecords> sensors = [] {
        struct Hw {
            int32_t code, hw;
            int16_t fw, pixels;
        };
        std::vector<DeviceRecords> s;
        for (const Hw &hw : {Hw {402078, 800845, 405, 6144}, Hw {102130, 120, 400, 2048},
                             Hw {402072, 800848, 405, 9216}}) {
            DeviceRecords &records = Session().records;
            records.Reset();
            records.hwinfo.MODEL_CODE = hw.code;
            records.hwinfo.HW_TYPE = hw.hw;
            records.hwinfo.FW_VERSION = hw.fw;
            records.hwinfo.PIXELS = hw.pixels;
            records.hwinfo.ADC_RANGE = 1024;
            ApplyHardwareInfo();
            s.push_back(records);
        }
        return s;
    }();
    return sensors;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char *const NAMES[] = {"teach", "reset", "params", "cmd"};
    const std::string name = NAMES[data[0] % 4];
    const DeviceRecords &sensor = Sensors()[(data[0] / 4) % Sensors().size()];
    const PlantCommand c = ParsePlantCommand(name, reinterpret_cast<const char *>(data + 1), size - 1);
    if (!c.error.empty() && !c.fields.empty())
        std::abort();
    if (c.error.empty() && c.kind == PlantCommandKind::Params && c.fields.empty())
        std::abort();
    if (c.id.size() > PLANT_ID_MAX)
        std::abort();

    PlantCommandPolicy policy;
    policy.allowed = PLANT_ALL_COMMANDS;
    policy.eeprom = true;
    for (const PsetField &f : PSET_FIELDS)
        policy.fields.push_back(&f);
    PlantArrival arrival;
    arrival.now = c.hasTime ? c.time : 0;
    std::string error = PlantCommandRefusal(c, policy, arrival);
    if (!c.error.empty() && error.empty())
        std::abort();
    if (error.empty() && c.kind == PlantCommandKind::Params) {
        // The sensor holds the start-up record, repaired for its line.
        PSET record;
        SanitisePset(record, sensor.hwinfo.PIXELS);
        const PSET before = record;
        error = ApplyPlantFields(c, record, sensor);
        if (!error.empty()) {
            if (std::memcmp(&record, &before, sizeof record) != 0)
                std::abort();
        } else {
            if (!PsetRecordProblem(record, sensor).empty())
                std::abort();
            PSET repaired = record;
            SanitisePset(repaired, sensor.hwinfo.PIXELS);
            if (std::memcmp(&repaired, &record, sizeof record) != 0)
                std::abort();
            for (const PsetField &f : PSET_FIELDS) {
                long long given = -1;
                for (const auto &[field, value] : c.fields)
                    given = field == &f ? value : given;
                const uint16_t now = record.*(f.member);
                if (given < 0 ? now != before.*(f.member) : now != given)
                    std::abort();
            }
        }
    }
    const std::string result = PlantResultJson(c, error.empty(), error);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(result));
    if (!doc.isObject() || doc.object().value(QLatin1String("command")).toString().toStdString() != name)
        std::abort();
    return 0;
}

// The plant's commands: read with Qt's JSON reader, checked field by field.
#include "cli/plantcommand.h"

#include "model/settings.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const PsetField *FieldByTag(const QString &tag)
{
    for (const PsetField &f : PSET_FIELDS) {
        if (tag == QLatin1String(f.tag))
            return &f;
    }
    return nullptr;
}

// The id of a command object, when it holds one; false (with the reason) when it is not a short text.
bool TakeId(const QJsonObject &object, PlantCommand &c)
{
    const auto it = object.find(QLatin1String("id"));
    if (it == object.end())
        return true;
    if (!it->isString()) {
        c.error = "\"id\" must be a text";
        return false;
    }
    const QByteArray id = it->toString().toUtf8();
    if (static_cast<std::size_t>(id.size()) > PLANT_ID_MAX) {
        c.error = "\"id\" is longer than " + std::to_string(PLANT_ID_MAX) + " bytes";
        return false;
    }
    c.id = id.toStdString();
    return true;
}

void ReadParams(const QJsonObject &object, PlantCommand &c)
{
    if (!TakeId(object, c))
        return;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key != QLatin1String("id") && key != QLatin1String("fields") && key != QLatin1String("eeprom")) {
            c.error = "unknown member \"" + key.toStdString() + "\" (expected id, fields, eeprom)";
            return;
        }
    }
    const auto eeprom = object.find(QLatin1String("eeprom"));
    if (eeprom != object.end()) {
        if (!eeprom->isBool()) {
            c.error = "\"eeprom\" must be true or false";
            return;
        }
        c.eeprom = eeprom->toBool();
    }
    const auto fields = object.find(QLatin1String("fields"));
    if (fields == object.end() || !fields->isObject() || fields->toObject().isEmpty()) {
        c.error = "\"fields\" must be an object naming at least one field";
        return;
    }
    const QJsonObject named = fields->toObject();
    for (auto it = named.begin(); it != named.end(); ++it) {
        const PsetField *field = FieldByTag(it.key());
        if (!field) {
            c.error = "unknown field \"" + it.key().toStdString() + "\"";
            c.fields.clear();
            return;
        }
        const double v = it->toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!it->isDouble() || !std::isfinite(v) || v != std::floor(v) || v < 0 || v > 65535) {
            c.error = std::string("value of ") + field->tag + " out of range (an integer 0..65535)";
            c.fields.clear();
            return;
        }
        c.fields.emplace_back(field, static_cast<uint16_t>(v));
    }
}

} // namespace

PlantCommand ParsePlantCommand(const std::string &name, const char *payload, std::size_t size)
{
    PlantCommand c;
    c.name = name;
    if (name == "teach") {
        c.kind = PlantCommandKind::Teach;
    } else if (name == "reset") {
        c.kind = PlantCommandKind::Reset;
    } else if (name == "params") {
        c.kind = PlantCommandKind::Params;
    } else {
        c.error = "unknown command \"" + name + "\"";
        return c;
    }
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        c.error = "payload too large";
        return c;
    }
    QJsonParseError parseError {};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload, static_cast<int>(size)), &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && doc.isObject();
    if (c.kind != PlantCommandKind::Params) {
        // Any payload starts teach and reset; an object may name the id for the result.
        if (isObject)
            TakeId(doc.object(), c);
        return c;
    }
    if (parseError.error != QJsonParseError::NoError) {
        c.error = "payload is not JSON: " + parseError.errorString().toStdString() + " at offset " +
                  std::to_string(parseError.offset);
        return c;
    }
    if (!isObject) {
        c.error = "payload must be a JSON object";
        return c;
    }
    ReadParams(doc.object(), c);
    return c;
}

void ApplyPlantFields(const PlantCommand &command, PSET &record, int16_t pixels,
                      std::vector<std::pair<const PsetField *, uint16_t>> &corrected)
{
    corrected.clear();
    for (const auto &[field, value] : command.fields)
        record.*(field->member) = value;
    SanitisePset(record, pixels);
    for (const auto &[field, value] : command.fields) {
        const uint16_t kept = record.*(field->member);
        if (kept != value)
            corrected.emplace_back(field, kept);
    }
}

std::string PlantResultJson(const PlantCommand &command, bool ok, const std::string &error,
                            const std::vector<std::pair<const PsetField *, uint16_t>> &corrected)
{
    QJsonObject o;
    o.insert(QLatin1String("id"), QString::fromStdString(command.id));
    o.insert(QLatin1String("command"), QString::fromStdString(command.name));
    o.insert(QLatin1String("ok"), ok);
    if (!ok)
        o.insert(QLatin1String("error"), QString::fromStdString(error));
    QJsonObject fixed;
    for (const auto &[field, value] : corrected)
        fixed.insert(QLatin1String(field->tag), static_cast<int>(value));
    o.insert(QLatin1String("corrected"), fixed);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

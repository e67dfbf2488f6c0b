// The plant's commands: read with Qt's JSON reader, checked field by field.
#include "cli/plantcommand.h"

#include "model/paramcheck.h"
#include "model/settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Linear search through PSET_FIELDS; returns the first field whose tag matches, or nullptr when
// none does.
const PsetField *FieldByTag(const std::string &tag)
{
    for (const PsetField &f : PSET_FIELDS) {
        if (tag == f.tag)
            return &f;
    }
    return nullptr;
}

// Words the sensor keeps for itself: no page shows them and the panel carries
// them unchanged, so the plant may not set them either.
bool CarriedUnchanged(const PsetField &f)
{
    // ParseAllowedFields rejects these words, so they can never enter policy.fields.
    return f.member == &PSET::Power_Mode || f.member == &PSET::Para25 || f.member == &PSET::Para26;
}

// One decimal place, as used in the refusal texts.
std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

// The id of a command object, when it holds one; false (with the reason) when it is not a short text.
bool TakeId(const QJsonObject &object, PlantCommand &c)
{
    // An absent id is no error and leaves c.id empty.
    const auto it = object.find(QLatin1String("id"));
    if (it == object.end())
        return true;
    if (!it->isString()) {
        c.error = "\"id\" must be a text";
        return false;
    }
    const QByteArray id = it->toString().toUtf8();
    // The limit is counted in UTF-8 bytes, not characters.
    if (static_cast<std::size_t>(id.size()) > PLANT_ID_MAX) {
        c.error = "\"id\" is longer than " + std::to_string(PLANT_ID_MAX) + " bytes";
        return false;
    }
    c.id = id.toStdString();
    return true;
}

// "time": ISO 8601 with milliseconds optional and the UTC offset required.
bool TakeTime(const QJsonObject &object, PlantCommand &c)
{
    const auto it = object.find(QLatin1String("time"));
    if (it == object.end())
        return true;
    const QString text = it->isString() ? it->toString() : QString();
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The date's dashes sit at index 4 and 7, so a '-' past index 10 can only be the sign of a
    // negative offset; 'Z' or '+' covers the others.
    const bool offset = text.endsWith(QLatin1Char('Z')) || text.contains(QLatin1Char('+')) ||
                        text.lastIndexOf(QLatin1Char('-')) > 10;
    if (!t.isValid() || !offset) {
        c.error = "\"time\" must be an ISO 8601 time with its UTC offset, e.g. 2026-12-17T10:00:00.000+01:00";
        return false;
    }
    c.hasTime = true;
    // Milliseconds since the epoch become seconds, the unit PlantCommandRefusal compares with
    // arrival.now.
    c.time = static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0;
    return true;
}

// The first unknown member fails the check; the message lists the expected names, e.g. "unknown
// member \"x\" (expected id, time)".
bool OnlyMembers(const QJsonObject &object, std::initializer_list<const char *> names, PlantCommand &c)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char *n : names)
            known = known || it.key() == QLatin1String(n);
        if (!known) {
            std::string expected;
            for (const char *n : names)
                expected += (expected.empty() ? "" : ", ") + std::string(n);
            c.error = "unknown member \"" + it.key().toStdString() + "\" (expected " + expected + ")";
            return false;
        }
    }
    return true;
}

void ReadParams(const QJsonObject &object, PlantCommand &c)
{
    if (!OnlyMembers(object, {"id", "time", "fields", "eeprom"}, c))
        return;
    const auto eeprom = object.find(QLatin1String("eeprom"));
    if (eeprom != object.end()) {
        if (!eeprom->isBool()) {
            c.error = "\"eeprom\" must be true or false";
            return;
        }
        c.eeprom = eeprom->toBool();
    }
    const auto fields = object.find(QLatin1String("fields"));
    // A missing, non-object or empty "fields" fails the same way.
    if (fields == object.end() || !fields->isObject() || fields->toObject().isEmpty()) {
        c.error = "\"fields\" must be an object naming at least one field";
        return;
    }
    const QJsonObject named = fields->toObject();
    for (auto it = named.begin(); it != named.end(); ++it) {
        const std::string tag = it.key().toStdString();
        const PsetField *field = FieldByTag(tag);
        if (!field) {
            c.error = "unknown field \"" + tag + "\"";
            // On any bad field the fields already read are dropped, so a command with an error
            // carries no fields.
            c.fields.clear();
            return;
        }
        const double v = it->toDouble(std::numeric_limits<double>::quiet_NaN());
        // isDouble rejects texts and booleans; the NaN default together with isfinite also catches
        // them. The limit of 1e15 keeps the cast to long long exact, and a fraction such as 2.5
        // fails the floor test.
        if (!it->isDouble() || !std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 1e15) {
            c.error = std::string(field->tag) + ": the value must be a whole number";
            c.fields.clear();
            return;
        }
        c.fields.emplace_back(field, static_cast<long long>(v));
    }
}

QJsonObject ResultObject(const std::string &name, const std::string &id, bool ok, const std::string &error)
{
    QJsonObject o;
    // "id" is always present, empty when the command had none; "error" is added only when ok is
    // false.
    o.insert(QLatin1String("id"), QString::fromStdString(id));
    o.insert(QLatin1String("command"), QString::fromStdString(name));
    o.insert(QLatin1String("ok"), ok);
    if (!ok)
        o.insert(QLatin1String("error"), QString::fromStdString(error));
    return o;
}

} // namespace

PlantCommand ParsePlantCommand(const std::string &name, const char *payload, std::size_t size)
{
    PlantCommand c;
    c.name = name;
    // The name is checked before the payload, so an unknown name is reported even when the payload
    // is not JSON.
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
    // The size must fit the int that QByteArray::fromRawData takes.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        c.error = "payload too large";
        return c;
    }
    QJsonParseError parseError {};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload, static_cast<int>(size)), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        c.error = "payload is not JSON: " + parseError.errorString().toStdString() + " at offset " +
                  std::to_string(parseError.offset);
        return c;
    }
    if (!doc.isObject()) {
        c.error = "payload must be a JSON object";
        return c;
    }
    const QJsonObject object = doc.object();
    // An error in id or time stops parsing; the id taken before a bad time is kept for the reply.
    if (!TakeId(object, c) || !TakeTime(object, c))
        return c;
    if (c.kind != PlantCommandKind::Params) {
        // The result of OnlyMembers is not needed here: on failure it has already set c.error.
        OnlyMembers(object, {"id", "time"}, c);
        return c;
    }
    ReadParams(object, c);
    return c;
}

std::vector<const PsetField *> DefaultPlantFields()
{
    return {FindPsetField(&PSET::Teach_Value), FindPsetField(&PSET::Upper_Tolerance),
            FindPsetField(&PSET::Lower_Tolerance)};
}

std::string PlantCommandRefusal(const PlantCommand &c, const PlantCommandPolicy &policy, const PlantArrival &arrival)
{
    if (!c.error.empty())
        return c.error;
    // The order of the tests decides which reason is reported: a parse error first, then retained,
    // permission, age, expiry, waiting time, fields and EEPROM.
    if (arrival.retained)
        return "retained: a retained command is never run (delete it with an empty retained message)";
    if ((policy.allowed & PlantCommandBit(c.kind)) == 0)
        return "the command " + c.name + " is not allowed here (--allow-commands)";
    if (c.hasTime) {
        // With now 100, time 40 and maxAge 30, the age is 60 and the command is stale; with time
        // 140 the age is −40 and it lies in the future.
        const double age = arrival.now - c.time;
        if (age > policy.maxAge)
            return "stale: sent " + Seconds(age) + " s ago, more than --command-max-age " + Seconds(policy.maxAge) + " s";
        if (-age > policy.maxAge)
            return "its time lies " + Seconds(-age) + " s in the future: the sender's clock is wrong";
    }
    // A negative expiryLeft means the message has no expiry, and this test is skipped.
    if (arrival.expiryLeft >= 0 && arrival.waited > arrival.expiryLeft)
        return "stale: its message expiry (" + Seconds(arrival.expiryLeft) + " s) passed while it waited";
    if (arrival.waited > policy.maxAge)
        return "stale: it waited " + Seconds(arrival.waited) + " s in the publisher, more than --command-max-age " +
               Seconds(policy.maxAge) + " s";
    if (c.kind != PlantCommandKind::Params)
        return {};
    // Every field must appear in policy.fields; the first one that does not is named in the
    // refusal.
    for (const auto &[field, value] : c.fields) {
        (void)value;
        bool allowed = false;
        for (const PsetField *f : policy.fields)
            allowed = allowed || f == field;
        if (!allowed)
            return std::string("the field ") + field->tag + " may not be changed here (--allow-fields)";
    }
    if (c.eeprom && !policy.eeprom)
        return "writing the EEPROM is not allowed here (--allow-eeprom)";
    // Applies only to a command that writes the EEPROM; sinceEeprom is compared with the interval
    // in seconds.
    if (c.eeprom && arrival.sinceEeprom < policy.eepromInterval)
        return "busy: the EEPROM was written " + Seconds(arrival.sinceEeprom) + " s ago; at most one write every " +
               Seconds(policy.eepromInterval) + " s";
    return {};
}

std::string ApplyPlantFields(const PlantCommand &command, PSET &record, const DeviceRecords &sensor)
{
    // All changes are made on a copy, so the caller's record is changed only when every test
    // passes.
    PSET changed = record;
    for (const auto &[field, value] : command.fields) {
        // Each value is checked on its own before it is stored, and the first problem is returned.
        const std::string problem = PsetValueProblem(*field, value, sensor);
        if (!problem.empty())
            return problem;
        changed.*(field->member) = static_cast<uint16_t>(value);
    }
    const std::string problem = PsetRecordProblem(changed, sensor);
    if (!problem.empty())
        return problem;
    // A record that SanitisePset would alter is refused rather than silently repaired; the first
    // field that differs is named with both values and its allowed range.
    PSET repaired = changed;
    SanitisePset(repaired, sensor.hwinfo.PIXELS);
    for (const PsetField &f : PSET_FIELDS) {
        if (repaired.*(f.member) != changed.*(f.member))
            return std::string(f.tag) + ": " + std::to_string(changed.*(f.member)) + " would be repaired to " +
                   std::to_string(repaired.*(f.member)) + " (allowed: " + PsetAllowedText(f, sensor) + ")";
    }
    record = changed;
    return {};
}

std::string PlantResultJson(const PlantCommand &command, bool ok, const std::string &error)
{
    return QJsonDocument(ResultObject(command.name, command.id, ok, error)).toJson(QJsonDocument::Compact).toStdString();
}

// For a command that never parsed: the reply always has ok false.
std::string PlantResultJson(const std::string &name, const std::string &id, const std::string &error)
{
    return QJsonDocument(ResultObject(name, id, false, error)).toJson(QJsonDocument::Compact).toStdString();
}

// Parse errors are ignored, so a reply to a broken command can still carry its id; the id is empty
// when it is missing, not a text or too long.
std::string PlantCommandId(const char *payload, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(payload, static_cast<int>(size)));
    PlantCommand c;
    if (doc.isObject())
        TakeId(doc.object(), c);
    return c.id;
}

std::string LogSafe(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Control bytes, DEL, backslash and quote become "\xHH", e.g. a newline becomes "\x0A", so
        // the text stays on one line inside a quoted log field; esc holds the four characters plus
        // the terminator.
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '"') {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out;
}

bool ParseAllowedCommands(const std::string &list, unsigned &bits, std::string &error)
{
    bits = 0;
    std::size_t start = 0;
    // "<=" lets an empty list or a trailing comma produce an empty name, which matches none of the
    // three names and is refused; a name given twice only sets the same bit again.
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "teach")
            bits |= PlantCommandBit(PlantCommandKind::Teach);
        else if (name == "reset")
            bits |= PlantCommandBit(PlantCommandKind::Reset);
        else if (name == "params")
            bits |= PlantCommandBit(PlantCommandKind::Params);
        else {
            error = "--allow-commands expects a list of teach, reset and params, got '" + LogSafe(list) + "'";
            return false;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

bool ParseAllowedFields(const std::string &list, std::vector<const PsetField *> &fields, std::string &error)
{
    fields.clear();
    std::size_t start = 0;
    // Same splitting as ParseAllowedCommands; a tag given twice is stored twice, and an error
    // leaves the fields read so far in the list.
    while (start <= list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::string tag = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const PsetField *field = FieldByTag(tag);
        if (!field) {
            error = "--allow-fields: '" + LogSafe(tag) + "' is not a field of the parameter file";
            return false;
        }
        if (CarriedUnchanged(*field)) {
            error = "--allow-fields: " + tag + " is a word the sensor keeps for itself; it is carried unchanged";
            return false;
        }
        fields.push_back(field);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// Field-by-field comparison of two parameter records and the meaning of a
// field's value.
#include "model/paramdiff.h"

#include "link/exchange.h"
#include "link/health.h"
#include "link/flags.h"
#include "link/session.h"
#include "link/status.h"
#include "model/paramrequests.h"
#include "model/settings.h"
#include "rt/rt.h"

const char *const COMPARE_BUSY_TEXT = "Stop the running loop to read the sensor's parameters.";
const char *const COMPARE_UNREAD_TEXT = "The sensor's parameters were not read: ";

namespace {

// The label of a choice-list field's value, looked up in the list the pages
// show (the lists that depend on the model are filled at the handshake).
// False when the field is no choice.
bool ChoiceLabel(const PsetField &field, unsigned value, std::string &label)
{
    int panel = 0;
    int control = 0;
    if (!BoundControl(field.member, panel, control) || GetNumListItems(panel, control) == 0)
        return false;
    const int index = GetIndexFromValue(panel, control, static_cast<int>(value));
    label = index < 0 ? std::string() : GetLabelFromIndex(panel, control, index);
    // Some lists pad their labels to line up ("  8"): the meaning is the word.
    const std::size_t first = label.find_first_not_of(' ');
    label = first == std::string::npos ? std::string() : label.substr(first, label.find_last_not_of(' ') - first + 1);
    return true;
}

} // namespace

std::vector<ParamDifference> CompareParameters(const PSET &a, const PSET &b)
{
    std::vector<ParamDifference> out;
    for (const PsetField &f : PSET_FIELDS) {
        if (a.*(f.member) != b.*(f.member))
            out.push_back({&f, a.*(f.member), b.*(f.member)});
    }
    return out;
}

std::string ParameterMeaning(const PsetField &field, unsigned value)
{
    std::string label;
    if (!ChoiceLabel(field, value, label))
        return std::string();
    return label.empty() ? "not in the list" : label;
}

std::string ParameterValueText(const PsetField &field, unsigned value)
{
    const std::string meaning = ParameterMeaning(field, value);
    std::string text = std::to_string(value);
    if (!meaning.empty() && meaning != text)   // a list of plain numbers says nothing more
        text += " (" + meaning + ")";
    return text;
}

std::string FormatParamDifference(const ParamDifference &d, const std::string &nameA, const std::string &nameB)
{
    return std::string(d.field->tag) + ": " + nameA + " " + ParameterValueText(*d.field, d.a) + ", " + nameB + " " +
           ParameterValueText(*d.field, d.b);
}

SensorComparison ComparePanelWithSensor()
{
    SensorComparison c;
    c.panel = Session().records.pset;
    CollectPanelValues(c.panel);
    c.ram = c.eeprom = c.panel;
    if (LoopsRunning() > 0) {
        c.note = COMPARE_BUSY_TEXT;
        return c;
    }
    RecordRead<PSET> read = ReadPSET(RAM);
    c.ramRead = read.ok();
    if (c.ramRead) {
        c.ram = read.record;
        read = ReadPSET(EEPROM);
        c.eepromRead = read.ok();
        if (c.eepromRead)
            c.eeprom = read.record;
    }
    // What happened, as the link noted it ("no link open", "error reply 3 from
    // the sensor"), not the read's own "Timeout-RS-232...".
    if (!read.ok()) {
        const std::string cause = LinkFailureText();
        c.note = std::string(COMPARE_UNREAD_TEXT) + (read.outcome == ReadOutcome::Refused ? EXCHANGE_BUSY_TEXT : !cause.empty() ? cause : Session().szStatus);
    }
    return c;
}

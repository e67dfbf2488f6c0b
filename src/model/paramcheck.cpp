// The check of parameter values: what each field of the parameter record may
// hold on a sensor, and the rule that spans fields. Choice fields take their
// item values from the lists the pages show (the control rows' own lists and the
// catalogue's model lists), so a new list item is allowed without a change here.
#include "model/paramcheck.h"

#include "model/catalogue.h"
#include "model/controltable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr long long WORD_MAX = 0xFFFF;

// The fields that hold a number rather than a list item, with their range; a
// PSET_PIXELS upper end stands for the sensor's pixel count. The words no page
// shows are carried unchanged: any 16-bit value.
struct NumberRange {
    uint16_t PSET::*member;
    int32_t lo;
    int32_t hi;
};
const NumberRange NUMBER_RANGES[] = {
    {&PSET::Power, 0, 1000},
    {&PSET::Power_Mode, 0, WORD_MAX},
    {&PSET::Eval_Begin, 1, PSET_PIXELS},
    {&PSET::Eval_End, 1, PSET_PIXELS},
    {&PSET::Teach_Value, 1, PSET_PIXELS},
    {&PSET::Upper_Tolerance, 1, PSET_PIXELS},
    {&PSET::Lower_Tolerance, 1, PSET_PIXELS},
    {&PSET::Video_Thd_Fix, 10, 950},
    {&PSET::Video_Thd_Auto, 10, 950},
    {&PSET::Trigger_Pixel, 0, PSET_PIXELS},
    {&PSET::Para25, 0, WORD_MAX},
    {&PSET::Para26, 0, WORD_MAX},
};

// What a field may hold: a range lo..hi, or the item values of a list (sorted, each once).
struct Allowed {
    bool isList = false;
    std::vector<long long> values;
    long long lo = 0;
    long long hi = WORD_MAX;

    bool Holds(long long v) const
    {
        if (isList)
            return std::binary_search(values.begin(), values.end(), v);
        return v >= lo && v <= hi;
    }
};

// A range, inside what a parameter word can hold whatever the field allows.
Allowed Range(long long lo, long long hi)
{
    Allowed a;
    a.lo = std::max(lo, 0LL);
    a.hi = std::min(hi, WORD_MAX);
    return a;
}

Allowed ListOf(const std::vector<Choice> &items)
{
    Allowed a;
    a.isList = true;
    for (const Choice &c : items)
        a.values.push_back(c.value);
    std::sort(a.values.begin(), a.values.end());
    a.values.erase(std::unique(a.values.begin(), a.values.end()), a.values.end());
    return a;
}

// The list the page shows for a field on this sensor: the control row's own
// list, else the catalogue's list for its model; empty when the field has no choice.
std::vector<Choice> PageList(uint16_t PSET::*member, const DeviceRecords &records)
{
    for (const ControlRow &row : ControlTable()) {
        if (row.field != member || row.kind != CtrlKind::Ring)
            continue;
        if (row.choices)
            return std::vector<Choice>(row.choices, row.choices + row.choiceCount);
        return ModelListItems(row.panel, row.id, records);
    }
    return {};
}

Allowed AllowedFor(const PsetField &field, const DeviceRecords &records)
{
    const long long pixels = records.hwinfo.PIXELS;
    for (const NumberRange &r : NUMBER_RANGES)
        if (r.member == field.member)
            return Range(r.lo, r.hi == PSET_PIXELS ? pixels : r.hi);
    const std::vector<Choice> items = PageList(field.member, records);
    if (!items.empty())
        return ListOf(items);
    // A field added without a range here or a list on a page: what its repair keeps.
    return Range(field.Lowest(), field.Highest(records.hwinfo.PIXELS));
}

std::string RangeText(long long lo, long long hi)
{
    if (hi < lo)
        return "nothing";
    if (hi == lo)
        return std::to_string(lo);
    return std::to_string(lo) + ".." + std::to_string(hi);
}

// A list as text: a whole run "0..4"; up to eight values one by one, runs of
// three or more as lo..hi ("0, 1, 3, 5"); a longer list by its first three
// values and its last ("1, 2, 4, ... 1024").
constexpr std::size_t LIST_SHOWN_WHOLE = 8;
std::string ListText(const std::vector<long long> &v)
{
    if (v.empty())
        return "nothing";
    if (v.back() - v.front() + 1 == static_cast<long long>(v.size()))
        return RangeText(v.front(), v.back());
    std::string text;
    auto add = [&text](const std::string &part) { text += (text.empty() ? "" : ", ") + part; };
    if (v.size() > LIST_SHOWN_WHOLE) {
        for (std::size_t i = 0; i < 3; ++i)
            add(std::to_string(v[i]));
        add("... " + std::to_string(v.back()));
        return text;
    }
    for (std::size_t i = 0; i < v.size();) {
        std::size_t end = i + 1;   // one past the run that starts at i
        while (end < v.size() && v[end] == v[end - 1] + 1)
            ++end;
        if (end - i >= 3) {
            add(RangeText(v[i], v[end - 1]));
            i = end;
        } else {
            add(std::to_string(v[i]));
            ++i;
        }
    }
    return text;
}

std::string AllowedText(const Allowed &a) { return a.isList ? ListText(a.values) : RangeText(a.lo, a.hi); }

std::string Problem(const PsetField &field, long long value, const Allowed &a)
{
    return std::string(field.tag) + ": " + std::to_string(value) + (a.isList ? " is not one of " : " is not within ") +
           AllowedText(a);
}

} // namespace

std::string PsetAllowedText(const PsetField &field, const DeviceRecords &records)
{
    return AllowedText(AllowedFor(field, records));
}

std::string PsetValueProblem(const PsetField &field, long long value, const DeviceRecords &records)
{
    const Allowed a = AllowedFor(field, records);
    if (a.Holds(value))
        return {};
    return Problem(field, value, a);
}

std::string PsetRecordProblem(const PSET &p, const DeviceRecords &records)
{
    std::string problems;
    auto add = [&problems](const std::string &line) { problems += (problems.empty() ? "" : "; ") + line; };

    bool windowFieldsGood = true;
    for (const PsetField &f : PSET_FIELDS) {
        const std::string line = PsetValueProblem(f, p.*f.member, records);
        if (line.empty())
            continue;
        add(line);
        if (f.member == &PSET::Eval_Begin || f.member == &PSET::Eval_End)
            windowFieldsGood = false;
    }

    if (windowFieldsGood) {
        const std::string window = PsetWindowProblem(p);
        if (!window.empty())
            add(window);
    }
    return problems;
}

std::string PsetWindowProblem(const PSET &p)
{
    // The evaluation window runs from its begin to its end; a one-pixel window is a window.
    if (p.Eval_Begin <= p.Eval_End)
        return {};
    const PsetField *begin = FindPsetField(&PSET::Eval_Begin);
    return Problem(*begin, p.Eval_Begin, Range(1, p.Eval_End)) + " (the evaluation window may not begin after its end, Eval-End " +
           std::to_string(p.Eval_End) + ")";
}

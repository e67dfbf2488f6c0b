// The control table holds together: one row per control, every parameter
// control has its help and an input widget, every choice fits its field.
#include "modelstate.h"

#include "model/controltable.h"
#include "rt/controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>

namespace {

bool IsInputKind(CtrlKind k)
{
    return k == CtrlKind::NumInput || k == CtrlKind::Ring || k == CtrlKind::Slider || k == CtrlKind::Switch ||
           k == CtrlKind::Combo || k == CtrlKind::Text;
}

// A value the parameter record keeps: within 16 bits, and left alone by the
// repair rules (on the largest line the catalogue knows).
bool FieldKeeps(uint16_t PSET::*field, int value)
{
    if (value < 0 || value > std::numeric_limits<uint16_t>::max())
        return false;
    PSET p;
    p.*field = static_cast<uint16_t>(value);
    SanitisePset(p, 16384);
    return p.*field == value;
}

} // namespace

TEST(ControlTable, OneRowPerControlAndOneControlPerField)
{
    std::set<std::pair<int, int>> ids;
    std::set<std::string> names;
    std::vector<uint16_t PSET::*> fields;
    for (const ControlRow &row : ControlTable()) {
        EXPECT_TRUE(ids.insert({row.panel, row.id}).second) << row.name << " has two rows";
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " names two rows";
        if (row.field) {
            EXPECT_EQ(std::find(fields.begin(), fields.end(), row.field), fields.end())
                << row.name << ": its field is collected from two controls";
            fields.push_back(row.field);
        }
        EXPECT_EQ(FindControl(row.panel, row.id), &row);
    }
    EXPECT_EQ(FindControl(PANEL_PARA1, PARA1_CTRL_END_), nullptr);
}

TEST(ControlTable, EveryParameterControlHasHelpAnInputAndACellOrAHandPlace)
{
    int withField = 0;
    for (const ControlRow &row : ControlTable()) {
        if (!row.field)
            continue;
        ++withField;
        EXPECT_NE(row.helpText, nullptr) << row.name << " shows a record field but has no help";
        EXPECT_NE(row.helpAt, HelpAt::None) << row.name;
        EXPECT_TRUE(IsInputKind(row.kind)) << row.name << " shows a record field in a widget the operator cannot change";
        EXPECT_NE(row.label, nullptr) << row.name << " has no caption";
    }
    EXPECT_GT(withField, 0);
    for (const ControlRow &row : ControlTable()) {
        // A text with a place, and a place only with a text.
        EXPECT_EQ(row.helpText != nullptr, row.helpAt != HelpAt::None) << row.name;
        // Rows on a page's grid are widgets the window makes from the row.
        if (row.gridRow >= 0) {
            EXPECT_TRUE(IsInputKind(row.kind) || row.kind == CtrlKind::Button || row.kind == CtrlKind::NumDisplay ||
                        row.kind == CtrlKind::TextDisplay || row.kind == CtrlKind::TextBox)
                << row.name;
        }
    }
}

TEST(ControlTable, EveryChoiceFitsItsField)
{
    ResetModelState();   // the fixed lists and the catalogue's start lists in the store
    for (const ControlRow &row : ControlTable()) {
        for (std::size_t i = 0; i < row.choiceCount; ++i) {
            EXPECT_GE(row.choices[i].value, 0) << row.name << ": " << row.choices[i].label;
            if (row.field) {
                EXPECT_TRUE(FieldKeeps(row.field, row.choices[i].value)) << row.name << ": " << row.choices[i].label;
            }
        }
        if (!row.field || row.kind != CtrlKind::Ring)
            continue;
        const int n = GetNumListItems(row.panel, row.id);
        EXPECT_GT(n, 0) << row.name << " has an empty list";
        for (int i = 0; i < n; ++i) {
            const int value = GetValueFromIndex(row.panel, row.id, i);
            EXPECT_TRUE(FieldKeeps(row.field, value)) << row.name << ": " << GetLabelFromIndex(row.panel, row.id, i);
        }
    }
    // A number input's range fits the field too.
    for (const ControlRow &row : ControlTable())
        if (row.field && row.kind == CtrlKind::NumInput) {
            EXPECT_GE(row.min, 0) << row.name;
            EXPECT_LE(row.max, std::numeric_limits<uint16_t>::max()) << row.name;
        }
}

// A number input bound to a field takes the field's range and start value from
// the record's list unless the row gives its own; a list keeps none.
TEST(ControlTable, AnInputWithoutARangeTakesItsFieldsFromTheRecordList)
{
    const struct {
        CtrlKind kind;
        uint16_t PSET::*field;
        double min, max, value;
    } cases[] = {
        {CtrlKind::NumInput, &PSET::Power, 0, 1000, 500},                  // a fixed upper limit
        {CtrlKind::Slider, &PSET::Video_Thd_Fix, 10, 950, 40},              // and a lower one
        {CtrlKind::NumInput, &PSET::Trigger_Pixel, 0, 32767, 0},            // up to the longest line
        {CtrlKind::NumInput, &PSET::Teach_Value, 0, 65535, 512},            // no rule: any 16-bit value
        {CtrlKind::Ring, &PSET::Power, 0, 0, 0},                            // a list has items, not a range
    };
    for (const auto &c : cases) {
        const ControlRow row = ControlRow(PANEL_PARA2, 1, "row", c.kind).rec(c.field);
        EXPECT_EQ(row.min, c.min) << FindPsetField(c.field)->tag;
        EXPECT_EQ(row.max, c.max) << FindPsetField(c.field)->tag;
        EXPECT_EQ(row.value, c.value) << FindPsetField(c.field)->tag;
    }
    const ControlRow own = ControlRow(PANEL_PARA2, 1, "row", CtrlKind::NumInput).num(5, 6, 5).rec(&PSET::Power);
    EXPECT_EQ(own.min, 5);
    EXPECT_EQ(own.max, 6);
}

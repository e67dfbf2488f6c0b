// Small helpers over the control store shared by the catalogue and the settings
// pages: choice lists filled from tables, and dimming and showing a control.
#pragma once

#include <cstddef>

// One item of a choice list as the tables hold it.
struct Choice {
    const char *label;
    int value;
};

// Empties a choice list and fills it with the first `count` items of a table.
void FillList(int panel, int control, const Choice *items, std::size_t count);
template <std::size_t N>
void FillList(int panel, int control, const Choice (&items)[N], std::size_t count = N)
{
    FillList(panel, control, items, count < N ? count : N);
}

void SetDimmed(int panel, int control, bool dimmed);
void SetVisible(int panel, int control, bool visible);

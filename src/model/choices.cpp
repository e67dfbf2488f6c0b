// Choice lists from tables, dimming and visibility of a control.
#include "model/choices.h"

#include "rt/rt.h"

// Each call starts from an empty list, so calling it again replaces the items instead of adding to
// them; a count of zero leaves the list empty.
void FillList(int panel, int control, const Choice *items, std::size_t count)
{
    ClearListCtrl(panel, control);
    for (std::size_t i = 0; i < count; ++i)
        InsertListItem(panel, control, -1, items[i].label, items[i].value);
}

// A true flag becomes attribute value 1 and false becomes 0; SetVisible below does the same.
void SetDimmed(int panel, int control, bool dimmed) { SetCtrlAttribute(panel, control, ATTR_DIMMED, dimmed ? 1 : 0); }

void SetVisible(int panel, int control, bool visible) { SetCtrlAttribute(panel, control, ATTR_VISIBLE, visible ? 1 : 0); }

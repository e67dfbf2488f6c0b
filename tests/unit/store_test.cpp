// The control store's change hook: it fires once for all changes until the binding
// has flushed them, and again for the first change after each flush.
#include "rt/rt.h"

#include <gtest/gtest.h>

TEST(StoreChangedHook, FiresOncePerFlush)
{
    ResetControlStore();
    int calls = 0;
    SetStoreChangedHook([&calls]() { ++calls; });
    SetCtrlVal(1, 2, 5);
    SetCtrlVal(1, 3, "text");
    SetCtrlAttribute(1, 2, ATTR_DIMMED, 1);
    EXPECT_EQ(calls, 1);

    StoreFlushed();
    EXPECT_EQ(calls, 1) << "a flush alone is no change";
    SetCtrlVal(1, 2, 6);
    InsertListItem(1, 4, -1, "item", 1);
    EXPECT_EQ(calls, 2);

    StoreFlushed();
    StoreFlushed();
    PlotXY(1, 5, nullptr, nullptr, 0, VAL_RED);
    SetCtrlVal(1, 2, 7);
    EXPECT_EQ(calls, 3);

    // A store that is reset starts again with no change pending.
    ResetControlStore();
    SetCtrlVal(1, 2, 8);
    EXPECT_EQ(calls, 4);
    SetStoreChangedHook(nullptr);
    ResetControlStore();
}

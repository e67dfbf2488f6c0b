// The ride-through setting of the connection page: how many failed cycles in a
// row the measurement and video loops measure on through.
#pragma once

int CC_NUMkeepgoing(int panel, int control, int event, void *callbackData, int eventData1, int eventData2);
// Installs its callback on the store.
void InstallRideThroughCallback();
// Takes a value for the setting (the settings file): kept within
// 0..KEEP_GOING_MAX and shown on the page.
void SetRideThrough(int cycles);

// The bandwidth and LC analysis panel.
#pragma once

void clear_BW();
void show_BW();

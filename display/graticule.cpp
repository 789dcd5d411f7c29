#include "display/graticule.h"

double next_decade_marker;
double next_subdecade_marker;

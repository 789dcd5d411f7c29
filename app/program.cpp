#include "app/program.h"

char prefix[PATH_BUF] = "";
char SET_FNAME[PATH_BUF] = "";
int demo = 0;

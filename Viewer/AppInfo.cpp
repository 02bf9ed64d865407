#include "AppInfo.h"

bool runningFromSelfExtractor = false;

const char* const viewerVersion = "2.0.3580";

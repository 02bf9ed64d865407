/*
 * Defines the process-wide values, whose const pointers get external linkage through the header's
 * extern declarations.
 */
#include "AppInfo.h"

bool runningFromSelfExtractor = false;

const char* const viewerVersion = "2.0.3580";

const char* const organisationDomain = KESTROVA_ORGANISATION_DOMAIN;
const char* const supportEmailAddress = KESTROVA_SUPPORT_EMAIL;
const char* const websiteUrl = KESTROVA_WEBSITE;

#pragma once

// Process-wide values: the version, the build settings, and the self-extractor flag fixed at start-up.

// True when the environment held KESTROVA_SELFEXTRACTOR (any value) at start-up.
extern bool runningFromSelfExtractor;

// The viewer's version text, "2.0.3580".
extern const char* const viewerVersion;

// Build settings: the maker's domain (settings store identity), the address named in error reports,
// and the web site linked from Help and About.
extern const char* const organisationDomain;
extern const char* const supportEmailAddress;
extern const char* const websiteUrl;

#pragma once

// Process-wide values fixed at start-up.

// True when the environment held KESTROVA_SELFEXTRACTOR (any value) at start-up.
extern bool runningFromSelfExtractor;

// The viewer's version text, "2.0.3580".
extern const char* const viewerVersion;

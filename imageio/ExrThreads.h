#pragma once

// The size of the OpenEXR library's decoding thread pool, from the value of KESTROVA_EXR_THREADS
// (null when unset): a whole number of threads from 0 to 64, where 0 starts no pool and the calling
// thread decodes every block. Unset or empty: one thread per core. Throws std::runtime_error for any
// other value.
int exrThreadCount(const char* environmentValue);

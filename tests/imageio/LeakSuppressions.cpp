// x265, the HEVC encoder that writes the HEIF fixtures through libheif, keeps one block of its own for
// the life of the process; LeakSanitizer is told so rather than have every leak check fail on it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:x265_malloc\n";
}

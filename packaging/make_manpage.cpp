// Writes the viewer's manual page: make_manpage VERSION OUTPUT
// The page is dated with the day it is written, or with SOURCE_DATE_EPOCH for a reproducible build.
#include "ManPage.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_manpage VERSION OUTPUT\n");
        return 2;
    }
    std::time_t now = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
        now = static_cast<std::time_t>(std::atoll(epoch));
    char date[16] = {};
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << manPage(commandLineUsage(), argv[1], date);
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

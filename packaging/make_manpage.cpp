// Writes the viewer's manual page: make_manpage VERSION OUTPUT
#include "ManPage.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_manpage VERSION OUTPUT\n");
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << manPage(commandLineUsage(), argv[1]);
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

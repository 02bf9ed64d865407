#include "RadianceView.h"

#include <sstream>

void RadianceView::add(const std::string& options) {
    std::istringstream words(options);
    std::string word;
    while (words >> word) {
        if (word.size() == 4 && word.compare(0, 3, "-vt") == 0) {
            type = word[3];
        } else if (word == "-vh" || word == "-vv") {
            double degrees = 0;
            // A missing or unreadable number leaves the angle as it was.
            if (!(words >> degrees)) {
                words.clear();
                continue;
            }
            (word == "-vh" ? horizontal : vertical) = degrees;
        }
    }
}

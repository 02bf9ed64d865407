#include "RadianceView.h"

#include "TextNumber.h"

#include <cstddef>
#include <vector>

namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    const char* const whiteSpace = " \t\r\n\v\f";
    for (std::size_t start = text.find_first_not_of(whiteSpace); start != std::string::npos;) {
        const std::size_t end = text.find_first_of(whiteSpace, start);
        result.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(whiteSpace, end);
    }
    return result;
}

} // namespace

void RadianceView::add(const std::string& options) {
    const std::vector<std::string> word = words(options);
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i].size() == 4 && word[i].compare(0, 3, "-vt") == 0) {
            type = word[i][3];
        } else if (word[i] == "-vh" || word[i] == "-vv") {
            // A missing or unreadable number leaves the angle as it was, and the word after the option
            // (another option, say) is read as a word of its own.
            if (i + 1 == word.size()) break;
            if (const std::optional<double> degrees = parseDecimal(word[i + 1])) {
                (word[i] == "-vh" ? horizontal : vertical) = *degrees;
                ++i;
            }
        }
    }
}

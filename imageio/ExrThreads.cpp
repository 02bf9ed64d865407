/*
 * Turns the text of an environment variable into a thread count, refusing whatever is not a plain
 * number in range.
 */
#include "ExrThreads.h"

#include "FormatString.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr int mostThreads = 64;

} // namespace

int exrThreadCount(const char* environmentValue) {
    if (!environmentValue || !*environmentValue)
        return int(std::max(1u, std::thread::hardware_concurrency()));
    const std::string value = environmentValue;
    // At most two digits, so std::stoi cannot overflow: "07" gives 7, while "-1", "+4" and "100"
    // become -1 and are refused below.
    const bool digitsOnly = value.size() <= 2 && std::all_of(value.begin(), value.end(), [](char c) {
                                return std::isdigit(static_cast<unsigned char>(c)) != 0;
                            });
    // Two digits still allow 65 to 99, which the upper bound refuses.
    const int count = digitsOnly ? std::stoi(value) : -1;
    if (count < 0 || count > mostThreads)
        throw std::runtime_error(formatString("Unknown thread count in KESTROVA_EXR_THREADS: '%s' (0 to %d)",
                                              environmentValue, mostThreads));
    return count;
}

#include "ExponentStatistics.h"

ExponentStatistics computeExponentStatistics(const std::uint8_t*, std::size_t) { return {}; }

void reportExponentStatistics(const ExponentStatistics&, std::ostream&) {}

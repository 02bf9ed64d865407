#pragma once

#include <functional>

// Runs work(firstRow, rowCount) over rows [0, rows) in chunks shared by this thread and one helper
// thread. This thread first runs meanwhile (for instance the transfer of the previous level to the
// card) and then joins the work. Returns when every row is done; rethrows the first exception of
// either thread after both have stopped.
void runRowsBesides(int rows, const std::function<void(int, int)>& work, const std::function<void()>& meanwhile);

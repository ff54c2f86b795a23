// How a run of the virtual PC ended.
#pragma once

#include <string>

namespace pc {

struct RunResult {
    enum class End { Returned, Terminated, BudgetExceeded };
    End end = End::Returned;
    int returnCode = -1;     // with Terminated
    bool endedByDos = false; // with Terminated: DOS ended it on a break or a critical error
    std::string message;     // with BudgetExceeded, or endedByDos: what ran out, where; why
    // The program's own 4Ch with that code.
    bool terminated(int code) const {
        return end == End::Terminated && !endedByDos && returnCode == code;
    }
};

} // namespace pc

/*
 * Turns a finished sweep into CSV and WAV contents and passes both in one call, so that the pair
 * shares a number.
 */
#include "hosted/sweep_files.h"

#include "output/whole_file.h"

namespace hosted {

bool writeNumberedSweep(const live::Sweep& sweep, std::string& message) {
    if (sweep.number == 0) {
        message = "no sweep is finished yet: nothing written";
        return false;
    }
    return output::writeNumbered({{"csv", live::sweepCsv(sweep)}, {"wav", live::sweepWav(sweep)}},
                                 message);
}

} // namespace hosted

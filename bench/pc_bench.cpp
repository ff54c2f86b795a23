// How fast the virtual PC serves the two calls that long runs are made of: a store into window
// A and a port access, each with the event log on and off. Prints operations per host second,
// the best of several repeats; it measures, it does not judge.
//
//   pc_bench [operations] [repeats]      (defaults 2000000 and 5)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "pc/machine.h"
#include "platform/platform.h"

namespace {

// Host seconds of `loop` run on a fresh machine, with the log on or off, in mode 103h.
double timeRun(bool logging, const std::function<void()>& loop) {
    pc::Machine machine;
    machine.setBudget(~pc::Nanoseconds(0), ~uint64_t(0));
    machine.log().setEnabled(logging);
    machine.log().setLogVideoStores(logging);
    double seconds = 0;
    pc::RunResult result = machine.run([&] {
        VbeRegisters regs{0x4F02, 0x0103, 0, 0};
        vbeCall(regs, nullptr);
        auto start = std::chrono::steady_clock::now();
        loop();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    if (result.end != pc::RunResult::End::Returned) {
        std::fprintf(stderr, "pc_bench: the run ended early: %s\n", result.message.c_str());
        std::exit(1);
    }
    return seconds;
}

double bestRate(uint64_t operations, int repeats, bool logging, const std::function<void()>& loop) {
    double best = 0;
    for (int r = 0; r < repeats; ++r) {
        double rate = double(operations) / timeRun(logging, loop);
        if (rate > best) best = rate;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    uint64_t operations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
    int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    if (operations == 0 || repeats <= 0) {
        std::fprintf(stderr, "usage: pc_bench [operations] [repeats]\n");
        return 2;
    }

    // A sweep's worth of stores across the window, and the two polls of the sampling loop: the
    // DSP's read status and the VGA's input status.
    auto stores = [operations] {
        for (uint64_t i = 0; i < operations; ++i) videoStoreByte(uint16_t(i * 801), uint8_t(i));
    };
    volatile uint8_t sink = 0;
    auto ports = [operations, &sink] {
        for (uint64_t i = 0; i < operations; ++i) sink = portIn(i & 1 ? 0x3DA : 0x22E);
    };

    std::printf("virtual PC, %llu operations a figure, best of %d\n",
                static_cast<unsigned long long>(operations), repeats);
    std::printf("%-18s %14s %14s\n", "per second", "log on", "log off");
    std::printf("%-18s %14.0f %14.0f\n", "window stores",
                bestRate(operations, repeats, true, stores),
                bestRate(operations, repeats, false, stores));
    std::printf("%-18s %14.0f %14.0f\n", "port accesses",
                bestRate(operations, repeats, true, ports),
                bestRate(operations, repeats, false, ports));
    return 0;
}

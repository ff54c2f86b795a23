// The hosted platform: every service goes to the virtual PC that is running the program.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

#include "pc/machine.h"

namespace {

// Finds the running machine for the wrappers below or ends the process, so each can use the result
// without a null check. `call` serves only the message.
pc::Machine& machine(const char* call) {
    // Looked up afresh on every call and not cached, so a later run with another machine is
    // reached.
    pc::Machine* m = pc::Machine::active();
    if (!m) {
        std::fprintf(stderr, "platform call %s outside pc::Machine::run: no machine to reach\n",
                     call);
        std::abort();
    }
    return *m;
}

} // namespace

uint8_t portIn(uint16_t port) {
    return machine("portIn").portIn(port);
}
void portOut(uint16_t port, uint8_t value) {
    machine("portOut").portOut(port, value);
}
void interruptsOff() {
    machine("interruptsOff").cli();
}
void interruptsOn() {
    machine("interruptsOn").sti();
}
// The offset is 16 bits wide, so a caller's sum wraps within the window: FFFFh + 1 stores at 0.
void videoStoreByte(uint16_t offset, uint8_t value) {
    machine("videoStoreByte").videoStore(offset, value);
}

void biosSetVideoMode(uint8_t mode) {
    machine("biosSetVideoMode").biosSetVideoMode(mode);
}
uint16_t vbeCall(VbeRegisters& regs, void* buffer) {
    return machine("vbeCall").vbeCall(regs, buffer);
}

bool biosKeyWaiting() {
    return machine("biosKeyWaiting").keyWaiting();
}
uint16_t biosReadKey() {
    return machine("biosReadKey").readKey();
}

// The result passes through uninverted, here and in the read and close: true has to mean failure,
// as loadFont takes it.
bool dosOpenRead(const char* fileName, uint16_t& handle) {
    return machine("dosOpenRead").dosOpen(fileName, handle);
}
bool dosRead(uint16_t handle, void* destination, uint16_t count, uint16_t& bytesRead) {
    return machine("dosRead").dosRead(handle, destination, count, bytesRead);
}
bool dosClose(uint16_t handle) {
    return machine("dosClose").dosClose(handle);
}
void dosWriteChar(uint8_t character) {
    machine("dosWriteChar").dosWriteChar(character);
}

FarAddress dosGetVector(uint8_t vectorNumber) {
    return machine("dosGetVector").dosGetVector(vectorNumber);
}
void dosSetVector(uint8_t vectorNumber, FarAddress handler) {
    machine("dosSetVector").dosSetVector(vectorNumber, handler);
}
// Declared [[noreturn]], so the machine's call must leave by some way other than returning;
// running off the end here would be undefined behaviour.
void dosTerminate(uint8_t returnCode) {
    machine("dosTerminate").dosTerminate(returnCode);
}

uint16_t farReadWord(FarAddress address) {
    return machine("farReadWord").farReadWord(address);
}
FarAddress interruptEntryAddress(InterruptEntry entry) {
    return machine("interruptEntryAddress").entryAddress(entry);
}

// Returning is the break handler's whole answer.
extern "C" void breakHandler() {}
// The entry has no parameters or return value, so its answer is left in AL of the exit registers.
extern "C" void criticalErrorHandler() {
    machine("criticalErrorHandler").dos().exitRegisters().al = 3; // fail
}

// irq5.S reaches the sound subsystem's data by symbol and offset; these are the offsets it uses.
#include <stddef.h>

#include "sound/sound.h"

static_assert(offsetof(DspPorts, basePort) == 0, "irq5.S reads basePort as dspPorts' first word");
static_assert(sizeof(dspPorts.basePort) == 2, "irq5.S reads basePort as a 16-bit word");
static_assert(sizeof(transferDone) == 1, "irq5.S stores transferDone as a byte");

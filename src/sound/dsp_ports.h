// The DSP's ports as offsets from the card's base. Plain macros, so that the interrupt entry's
// assembly reads the same numbers as the C++.
#pragma once

#define DSP_RESET_OFFSET 0x06
#define DSP_READ_DATA_OFFSET 0x0A
// Written with a byte for the DSP, read as its write-buffer status.
#define DSP_WRITE_OFFSET 0x0C
// Read as the read-buffer status; reading it acknowledges the DSP's interrupt.
#define DSP_READ_STATUS_OFFSET 0x0E

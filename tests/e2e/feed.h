// Shared by FEED's C++ and its INT 16h entry in feed_hook.S; plain macros, since the assembly
// reads them too.
#pragma once

// Key reads logged with the sample they came at; a script types far fewer.
#define FEED_KEY_LOG_SIZE 256
// The most samples FEED.DAT may hold: twenty sweeps.
#define FEED_TABLE_SIZE 16000

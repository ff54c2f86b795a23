// Shared fixture of the video and trace tests: a fresh virtual PC and the records as at load.
#pragma once

#include "machine_test.h"
#include "video/video.h"

class VideoTest : public MachineTest {};

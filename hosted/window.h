// The SDL window that shows the virtual PC's display memory and takes its keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "hosted/keys.h"
#include "live/frame.h"
#include "pc/machine.h"

namespace hosted {

// What the user did since the last look, in order.
struct WindowAction {
    enum class Kind { Key, Snapshot, Close, Export };
    Kind kind;
    uint16_t key = 0; // with Key: the BIOS word
};

class Window {
  public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    // 800 x 600 scaled by the largest whole factor that fits the desktop.
    bool open(const std::string& title, std::string& error);
    void setTitle(const std::string& title);
    std::vector<WindowAction> poll();
    // Draws the machine's screen through its palette when it changed or the window needs it:
    // `memory` is display memory as it stands, or a copy of it made earlier.
    void show(const pc::Machine& machine, const std::vector<uint8_t>& memory);

  private:
    static constexpr int width = 800, height = 600;
    SDL_Window* window_ = nullptr;
    SDL_Surface* frame_ = nullptr; // the screen at 1:1, 32 bits a pixel
    KeyTranslator keys_;
    live::Frame shown_;
    bool shownGraphics_ = false;
    bool needsDrawing_ = true;
};

} // namespace hosted

/*
 * Opens an SDL window, turns its events into actions and paints the machine's screen on it.
 * Changed rows go from shown_ into frame_, a picture at 1:1, which show() then scales onto the
 * window's surface. poll() and show() are tied by needsDrawing_: an exposed or resized window sets
 * it, and the next show() paints even if the machine's screen stands still. open() has to succeed
 * before show(), which uses frame_ unchecked.
 */
#include "hosted/window.h"

#include <algorithm>
#include <cstring>

#include "hosted/quiet.h"

namespace hosted {

// Also clears up after an open() that failed halfway, since each step is undone only if it was
// done. The surface from SDL_GetWindowSurface belongs to the window and is not freed here.
Window::~Window() {
    if (frame_) SDL_FreeSurface(frame_);
    if (window_) SDL_DestroyWindow(window_);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::open(const std::string& title, std::string& error) {
    // A plain window surface, no OpenGL: where GL is done in software (a virtual X server, a
    // machine without a GPU driver) it would cost more than the whole virtual PC.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Lasts until open() returns by whichever path; failures are reported through `error` instead.
    QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to drivers that draw into memory nobody sees.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        error = "no display to open a window on (SDL's video driver is \"" + std::string(driver) +
                "\")";
        return false;
    }
    int scale = 1;
    SDL_Rect desk;
    if (SDL_GetDisplayUsableBounds(0, &desk) == 0) {
        // Integer division: a usable area of 2560 x 1400 gives min(3, 2) = 2. One smaller than 800
        // x 600 gives 0, which is raised to 1.
        scale = std::max(1, std::min(desk.w / width, desk.h / height));
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width * scale, height * scale, SDL_WINDOW_RESIZABLE);
    if (window_) {
        SDL_SetWindowMinimumSize(window_, width, height);
        // In the window's own format when it has 32 bits a pixel, so that showing is a copy.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        uint32_t format = surface && surface->format->BytesPerPixel == 4
                              ? surface->format->format
                              : uint32_t(SDL_PIXELFORMAT_ARGB8888);
        frame_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, format);
    }
    if (frame_) {
        const SDL_PixelFormat* f = frame_->format;
        // The same channel shifts as frame_, so that show() can copy rows with memcpy and convert
        // nothing.
        shown_ = live::Frame({f->Rshift, f->Gshift, f->Bshift, f->Amask});
    }
    // Covers both failures: without a window, frame_ was never made and is still null.
    if (!frame_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    SDL_StartTextInput();
    return true;
}

void Window::setTitle(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
}

std::vector<WindowAction> Window::poll() {
    std::vector<WindowAction> actions;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            actions.push_back({WindowAction::Kind::Close});
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                actions.push_back({WindowAction::Kind::Close});
            } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                needsDrawing_ = true;
            }
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.scancode == SDL_SCANCODE_F10) {
                // Ours too: the sweep on the screen as files.
                if (!e.key.repeat) actions.push_back({WindowAction::Kind::Export});
                // The translator still sees the key, but its result is dropped, so no Key action
                // follows.
                keys_.press(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod);
            } else if (e.key.keysym.scancode == SDL_SCANCODE_F12) {
                // Ours, not the program's; a held key writes one picture.
                if (!e.key.repeat) actions.push_back({WindowAction::Kind::Snapshot});
                keys_.press(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod);
            } else if (auto word =
                           keys_.press(e.key.keysym.scancode, e.key.keysym.sym, e.key.keysym.mod)) {
                actions.push_back({WindowAction::Kind::Key, *word});
            }
            break;
        case SDL_TEXTINPUT:
            // One text event can carry several words; each becomes an action of its own, in order.
            for (uint16_t word : keys_.text(e.text.text)) {
                actions.push_back({WindowAction::Kind::Key, word});
            }
            break;
        default:
            break;
        }
    }
    return actions;
}

void Window::show(const pc::Machine& machine, const std::vector<uint8_t>& memory) {
    live::Frame::Rows rows = shown_.update(machine.vbe(), machine.vga(), memory);
    // Only a frame of exactly 800 x 600 is copied; at any other size the picture is black. Going
    // from one to the other counts as a change even when no row did.
    bool graphics = shown_.width() == width && shown_.height() == height;
    bool changed = graphics != shownGraphics_ || (graphics && !rows.empty());
    shownGraphics_ = graphics;
    if (!changed && !needsDrawing_) return;
    needsDrawing_ = false;

    if (graphics) {
        for (size_t y = rows.first; y < rows.end; ++y) {
            // frame_ steps by its pitch, in bytes, which SDL may pad beyond 800 * 4; shown_ has
            // its rows packed 800 pixels apart.
            std::memcpy(static_cast<uint8_t*>(frame_->pixels) + y * size_t(frame_->pitch),
                        shown_.pixels() + y * width, width * 4);
        }
    } else {
        SDL_FillRect(frame_, nullptr, SDL_MapRGB(frame_->format, 0, 0, 0)); // text mode
    }

    // The largest whole factor that fits the window, centred on black.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // Fetched anew for each drawing, because SDL invalidates the old surface when the window is
    // resized.
    if (!surface) return;
    int scale = std::max(1, std::min(surface->w / width, surface->h / height));
    // A 1700 x 1300 surface gives scale 2 and a 1600 x 1200 picture at (50, 50). On a surface
    // smaller than the picture the offsets turn negative and the blit clips the edges.
    SDL_Rect to{(surface->w - width * scale) / 2, (surface->h - height * scale) / 2, width * scale,
                height * scale};
    if (to.x > 0 || to.y > 0) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (scale == 1) {
        SDL_BlitSurface(frame_, nullptr, surface, &to);
    } else {
        SDL_BlitScaled(frame_, nullptr, surface, &to);
    }
    SDL_UpdateWindowSurface(window_);
}

} // namespace hosted

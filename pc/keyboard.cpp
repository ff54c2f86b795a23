// The BIOS keyboard buffer and the keys a script presses into it.
#include "pc/keyboard.h"

#include <algorithm>

namespace pc {

// Scripted keys wait in two sorted lists, one by virtual time and one by sample count, until
// pressDue() or samplesRead() moves those that are due through push() into the bounded queue.
// check(), read() and takeCtrlC() look only at the head of that queue, so keys come out in the
// order they went in.
uint16_t Keyboard::key(char ascii) {
    // Scan codes of the US layout, by row; a shifted character shares its key's code.
    static constexpr const char* rows[][2] = {
        {"1234567890-=", "!@#$%^&*()_+"},
        {"qwertyuiop[]", "QWERTYUIOP{}"},
        {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {"\\zxcvbnm,./", "|ZXCVBNM<>?"},
    };
    // The scan code is the row's first code plus the column: 's' is column 1 of the third row, so
    // 1Eh + 1 = 1Fh and the key is 1F73h.
    static constexpr uint8_t firstScan[] = {0x02, 0x10, 0x1E, 0x2B};
    // The cast keeps a negative char from sign-extending over the scan code.
    auto code = [ascii](uint8_t scan) { return uint16_t(scan << 8 | uint8_t(ascii)); };
    switch (ascii) {
    case '\x1B':
        return esc;
    case '\r':
    case '\n':
        return enter;
    case ' ':
        return space;
    case '\t':
        return code(0x0F);
    case '\b':
        return code(0x0E);
    default:
        break;
    }
    for (int row = 0; row < 4; ++row) {
        for (const char* keys : rows[row]) {
            for (int i = 0; keys[i]; ++i) {
                if (keys[i] == ascii) {
                    // The backslash sits before z but has scan code 2Bh, z starts at 2Ch.
                    if (row == 3) return code(uint8_t(i == 0 ? 0x2B : 0x2C + i - 1));
                    return code(uint8_t(firstScan[row] + i));
                }
            }
        }
    }
    // A character outside the table keeps its ASCII with scan code 0: 03h gives 0003h, which
    // takeCtrlC() still accepts.
    return code(0);
}

bool Keyboard::push(uint16_t key) {
    if (buffer_.size() >= capacity) {
        ++lost_;
        return false;
    }
    buffer_.push_back(key);
    return true;
}

void Keyboard::pressAt(Nanoseconds time, uint16_t key) {
    // Inserting after equal times keeps keys in call order, which type() needs for its text to
    // arrive unscrambled.
    auto at = std::upper_bound(timed_.begin(), timed_.end(), time,
                               [](Nanoseconds t, const auto& entry) { return t < entry.first; });
    timed_.insert(at, {time, key});
}

void Keyboard::pressAfterSample(uint64_t n, uint16_t key) {
    auto at = std::upper_bound(afterSample_.begin(), afterSample_.end(), n,
                               [](uint64_t s, const auto& entry) { return s < entry.first; });
    afterSample_.insert(at, {n, key});
}

void Keyboard::type(Nanoseconds time, const std::string& ascii) {
    for (char c : ascii) pressAt(time, key(c));
}

void Keyboard::pressDue(Nanoseconds now) {
    size_t n = 0;
    while (n < timed_.size() && timed_[n].first <= now) push(timed_[n++].second);
    // Keys that push() refused leave the script too; they are counted as lost, not retried.
    timed_.erase(timed_.begin(), timed_.begin() + n);
}

void Keyboard::samplesRead(uint64_t samples) {
    size_t n = 0;
    // With <=, a count that jumps past several entries still presses them all, in order.
    while (n < afterSample_.size() && afterSample_[n].first <= samples)
        push(afterSample_[n++].second);
    afterSample_.erase(afterSample_.begin(), afterSample_.begin() + n);
}

bool Keyboard::check() {
    bool waits = !buffer_.empty();
    bus_.record(EventKind::KeyCheck, 0, waits);
    return waits;
}

uint16_t Keyboard::read() {
    uint16_t key = buffer_.front();
    buffer_.pop_front();
    bus_.record(EventKind::KeyRead, 0, key);
    return key;
}

bool Keyboard::takeCtrlC() {
    // Only the low byte counts, so 2E03h matches and Ctrl-Break's 0000h does not; a Ctrl-C behind
    // another key stays queued.
    if (buffer_.empty() || uint8_t(buffer_.front()) != 0x03) return false;
    buffer_.pop_front();
    return true;
}

} // namespace pc

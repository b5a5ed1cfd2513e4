#pragma once

#include <cstdint>
#include <memory>

struct wl_buffer;
struct wl_shm;

namespace lumenveil {

// One buffer of premultiplied ARGB pixels in memory shared with the compositor. It is busy
// from the commit that shows it until the compositor releases it; only then may it be drawn
// into again.
class ShmBuffer {
public:
    // Nothing when the memory cannot be had.
    static std::unique_ptr<ShmBuffer> create(wl_shm* shm, int width, int height);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* buffer() const { return buffer_; }
    std::uint32_t* pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool busy() const { return busy_; }
    // Shown at least once; until then every pixel is zero, as the kernel gave the memory.
    bool used() const { return used_; }
    void markBusy() {
        busy_ = true;
        used_ = true;
    }

private:
    ShmBuffer() = default;
    static void released(void* data, wl_buffer* buffer);

    wl_buffer* buffer_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
    std::size_t bytes_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool busy_ = false;
    bool used_ = false;
};

} // namespace lumenveil

/*
 * Checks the type and size on the open descriptor, not on the path, so they are those of the very
 * file that is read; every failure after the open leaves by one exit that closes the descriptor.
 */
#include "base/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenveil {

RegularFileRead readRegularFile(const std::string& path, std::size_t maximumBytes) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer, before its type could be
    // checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return {{}, errno};
    }
    RegularFileRead result;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        result.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else if (static_cast<std::size_t>(info.st_size) > maximumBytes) {
        result.error = EFBIG;
    } else {
        result.bytes.reserve(static_cast<std::size_t>(info.st_size));
        std::uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                result.bytes.insert(result.bytes.end(), buffer, buffer + n);
                // The file may grow after fstat, or report a size of 0 while holding data, so the
                // limit is checked again on what was really read.
                if (result.bytes.size() > maximumBytes) {
                    result.error = EFBIG;
                    break;
                }
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                result.error = errno;
                break;
            }
        }
    }
    ::close(fd);
    if (result.error != 0) {
        result.bytes.clear();
    }
    return result;
}

} // namespace lumenveil

// Reading a picture or any file another program named, without ever blocking on it.
#include "base/RegularFile.h"

#include "TestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumenveil {
namespace {

TEST(RegularFile, OnlyRegularFilesOfAtMostTheSizeAreRead) {
    testing::TemporaryDirectory dir;
    testing::writeFile(dir / "small", "abc");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    struct Case {
        std::string name;
        std::size_t maximum;
        int error;
        std::size_t bytes;
    };
    const Case cases[] = {{"small", 10, 0, 3},
                          {"small", 2, EFBIG, 0},
                          {"fifo", 10, EINVAL, 0}, // returns at once: nobody writes to it
                          {".", 10, EISDIR, 0},
                          {"missing", 10, ENOENT, 0}};
    for (const auto& c : cases) {
        const auto read = readRegularFile((dir / c.name).string(), c.maximum);
        EXPECT_EQ(read.error, c.error) << c.name;
        EXPECT_EQ(read.bytes.size(), c.bytes) << c.name;
    }
}

} // namespace
} // namespace lumenveil

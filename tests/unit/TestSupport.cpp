/*
 * Gives tests a scratch directory that lasts as long as its object, and reads and writes whole
 * files as unaltered bytes.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumenveil::testing {

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp writes the final name over the X's, so it needs a string it can change.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumenveil-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // A test may have taken away the owner's rights, which would block the removal. Errors are
    // dropped because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace lumenveil::testing

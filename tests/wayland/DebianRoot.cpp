#include "DebianRoot.h"

#include <cstdlib>
#include <filesystem>

namespace lumenveil::testing {

DebianRoot DebianRoot::named(const std::string& name) {
    DebianRoot root;
    root.name_ = name;
    const char* base = std::getenv("LUMENVEIL_ROOTS");
    root.directory_ = std::string(base && *base ? base : LUMENVEIL_ROOTS_DEFAULT) + "/" + name;
    return root;
}

std::string DebianRoot::whyNotReady() const {
    if (isHost() || std::filesystem::exists(directory_ + "/.lumenveil-root")) {
        return "";
    }
    return "the Debian root " + name_ + " is not made at " + directory_ +
           " (ctest runs DebianRoot." + name_ + " first; or scripts/debian-root)";
}

std::vector<std::string> DebianRoot::command(const std::vector<std::string>& arguments) const {
    if (isHost()) {
        return arguments;
    }
    std::vector<std::string> command{
        LUMENVEIL_DEBIAN_ROOT_SCRIPT, "enter",  directory_,          "--bind",
        LUMENVEIL_SOURCE_DIR,         "--bind", LUMENVEIL_BUILD_DIR, "--"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

} // namespace lumenveil::testing

#pragma once

#include <string>

namespace lumenveil {

// Opens a web page in the user's browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no program could take the address.
    virtual bool openURL(const std::string& url) = 0;
};

} // namespace lumenveil

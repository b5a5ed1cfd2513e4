// The cover picture's bookmark as the settings file stores it (base64 text), decoded and
// resolved; what decodes survives being encoded again.
#include "platform/qt/PathBookmarks.h"
#include "prefs/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumenveil;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PathBookmarks bookmarks;
    if (const auto bytes = decodeBase64(text)) {
        if (decodeBase64(encodeBase64(*bytes)) != bytes) {
            std::abort();
        }
        (void)bookmarks.resolve(*bytes);
    }
    // The raw bytes too: a bookmark read from anywhere else.
    (void)bookmarks.resolve(Bytes(data, data + size));
    return 0;
}

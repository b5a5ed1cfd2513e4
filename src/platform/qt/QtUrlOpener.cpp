/*
 * Parses an address strictly, so that a malformed one returns false instead of being repaired,
 * before the desktop gets it.
 */
#include "platform/qt/QtUrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace lumenveil {

bool QtUrlOpener::openURL(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != "https" && parsed.scheme() != "http")) {
        return false;
    }
    return QDesktopServices::openUrl(parsed);
}

} // namespace lumenveil

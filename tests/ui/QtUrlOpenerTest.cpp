/*
 * Checks which addresses the opener hands to the desktop. The handlers for https and file both
 * lead to one recording object, so a file address that got through would show up there as a second
 * entry instead of starting a program.
 */
#include "platform/qt/QtUrlOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

// Receives what would have gone to the browser.
class Catcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(QtUrlOpenerTest, OnlyWebAddressesReachTheBrowser) {
    int argc = 1;
    char name[] = "lumenveil-tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    Catcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QtUrlOpener opener;
    EXPECT_TRUE(opener.openURL("https://example.org/contact"));
    EXPECT_FALSE(opener.openURL("file:///etc/passwd"));
    EXPECT_FALSE(opener.openURL("not a url"));
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0].toString(), "https://example.org/contact");
    // Handlers are registered for the whole process and point at the local catcher, so both go
    // before it is destroyed.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
}

} // namespace
} // namespace lumenveil

#include "QtUrlOpenerTest.moc"

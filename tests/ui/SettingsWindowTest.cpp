// The settings window's pages against the real engine and store on the fake platform.
#include "DesktopWidgets.h"
#include "app/SharedInstances.h"
#include "controls/HotkeyController.h"
#include "controls/KeyboardShortcuts.h"
#include "overlay/OverlayEngine.h"
#include "platform/LoginItem.h"
#include "platform/fake/FakeBackgroundWork.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtImageCodec.h"
#include "platform/qt/XdgAutostart.h"
#include "prefs/AppDefaults.h"
#include "prefs/SettingsKeys.h"
#include "settings/AppearanceSettingsView.h"
#include "settings/ColorWell.h"
#include "settings/DimmingSettingsView.h"
#include "settings/ExcludedAppsList.h"
#include "settings/GeneralRules.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsPresenter.h"
#include "settings/SettingsTabController.h"
#include "settings/ShortcutRecorder.h"
#include "settings/ShortcutsSettingsView.h"
#include "settings/WindowFit.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

// Keeps the login entry in memory, so a page can switch it without touching the real autostart
// folder. With works cleared, setEnabled() fails and leaves enabled as it was, which lets a test
// tell the state a page asked for from the state it got.
struct MemoryLoginItem final : LoginItem {
    bool isEnabled() override { return enabled; }
    bool setEnabled(bool on) override {
        if (!works) {
            return false;
        }
        enabled = on;
        return true;
    }
    // The page quotes this path when a change fails, and the failure test looks for it in the
    // labels.
    std::string location() const override { return "/tmp/autostart/lumenveil.desktop"; }
    bool enabled = false;
    bool works = true;
};

TEST(ExcludedApps, TrimmingDuplicatesAndRemoval) {
    struct Case {
        const char* stored;
        std::vector<std::string> shown;
    };
    // The text is split at commas, each piece is trimmed of spaces and tabs, and blank pieces
    // vanish: the first text has four pieces, of which two are left. Repeats are kept, so "x,x"
    // makes two rows.
    const Case cases[] = {
        {" com.a.A , \t ,com.b.B,", {"com.a.A", "com.b.B"}},
        {"", {}},
        {"x,x", {"x", "x"}},
        {",,", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(excludedIDs(c.stored), c.shown) << c.stored;
    }
    // Removing writes the text anew from the trimmed entries, so the blank pieces disappear along
    // with com.b.B.
    EXPECT_EQ(withoutExcluded(" com.a.A , \t ,com.b.B,", "com.b.B"), "com.a.A");
    EXPECT_EQ(withExcluded(" a , b", "a"), " a , b") << "listed already: the text stays";
    // A real addition tidies the text: the two old entries lose their spaces when the third is
    // joined on.
    EXPECT_EQ(withExcluded(" a , b", "c"), "a,b,c");
    EXPECT_EQ(withoutExcluded("x,y,x", "x"), "y") << "both copies go";
}

TEST(ExcludedApps, RunningAppsAreOthersOncePerIdSortedByNameWithoutOneFirst) {
    // Seven processes, of which four remain: 99 is passed below as our own, the second org.b
    // repeats the first, and the last has no id to store.
    const std::vector<RunningApplication> running{
        {1, "org.b", "beta"},  {2, "org.z", "Zeta"},
        {5, "org.b", "beta"},  {99, "lumenveil", "Lumenveil"},
        {4, "org.a", "alpha"}, {6, "org.nameless", ""},
        {7, "", "No id"}};
    std::vector<std::string> ids;
    std::vector<std::string> names;
    for (const auto& app : runningApps(running, 99)) {
        ids.push_back(app.id);
        names.push_back(app.name);
    }
    // The names compare as "" before "Zeta" before "alpha" before "beta", so the order of the ids
    // follows the names and not the ids themselves.
    EXPECT_EQ(ids, (std::vector<std::string>{"org.nameless", "org.z", "org.a", "org.b"}))
        << "a missing name sorts as empty text, capitals before small letters; ours, repeats "
           "and apps without an id are left out";
    EXPECT_EQ(names.front(), "org.nameless") << "shown by its id";
}

TEST(WindowFit, KeepsTheTopEdgeAndStaysInTheAvailableArea) {
    const QRect available(0, 30, 1000, 700);
    struct Case {
        int height;
        std::optional<QRect> fitted;
    };
    // The area reaches from y 30 to y 730, which leaves 630 below the window's top at y 100. A
    // height of 600 fits in place; 650 would overrun by 20 and moves the top up to 80; 2000 is
    // capped to the full 700 and starts at 30.
    const QRect current(100, 100, 600, 400);
    const Case cases[] = {
        {600, QRect(100, 100, 600, 600)}, // grows downward
        {300, QRect(100, 100, 600, 300)}, // shrinks, top kept
        {400, std::nullopt},              // same height: untouched
        {2000, QRect(100, 30, 600, 700)}, // taller than the screen: capped and moved up
        {650, QRect(100, 80, 600, 650)},  // would run off the bottom: moved up
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fittedWindowGeometry(current, c.height, available), c.fitted) << c.height;
    }
}

// A picture of varied pixels saved whole, and a copy cut inside its pixel data: the copy's
// header reads, its picture does not.
void savePictureAndCutShort(const std::filesystem::path& whole, const std::filesystem::path& cut) {
    // The pixels vary so that the file does not compress to almost nothing; half of it then still
    // holds the header and some of the pixel data. x * 4 and y * 4 reach 252 at most, and the
    // product is taken modulo 256 to fit a colour channel.
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            picture.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
        }
    }
    // No format is given, so Qt takes it from the file's suffix; the .png in the callers' names
    // matters.
    picture.save(QString::fromStdString(whole.string()));
    // copy_file throws when the target exists, so the folder must not already hold a cut picture.
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
}

// Common ground for the page tests. Pages built from services() work on one store and one fake
// platform. A test typically changes the store or a control, calls settle() so that the
// consequences run, and then reads the page, the store or the fakes.
class SettingsPagesTest : public ::testing::Test, protected DesktopWidgets {
protected:
    // The picker callback captures the fixture and reads chosen at the moment the page asks, so a
    // test sets chosen first and calls chooseImage() after. No worker or codec is set here; tests
    // that need them add them to the returned value before building the page.
    SettingsServices services() {
        return SettingsServices{store,
                                fake.systemVersion,
                                shared.engine(),
                                login,
                                fake.windowServer,
                                fake.fileBookmarks,
                                fake.wallpaper,
                                fake.screens,
                                4242,
                                [this] { return chosen; },
                                fake.appearance,
                                shared.hotkeyController(),
                                shared.keyboardShortcuts(),
                                fake.keyboardLayout,
                                [](std::uint32_t code) -> std::optional<std::uint32_t> {
                                    // The test's key codes: X code 10 + n is Carbon n.
                                    return code >= 10 ? std::optional(code - 10) : std::nullopt;
                                }};
    }
    // Outlives the pages a test builds, so the test can read what a page did to the entry or make
    // the next change fail.
    MemoryLoginItem login;
    // The file picker's next answer; no value stands for a cancelled dialog.
    std::optional<QString> chosen;
};

TEST_F(SettingsPagesTest, TheTopWindowsStepperKeepsItsRangeAndNeedsTopWindowsMode) {
    GeneralSettingsView page(services());
    auto* row = page.findChild<QWidget*>("settings.isolateCount");
    auto* label = row->findChild<QLabel*>();
    const auto buttons = row->findChildren<QToolButton*>();
    // The first button lowers the count and the second raises it. Both are used by index, so the
    // test stops here if there are not two.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_FALSE(buttons[0]->isEnabled()) << "not below 1";
    // Seven steps up from 1 would reach 8; the range has to stop them at 5.
    for (int i = 0; i < 7; ++i) {
        page.stepCount(1);
    }
    settle();
    EXPECT_EQ(integerValue(*store.object(keys::isolateCount)), 5);
    EXPECT_FALSE(buttons[1]->isEnabled()) << "not above 5";
    EXPECT_EQ(label->text(), "Top windows: 5");

    // Written past the page, so the stepper's limit does not apply. The label must tell the stored
    // 9 rather than a clamped 5, while the row is disabled because this mode does not use the
    // count.
    store.setString(keys::isolateMode, "activeApp");
    store.setInteger(keys::isolateCount, 9);
    settle();
    EXPECT_FALSE(row->isEnabled());
    EXPECT_EQ(label->text(), "Top windows: 9") << "shown as stored";
}

// The excluded apps are rows of a list view: a button or the Delete key removes one, and a
// change of the store touches only the rows that changed, however long the list.
TEST_F(SettingsPagesTest, TheExcludedListRemovesRowsAndChangesOnlyWhatChanged) {
    // Row numbers below count the trimmed entries, not the pieces of the text: org.b is the third
    // piece but row 1.
    store.setString(keys::excludedBundleIDs, " org.a , ,org.b,");
    GeneralSettingsView page(services());
    // The remove button is hit by its position in the viewport, not through a widget of its own,
    // so the page needs a size and has to be shown before removeButtonRect() gives a place to
    // click.
    page.resize(600, 600);
    page.show();
    settle();
    auto* list = page.findChild<ExcludedAppsList*>(QStringLiteral("settings.exclude.list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ids(), (std::vector<std::string>{"org.a", "org.b"}));
    EXPECT_TRUE(list->isVisible());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->removeButtonRect(1).center());
    settle();
    EXPECT_EQ(store.stringForKey(keys::excludedBundleIDs), "org.a");
    // Delete acts on the current row, so one is made current first. After the click above org.a is
    // the one row left.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Delete);
    settle();
    EXPECT_EQ(store.stringForKey(keys::excludedBundleIDs), "");
    EXPECT_FALSE(list->isVisible()) << "an empty list shows \"None\" instead";

    std::string many;
    for (int i = 0; i < 10000; ++i) {
        many += (i ? "," : "") + std::string("app.") + std::to_string(i);
    }
    store.setString(keys::excludedBundleIDs, many);
    settle();
    ASSERT_EQ(list->ids().size(), 10000u);
    // Attached after the long list is in, so the spies count later changes alone. A model reset
    // would end with the same ids and pass a check of the contents, but it makes the view drop its
    // selection and current row.
    QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(list->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(list->model(), &QAbstractItemModel::modelReset);
    store.setInteger(keys::isolateCount, 3);
    settle();
    EXPECT_EQ(inserted.count() + removed.count() + reset.count(), 0) << "another setting";
    page.addExcluded("org.new");
    settle();
    ASSERT_EQ(inserted.count(), 1);
    // Arguments 1 and 2 of the signal are the first and last row concerned; equal values mean a
    // single row. The ids count from 0, so 10000 is the place right after the last one, and
    // app.5000 further down sits at row 5000.
    EXPECT_EQ(inserted[0][1].toInt(), 10000) << "one row appended";
    EXPECT_EQ(inserted[0][2].toInt(), 10000);
    page.removeExcluded("app.5000");
    settle();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 5000);
    EXPECT_EQ(removed[0][2].toInt(), 5000) << "one row removed";
    EXPECT_EQ(reset.count(), 0);
}

TEST(ExcludedApps, AVeryLongIdentifierIsShownByItsEnds) {
    EXPECT_EQ(shownExcludedID("org.example.App"), QStringLiteral("org.example.App"));
    const std::string huge = "head" + std::string(900000, 'x') + "tail";
    // 900008 characters have to come out as 201 at most, with both ends kept so that long ids can
    // still be told apart.
    const QString shown = shownExcludedID(huge);
    EXPECT_LE(shown.size(), 201);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("headx")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("xtail")));
    // A cut never splits a character: "é" is two bytes in UTF-8.
    std::string accents;
    // A cut between the two bytes of a letter would leave invalid UTF-8, which Qt decodes to the
    // replacement character. Its absence shows that the cuts fall between letters.
    for (int i = 0; i < 300; ++i) {
        accents += "é";
    }
    EXPECT_FALSE(shownExcludedID(accents).contains(QChar::ReplacementCharacter));
}

// Apps on another workspace or minimised are offered too: the list is the running
// applications, not the windows on screen.
TEST_F(SettingsPagesTest, AddRunningAppOffersAppsThatAreNotOnScreen) {
    // Given as Mail, then Chat: the menu has to sort them by name.
    fake.windowServer.running = {{10, "org.example.Mail", "Mail"},
                                 {11, "org.example.Chat", "Chat"}};
    GeneralSettingsView page(services());
    // The page is not shown in this test, so its first load is asked for by hand before the menu
    // is read.
    page.loadOnce();
    QStringList offered;
    for (const QAction* action :
         page.findChild<QToolButton*>("settings.exclude.add")->menu()->actions()) {
        offered.push_back(action->text());
    }
    EXPECT_EQ(offered, (QStringList{"Chat", "Mail"}));
}

// On KWin with every effect off the script runs first: the menu is filled when its answer
// comes, and the page asks once.
TEST_F(SettingsPagesTest, AddRunningAppIsFilledWhenTheAnswerComesLater) {
    fake.windowServer.answersLater = true;
    GeneralSettingsView page(services());
    page.loadOnce();
    const QMenu* menu = page.findChild<QToolButton*>("settings.exclude.add")->menu();
    EXPECT_TRUE(menu->actions().isEmpty());
    fake.windowServer.running = {{10, "org.example.Mail", "Mail"}};
    fake.windowServer.answerAsked();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Mail"));
    page.loadOnce();
    fake.windowServer.running.push_back({11, "org.example.Chat", "Chat"});
    fake.windowServer.answerAsked();
    EXPECT_EQ(menu->actions().size(), 1) << "asked once";
}

TEST_F(SettingsPagesTest, LaunchAtLoginShowsTheRealStateAndTheFailure) {
    GeneralSettingsView page(services());
    page.loadOnce();
    auto* box = page.findChild<QCheckBox*>("settings.launchAtLogin");
    page.setLoginItem(true);
    EXPECT_TRUE(login.enabled);
    EXPECT_TRUE(box->isChecked());
    // From here setEnabled() refuses and the entry stays on. The box has to be set back from
    // isEnabled(); if it kept what was asked for, it would say off for an entry that still starts
    // the program at login.
    login.works = false;
    page.setLoginItem(false);
    EXPECT_TRUE(box->isChecked()) << "still on, as the entry is";
    bool noteShown = false;
    // The note is found by the path in its text. isHidden() is asked and not isVisible(), because
    // the page itself is never shown and isVisible() would be false for every child of it.
    for (const auto* label : page.findChildren<QLabel*>()) {
        noteShown = noteShown || (label->text().contains("/tmp/autostart/lumenveil.desktop") &&
                                  !label->isHidden());
    }
    EXPECT_TRUE(noteShown);
}

TEST(XdgAutostartTest, TheEntryIsWrittenReadBackAndRemoved) {
    // The process id keeps simultaneous runs apart, and the folder is emptied first so that an
    // entry left by an interrupted run is not read as enabled.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("lumenveil-autostart-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    // Neither the folder nor the autostart folder inside it exists yet, so setEnabled(true) has to
    // create them. The quotes in the program's path are there to test the escaping.
    XdgAutostart item(folder / "autostart" / "lumenveil.desktop", "/opt/my \"apps\"/lumenveil");
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
    std::ifstream in(folder / "autostart" / "lumenveil.desktop");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // A quote inside a quoted Exec argument is escaped at two levels: the argument needs a
    // backslash before the quote, and the string value of a desktop entry needs that backslash
    // doubled. The file therefore holds two backslashes before each inner quote.
    EXPECT_NE(text.find("Exec=\"/opt/my \\\\\"apps\\\\\"/lumenveil\""), std::string::npos) << text;
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(std::filesystem::exists(folder / "autostart" / "lumenveil.desktop"));
    std::filesystem::remove_all(folder);
}

TEST_F(SettingsPagesTest, FocusPagePercentagesAndLivePreview) {
    DimmingSettingsView page(services());
    // Strengths are stored from 0 to 1 and shown as whole percentages with halves rounded up:
    // 0.125 is 12.5 and reads 13%.
    for (const auto& [strength, text] :
         std::vector<std::pair<double, QString>>{{0.125, "13%"}, {0, "0%"}, {1, "100%"}}) {
        store.setDouble(keys::dimIntensityLight, strength);
        settle();
        EXPECT_EQ(page.strengthText(), text) << strength;
    }
    // Moving the slider while Focus mode is off switches it on, with the new strength.
    EXPECT_FALSE(store.boolForKey(keys::focusModeEnabled));
    // The slider counts in ten-thousandths of the strength, so 3000 becomes 0.3.
    page.findChild<QSlider*>("settings.dimming.strength")->setValue(3000);
    settle();
    EXPECT_TRUE(store.boolForKey(keys::focusModeEnabled));
    EXPECT_DOUBLE_EQ(*numberValue(*store.object(keys::dimIntensityLight)), 0.3);
    EXPECT_TRUE(page.findChild<QCheckBox*>("settings.focus.enabled")->isChecked());
    // The switch turns it off and leaves the previewed value.
    page.findChild<QCheckBox*>("settings.focus.enabled")->click();
    settle();
    EXPECT_FALSE(store.boolForKey(keys::focusModeEnabled));
    EXPECT_DOUBLE_EQ(*numberValue(*store.object(keys::dimIntensityLight)), 0.3);
}

TEST_F(SettingsPagesTest, TheAlwaysSharpSwitchesStoreTheirSettingAndFollowTheStore) {
    DimmingSettingsView page(services());
    const std::pair<const char*, std::string_view> switches[] = {
        {"settings.focus.keepFullScreen", keys::keepFullScreenSharp},
        {"settings.focus.keepAlwaysOnTop", keys::keepAlwaysOnTopSharp},
    };
    // They sit in their own section, after the background's and before the tint's.
    const auto sections = page.findChildren<QGroupBox*>();
    QStringList titles;
    for (const auto* box : sections) {
        titles << box->title();
    }
    const auto sharp = titles.indexOf(QStringLiteral("Always sharp"));
    ASSERT_GE(sharp, 0) << titles.join(", ").toStdString();
    EXPECT_EQ(titles.indexOf(QStringLiteral("Background behind the focused window")), sharp - 1);
    EXPECT_EQ(titles.indexOf(QStringLiteral("Dimming")), sharp + 1);
    for (const auto& [objectName, key] : switches) {
        auto* box = page.findChild<QCheckBox*>(objectName);
        ASSERT_NE(box, nullptr) << objectName;
        EXPECT_EQ(box->parentWidget(), sections[sharp]) << objectName;
        EXPECT_FALSE(box->isChecked()) << objectName << " is off by default";
        box->click();
        settle();
        EXPECT_TRUE(store.boolForKey(key)) << objectName;
        EXPECT_FALSE(store.boolForKey(keys::focusModeEnabled)) << "no preview: no look changes";
        // A change made elsewhere (the file, another window) shows.
        store.setBool(key, false);
        settle();
        EXPECT_FALSE(box->isChecked()) << objectName;
    }
    EXPECT_EQ(page.findChild<QCheckBox*>("settings.focus.keepFullScreen")->text(),
              QStringLiteral("Keep full-screen windows sharp"));
    EXPECT_EQ(page.findChild<QCheckBox*>("settings.focus.keepAlwaysOnTop")->text(),
              QStringLiteral("Keep always-on-top windows sharp"));
}

// The brief dim's delay can be changed only while its switch is on; both are stored as they are
// changed, and a change made elsewhere shows (the delay as it is read, within its range).
TEST_F(SettingsPagesTest, TheBriefDimDelayFollowsItsSwitchAndTheStore) {
    DimmingSettingsView page(services());
    auto* box = page.findChild<QCheckBox*>("settings.dimming.briefDim");
    auto* delay = page.findChild<QDoubleSpinBox*>("settings.dimming.briefDimDelay");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(box->text(), "Dim briefly after a switch");
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(delay->isEnabled()) << "off: its delay cannot be changed";
    EXPECT_DOUBLE_EQ(delay->value(), 2.0);
    EXPECT_DOUBLE_EQ(delay->minimum(), 0.5);
    EXPECT_DOUBLE_EQ(delay->maximum(), 10.0);
    EXPECT_DOUBLE_EQ(delay->singleStep(), 0.5);
    EXPECT_EQ(delay->suffix(), " s");

    box->click();
    settle();
    EXPECT_TRUE(store.boolForKey(keys::briefDimEnabled));
    EXPECT_TRUE(delay->isEnabled());
    EXPECT_FALSE(store.boolForKey(keys::focusModeEnabled)) << "no look changed: no preview";
    delay->stepBy(-3);
    settle();
    EXPECT_EQ(store.object(keys::briefDimDelay), SettingValue(0.5));
    EXPECT_DOUBLE_EQ(delay->value(), 0.5) << "not below its range";

    store.setDouble(keys::briefDimDelay, 30.0);
    store.setBool(keys::briefDimEnabled, false);
    settle();
    EXPECT_DOUBLE_EQ(delay->value(), 10.0);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(delay->isEnabled());
    EXPECT_EQ(store.object(keys::briefDimDelay), SettingValue(30.0)) << "showing writes nothing";
}

TEST_F(SettingsPagesTest, ChoosingAnImageCancelledNotAnImageAndSuccess) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("lumenveil-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto picture = folder / "sunset.png";
    QImage(4, 4, QImage::Format_ARGB32).save(QString::fromStdString(picture.string()));
    // Has a picture's suffix, so its contents are what gets it refused.
    const auto text = folder / "notes.png";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the page reads the file.
    std::ofstream(text) << "not a picture";

    store.setString(keys::backgroundMode, "image");
    DimmingSettingsView page(services());
    // Nothing has failed yet, so this cancel must show no line at all; the cancel further down has
    // an error to keep.
    chosen = std::nullopt;
    page.chooseImage();
    EXPECT_TRUE(page.imageError().isEmpty());
    EXPECT_FALSE(store.hasStoredValue(keys::coverImageBookmark));

    chosen = QString::fromStdString(text.string());
    page.chooseImage();
    EXPECT_EQ(page.imageError(), "This image could not be read.");
    chosen = std::nullopt;
    page.chooseImage();
    EXPECT_EQ(page.imageError(), "This image could not be read.") << "a cancel keeps the line";

    // Only its header is read here: larger than the program decodes, it is refused with its size.
    const auto huge = folder / "huge.ppm";
    // The header announces 20000 × 20000 pixels of three bytes, about 1.2 GB, but only 64 bytes
    // follow. The size in the message can therefore come from the header alone.
    std::ofstream(huge) << "P6\n20000 20000\n255\n" << std::string(64, '\0');
    chosen = QString::fromStdString(huge.string());
    page.chooseImage();
    EXPECT_EQ(page.imageError(), "This image could not be read. It is 20000 × 20000 pixels; "
                                 "pictures of up to 16384 pixels on a side can be shown.");
    EXPECT_FALSE(store.hasStoredValue(keys::coverImageBookmark));

    // A real picture cut short inside its pixel data: its header reads, the picture does not.
    const auto cut = folder / "cut.png";
    // services() sets no worker, so the page answers within chooseImage() and the error is read
    // without a settle(). Reading the header is not enough here: the pixel data has to be tried
    // before anything is stored.
    savePictureAndCutShort(folder / "whole.png", cut);
    chosen = QString::fromStdString(cut.string());
    page.chooseImage();
    EXPECT_EQ(page.imageError(), "This image could not be read.");
    EXPECT_FALSE(store.hasStoredValue(keys::coverImageBookmark)) << "nothing stored";

    // The error of the cut picture is still showing; a success has to clear it.
    chosen = QString::fromStdString(picture.string());
    page.chooseImage();
    settle();
    EXPECT_TRUE(page.imageError().isEmpty());
    EXPECT_EQ(page.imageName(), "sunset.png");
    EXPECT_TRUE(store.boolForKey(keys::focusModeEnabled)) << "shown at once";

    // The picture is still readable, so the failure comes from creating the bookmark. What was
    // stored before must stay untouched, which the name shows.
    fake.fileBookmarks.refuseCreate = true;
    page.chooseImage();
    EXPECT_TRUE(page.imageError().startsWith("Could not save image access: "));
    EXPECT_EQ(page.imageName(), "sunset.png") << "the earlier image stays";
    std::filesystem::remove_all(folder);
}

// The program's own file dialog is shown, not run in a loop of its own: the choice returns at
// once and the picture is taken when the dialog answers; a second choice raises the same one.
TEST_F(SettingsPagesTest, TheImageDialogAnswersWithoutALoopOfItsOwn) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("lumenveil-dialog-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto picture = folder / "dawn.png";
    QImage(4, 4, QImage::Format_ARGB32).save(QString::fromStdString(picture.string()));
    store.setString(keys::backgroundMode, "image");
    auto withDialog = services();
    withDialog.chooseImageFile = nullptr;
    DimmingSettingsView page(withDialog);
    page.chooseImage();
    page.chooseImage();
    const auto dialogs = page.findChildren<QFileDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs.front()->isVisible());
    EXPECT_FALSE(store.hasStoredValue(keys::coverImageBookmark));
    dialogs.front()->selectFile(QString::fromStdString(picture.string()));
    static_cast<QDialog*>(dialogs.front())->accept();
    settle();
    EXPECT_EQ(page.imageName(), "dawn.png");
    EXPECT_TRUE(store.hasStoredValue(keys::coverImageBookmark));
    EXPECT_TRUE(page.findChildren<QFileDialog*>().isEmpty()) << "the dialog goes once closed";
    std::filesystem::remove_all(folder);
}

// In the program the chosen picture is decoded on the worker by the overlay's own codec: the
// page answers once it is done, and a later choice overtakes an earlier one.
TEST_F(SettingsPagesTest, AChosenPictureIsDecodedOnTheWorkerBeforeItIsStored) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("lumenveil-decode-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto good = folder / "good.png";
    const auto cut = folder / "cut.png";
    savePictureAndCutShort(good, cut);

    // While holding is set, a job waits until finishAll(). That gives the test a moment between
    // the choice and the decoder's answer in which to look at the page.
    FakeBackgroundWork work(fake.mainLoop);
    work.holding = true;
    QtImageCodec codec;
    auto withWorker = services();
    // The worker and the codec are handed over as plain pointers, so both are declared before the
    // page and are destroyed after it.
    withWorker.backgroundWork = &work;
    withWorker.imageCodec = &codec;
    store.setString(keys::backgroundMode, "image");
    DimmingSettingsView page(withWorker);
    chosen = QString::fromStdString(cut.string());
    page.chooseImage();
    EXPECT_TRUE(page.imageError().isEmpty()) << "nothing said before the decoder answers";
    // finishAll() lets the decoding happen and settle() lets its answer reach the page.
    work.finishAll();
    settle();
    EXPECT_EQ(page.imageError(), "This image could not be read.");

    // Two choices are made before any answer is let through. If the page did not check which
    // choice an answer belongs to, the failure of the cut picture could put its error over the
    // good one or keep it from being stored.
    chosen = QString::fromStdString(cut.string());
    page.chooseImage();
    chosen = QString::fromStdString(good.string());
    page.chooseImage();
    work.finishAll();
    settle();
    EXPECT_TRUE(page.imageError().isEmpty()) << "the newer choice decides";
    EXPECT_EQ(page.imageName(), "good.png");
    EXPECT_TRUE(store.hasStoredValue(keys::coverImageBookmark));
    std::filesystem::remove_all(folder);
}

TEST_F(SettingsPagesTest, TheWallpaperNoteSaysWhetherEveryDisplayHasAPicture) {
    store.setString(keys::backgroundMode, "wallpaper");
    DimmingSettingsView page(services());
    // The entry for display 1 holds its picture, and a null pointer stands for one that cannot be
    // had. With no worker set, the answer is there when checkWallpaperReadable() returns, so
    // nothing has to settle.
    fake.wallpaper.pictures[1] = std::make_shared<Image>(Image{1, 1, {0xFF000000u}});
    page.checkWallpaperReadable();
    EXPECT_TRUE(page.wallpaperAvailable());
    fake.wallpaper.pictures[1] = nullptr;
    page.checkWallpaperReadable();
    EXPECT_FALSE(page.wallpaperAvailable());
    // The entry for display 1 is still null, but the question is whether a present display lacks a
    // picture, and with no displays none does.
    fake.screens.setScreens({});
    page.checkWallpaperReadable();
    EXPECT_TRUE(page.wallpaperAvailable()) << "no displays: nothing unreadable";
}

// The look may wait for the desktop, so it runs on the worker; a mode changed elsewhere (the
// menu, the file) and a changed wallpaper start a new one.
TEST_F(SettingsPagesTest, TheWallpaperNoteIsLookedUpAwayFromThePageAndFollowsTheMode) {
    FakeBackgroundWork work(fake.mainLoop);
    work.holding = true;
    auto withWork = services();
    withWork.backgroundWork = &work;
    // Unreadable from the start, so a page that still says available further down has not had its
    // answer yet; it cannot have found a picture.
    fake.wallpaper.pictures[1] = nullptr;
    DimmingSettingsView page(withWork);
    page.show();
    settle();
    EXPECT_EQ(work.waiting(), 0u) << "colour mode asks nothing";

    store.setString(keys::backgroundMode, "wallpaper");
    settle();
    ASSERT_EQ(work.waiting(), 1u) << "a mode written elsewhere starts a look";
    EXPECT_TRUE(page.wallpaperAvailable()) << "nothing decided on the page's own turn";
    // The job is released first and its answer delivered by settle(); before both have run the
    // page keeps its earlier verdict.
    work.finishAll();
    settle();
    EXPECT_FALSE(page.wallpaperAvailable()) << "answered on a later turn";
    fake.wallpaper.pictures[1] = std::make_shared<Image>(Image{1, 1, {0xFF000000u}});
    page.checkWallpaperReadable();
    work.finishAll();
    settle();
    EXPECT_TRUE(page.wallpaperAvailable());

    // The first settle() lets the announcement start a look, which finishAll() then finds waiting;
    // the second brings the answer to the page.
    fake.wallpaper.pictures[1] = nullptr;
    fake.wallpaper.announceChange();
    settle();
    work.finishAll();
    settle();
    EXPECT_FALSE(page.wallpaperAvailable()) << "a new wallpaper is looked at again";
}

TEST_F(SettingsPagesTest, TheWindowOpensOnTheNamedPageAndFitsItsHeight) {
    SettingsPresenter presenter(services(), SettingsTab::focus);
    presenter.show(true);
    SettingsTabController* window = presenter.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Lumenveil Settings");
    EXPECT_EQ(window->selectedIndex(), 1);
    EXPECT_EQ(window->width(), 600);
    // Kept to compare with after a visit to another page: the height must depend on the page, not
    // on the order of visits.
    const int focusHeight = window->height();
    // Not resizable by the user: the window manager is given one size only.
    const auto fixedAtItsHeight = [&] {
        // Equal limits pin the window. Comparing them with the size as well catches the moment
        // when the limits are set but the window has not reached them.
        return window->minimumSize() == window->maximumSize() &&
               window->maximumSize() == window->size();
    };
    EXPECT_TRUE(fixedAtItsHeight()) << window->minimumHeight() << "-" << window->maximumHeight();
    window->selectTab(3);
    window->selectTab(7);
    EXPECT_EQ(window->selectedIndex(), 3) << "an index past the pages is ignored";
    // The new height may take several turns of the event loop to settle, so the check is repeated
    // for up to five seconds. Read at once, the comparison below could still see the Focus page's
    // height.
    QTRY_VERIFY_WITH_TIMEOUT(fixedAtItsHeight(), 5000);
    EXPECT_NE(window->height(), focusHeight) << "the Shortcuts page is not as tall";
    window->selectTab(1);
    QTRY_VERIFY_WITH_TIMEOUT(fixedAtItsHeight(), 5000);
    EXPECT_EQ(window->height(), focusHeight) << "back to the Focus page's height";
    EXPECT_LT(window->selectedPageHeight(), 650);
    // Loose bounds, since the exact height depends on font and style; a collapsed or runaway
    // layout fails them.
    EXPECT_GE(focusHeight, 150);
    EXPECT_LE(focusHeight, 2000);
    // With no page named, the window opens on the first one.
    SettingsPresenter unnamed(services(), std::nullopt);
    unnamed.show(false);
    EXPECT_EQ(unnamed.window()->selectedIndex(), 0);
}

} // namespace
} // namespace lumenveil

namespace lumenveil {
namespace {

TEST(AppearanceTexts, RoundedValuesAndDurations) {
    struct Case {
        double value;
        const char* text;
    };
    // Points are rounded to whole numbers with halves going up, so 2.5 gives 3 and not the even 2,
    // while 1.49 gives 1. Seconds keep two places, trailing zeros included.
    for (const auto& c : {Case{2.5, "3 pt"}, Case{1.49, "1 pt"}, Case{0, "0 pt"}}) {
        EXPECT_EQ(AppearanceSettingsView::roundedText(c.value, "pt").toStdString(), c.text);
    }
    for (const auto& c : {Case{0.256, "0.26 s"}, Case{0.3, "0.30 s"}, Case{1, "1.00 s"}}) {
        EXPECT_EQ(AppearanceSettingsView::secondsText(c.value).toStdString(), c.text);
    }
}

TEST_F(SettingsPagesTest, AppearanceRowsFollowTheBorderSwitchAndTheDragMode) {
    AppearanceSettingsView page(services());
    // The row is disabled as a whole, so the well's parent is asked rather than the well.
    auto* colorRow = page.findChild<ColorWell*>("settings.border.color")->parentWidget();
    EXPECT_FALSE(colorRow->isEnabled()) << "border off: its rows cannot be changed";
    store.setBool(keys::activeWindowBorderEnabled, true);
    // Reads as 3 pt on the page. A refresh that wrote its own text back would turn the stored 2.5
    // into 3.
    store.setDouble(keys::activeWindowBorderWidth, 2.5);
    settle();
    EXPECT_TRUE(colorRow->isEnabled());
    EXPECT_EQ(*numberValue(*store.object(keys::activeWindowBorderWidth)), 2.5)
        << "only the text is rounded";
    const auto segments =
        page.findChild<QWidget*>("settings.blur.dragRefresh")->findChildren<QPushButton*>();
    ASSERT_EQ(segments.size(), 3);
    EXPECT_TRUE(segments[1]->isChecked()) << "High is the default";
    // No segment stands for this value. The page must not fall back to its default of High, which
    // would claim a mode that is not stored; the click below then replaces it with a known one.
    store.setString(keys::dragRefreshMode, "warp");
    settle();
    for (const auto* segment : segments) {
        EXPECT_FALSE(segment->isChecked()) << "an unknown mode selects none";
    }
    segments[2]->click();
    settle();
    EXPECT_EQ(store.stringForKey(keys::dragRefreshMode), "maximum");
}

// A screen reader turns a switch through its toggle action, which emits no click: the setting
// changes all the same, and the page's own refresh after it writes nothing back.
TEST_F(SettingsPagesTest, ASwitchToggledByAnAssistiveToolChangesItsSetting) {
    AppearanceSettingsView appearance(services());
    DimmingSettingsView focus(services());
    GeneralSettingsView general(services());
    struct Case {
        QWidget* page;
        const char* name;
        std::function<bool()> isOn;
    };
    const Case cases[] = {
        {&appearance, "settings.border.enabled",
         [&] { return store.boolForKey(keys::activeWindowBorderEnabled); }},
        {&appearance, "settings.blur.enabled",
         [&] { return store.boolForKey(keys::blurBackgroundEnabled); }},
        {&focus, "settings.focus.enabled",
         [&] { return store.boolForKey(keys::focusModeEnabled); }},
        {&focus, "settings.dimming.briefDim",
         [&] { return store.boolForKey(keys::briefDimEnabled); }},
        {&general, "settings.launchAtLogin", [&] { return login.enabled; }},
    };
    for (const auto& c : cases) {
        auto* box = c.page->findChild<QCheckBox*>(QString::fromLatin1(c.name));
        ASSERT_NE(box, nullptr) << c.name;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(accessible, nullptr);
        ASSERT_NE(accessible->actionInterface(), nullptr);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        settle();
        EXPECT_TRUE(box->isChecked()) << c.name;
        EXPECT_TRUE(c.isOn()) << c.name << " is stored";
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        settle();
        EXPECT_FALSE(c.isOn()) << c.name << " is stored off";
    }
    auto* colorRow = appearance.findChild<ColorWell*>("settings.border.color")->parentWidget();
    appearance.findChild<QCheckBox*>("settings.border.enabled")->toggle();
    settle();
    EXPECT_TRUE(colorRow->isEnabled()) << "the border's rows follow";
}

TEST_F(SettingsPagesTest, TheColourWellShowsTheStringAndWritesPicksOpaque) {
    // The well reads and writes its string through callbacks, here into a local, so the test sees
    // exactly what a pick stores. The third callback gives the colour to show while the string is
    // empty.
    std::string stored;
    ColorWell::Binding binding{[&] { return stored; },
                               [&](const std::string& hex) { stored = hex; },
                               [] {
                                   return Color{0, 0.5, 1, 1};
                               }};
    ColorWell accent(binding, "Border color");
    EXPECT_EQ(accent.shown(), (Color{0, 0.5, 1, 1})) << "empty shows the fallback";
    EXPECT_EQ(stored, "") << "and stays empty";
    // The text is red, green, blue and alpha in hexadecimal. The pick's alpha of 128 is dropped
    // and FF written in its place.
    accent.picked(QColor(255, 0, 0, 128));
    EXPECT_EQ(stored, "FF0000FF") << "a half-transparent pick is stored opaque";
    // Changed without the well, so refresh() is needed before it shows. The last two digits are
    // the alpha: 80 is 128 of 255, about 0.502.
    stored = "00FF0080";
    accent.refresh();
    EXPECT_NEAR(accent.shown().alpha, 128 / 255.0, 1e-6) << "a stored alpha shows until a pick";

    // Through the real dialog: OK without a change is no pick, a change is.
    stored.clear();
    accent.refresh();
    // The click returns while the dialog is open, so the test can find it as a child of the well
    // and work it from here.
    accent.click();
    auto* dialog = accent.findChild<QColorDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Taken as a pick, this would store the fallback as a fixed colour, and the well would stop
    // following it.
    dialog->accept();
    EXPECT_EQ(stored, "") << "the empty string keeps following the accent colour";
    accent.click();
    // Looked up again after the second click, because the pointer to the earlier dialog may no
    // longer be valid.
    dialog = accent.findChild<QColorDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(QColor(0, 255, 0));
    dialog->accept();
    EXPECT_EQ(stored, "00FF00FF");

    // With no fallback to ask, an empty string shows as opaque black.
    binding.fallback = nullptr;
    stored.clear();
    ColorWell black(binding, "Dimming color");
    EXPECT_EQ(black.shown(), (Color{0, 0, 0, 1}));
}

// Key presses as the X server delivers them: the test's native code is 10 + the Carbon code.
void press(QWidget& widget, Qt::Key key, Qt::KeyboardModifiers modifiers, std::uint32_t carbon) {
    // The sum goes in as the native scan code, and the converter in services() takes the 10 off
    // again: Carbon 5 travels as 15.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, carbon + 10, 0, 0);
    // sendEvent() delivers before it returns, so the effect can be checked on the next line, and
    // the widget needs neither to be shown nor to have the focus.
    QCoreApplication::sendEvent(&widget, &event);
}

TEST_F(SettingsPagesTest, TheRecorderStoresClearsCancelsAndRefuses) {
    // Registers the shortcuts with the fake service. The pause, the press and the refused grab
    // below all depend on that.
    shared.hotkeyController().install([] {});
    ShortcutsSettingsView page(services());
    ShortcutRecorder& focus = *page.recorder("toggleFocusMode");
    auto& shortcuts = shared.keyboardShortcuts();
    const Qt::KeyboardModifiers controlAlt = Qt::ControlModifier | Qt::AltModifier;
    constexpr std::uint32_t kControlOption = carbon::controlKey | carbon::optionKey;

    // Recording pauses the global shortcuts; a plain letter is no shortcut.
    focus.startRecording();
    EXPECT_TRUE(shared.hotkeyController().isPausedForMenu());
    // G without a modifier is passed over and recording goes on; the same key with Control and Alt
    // ends it and lifts the pause.
    press(focus, Qt::Key_G, Qt::NoModifier, 5);
    EXPECT_TRUE(focus.isRecording());
    press(focus, Qt::Key_G, controlAlt, 5);
    EXPECT_FALSE(focus.isRecording());
    EXPECT_FALSE(shared.hotkeyController().isPausedForMenu());
    EXPECT_EQ(shortcuts.shortcut("toggleFocusMode"), (Shortcut{5, kControlOption}));
    // It takes effect at once: the new combination switches Focus mode on.
    EXPECT_TRUE(fake.hotkeyService.press(5, kControlOption));
    settle();
    EXPECT_TRUE(store.boolForKey(keys::focusModeEnabled));

    // Escape cancels; Backspace clears.
    focus.startRecording();
    press(focus, Qt::Key_Escape, Qt::NoModifier, 53);
    EXPECT_EQ(shortcuts.shortcut("toggleFocusMode"), (Shortcut{5, kControlOption}));
    focus.startRecording();
    press(focus, Qt::Key_Backspace, Qt::NoModifier, 51);
    // Cleared is a state of its own: it reads as no value, not as some default combination.
    EXPECT_EQ(shortcuts.shortcut("toggleFocusMode"), std::nullopt);

    // Another of our shortcuts has it: refused, said, the old one kept.
    focus.startRecording();
    // Carbon 2 with Control and Alt belongs to toggleDimming. Focus was cleared just above, so
    // keeping the old one means here that it stays without a shortcut.
    press(focus, Qt::Key_D, controlAlt, 2);
    EXPECT_EQ(shortcuts.shortcut("toggleFocusMode"), std::nullopt);
    EXPECT_TRUE(page.recorderError().contains("Toggle dimming"))
        << page.recorderError().toStdString();

    // Another program holds it: the grab is refused and the old one kept.
    fake.hotkeyService.heldElsewhere.insert({17, kControlOption});
    ShortcutRecorder& dim = *page.recorder("toggleDimming");
    dim.startRecording();
    press(dim, Qt::Key_T, controlAlt, 17);
    EXPECT_EQ(shortcuts.shortcut("toggleDimming"), (Shortcut{2, kControlOption}));
    EXPECT_TRUE(page.recorderError().contains("Another program"))
        << page.recorderError().toStdString();
    // Exactly one: none would mean that the refused attempt gave up the old combination, two that
    // it was registered again without being released.
    EXPECT_EQ(fake.hotkeyService.registeredCount(2, kControlOption), 1u);

    // A function key may stand alone.
    dim.startRecording();
    // Accepted with modifiers 0, where the plain G was not. The success also clears the message
    // about the other program.
    press(dim, Qt::Key_F5, Qt::NoModifier, 96);
    EXPECT_EQ(shortcuts.shortcut("toggleDimming"), (Shortcut{96, 0}));
    EXPECT_TRUE(page.recorderError().isEmpty());
}

// The sixth row: "Pin active window", empty until recorded; the recorded combination pins the
// active window at once.
TEST_F(SettingsPagesTest, ThePinRowRecordsTheSixthShortcut) {
    constexpr std::uint32_t kControlOption = carbon::controlKey | carbon::optionKey;
    fake.keyboardLayout.keys[{35, false}] = "p";
    fake.windowServer.setWindows({FakeWindowServer::Window{1, 100, {100, 100, 800, 600}}});
    shared.hotkeyController().install([] {});
    ShortcutsSettingsView page(services());
    ShortcutRecorder* pin = page.recorder("pinActiveWindow");
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->accessibleName(), "Pin active window");
    auto* rows = page.findChild<QFormLayout*>();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->rowCount(), 6);
    EXPECT_EQ(rows->itemAt(5, QFormLayout::FieldRole)->widget(), pin) << "the last row";
    EXPECT_EQ(pin->text(), "Record Shortcut");

    pin->startRecording();
    press(*pin, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier, 35);
    settle();
    EXPECT_EQ(shared.keyboardShortcuts().shortcut("pinActiveWindow"),
              (Shortcut{35, kControlOption}));
    EXPECT_EQ(pin->text(), "Ctrl+Alt+P");
    EXPECT_TRUE(fake.hotkeyService.press(35, kControlOption));
    settle();
    EXPECT_EQ(shared.engine().pinnedCount(), 1u);
}

// A stored shortcut another program took before the start reads as not working.
TEST_F(SettingsPagesTest, AShortcutTakenByAnotherProgramReadsAsTaken) {
    constexpr std::uint32_t kControlOption = carbon::controlKey | carbon::optionKey;
    // Gives key 2 its letter, from which the recorder makes the D it shows.
    fake.keyboardLayout.keys[{2, false}] = "d";
    // Has to come before install(), so that the first registration is the one refused; afterwards
    // the combination would already be ours.
    fake.hotkeyService.heldElsewhere.insert({2, kControlOption});
    shared.hotkeyController().install([] {});
    ShortcutsSettingsView page(services());
    EXPECT_EQ(page.recorder("toggleDimming")->text().toStdString(),
              "Ctrl+Alt+D (taken by another program)");
    EXPECT_TRUE(page.recorder("toggleDimming")->toolTip().contains("Settings → Shortcuts"));
    // The mark belongs to the row whose grab failed; the other shortcuts are registered as usual.
    EXPECT_FALSE(page.recorder("toggleAll")->text().contains("taken"));
}

TEST_F(SettingsPagesTest, RecordingIncreaseDimmingElsewhereDropsItsLayoutAliases) {
    shared.hotkeyController().install([] {});
    ShortcutsSettingsView page(services());
    constexpr std::uint32_t kControlOption = carbon::controlKey | carbon::optionKey;
    // The keypad's + is an alias of the default Control-Option-=.
    EXPECT_EQ(fake.hotkeyService.registeredCount(69, kControlOption), 1u);
    ShortcutRecorder& increase = *page.recorder("increaseStrength");
    increase.startRecording();
    // The alias stands for the default key alone. If it stayed registered after the move to
    // Control-Alt-U, the keypad's + would still change the strength and be withheld from other
    // programs.
    press(increase, Qt::Key_U, Qt::ControlModifier | Qt::AltModifier, 32);
    settle();
    EXPECT_EQ(fake.hotkeyService.registeredCount(69, kControlOption), 0u);
    EXPECT_EQ(fake.hotkeyService.registeredCount(32, kControlOption), 1u);
}

TEST_F(SettingsPagesTest, FnRefusedWithoutAnFnKeyAndClearedBySwitchingOff) {
    shared.hotkeyController().install([] {});
    ShortcutsSettingsView page(services());
    // The fake refuses with a wording of its own, so the page can match it only by passing the
    // platform's reason on.
    fake.accessibilityTrust.trusted = false;
    fake.accessibilityTrust.reason = "This keyboard has no fn key.";
    page.setFnEnabled(true);
    EXPECT_EQ(page.fnError(), "This keyboard has no fn key.") << "the platform's reason";
    EXPECT_FALSE(store.boolForKey(keys::fnToggleEnabled));
    // Trust is still refused, but switching off does not need it, and it takes the earlier message
    // away.
    page.setFnEnabled(false);
    EXPECT_TRUE(page.fnError().isEmpty());
}

} // namespace
} // namespace lumenveil

/*
 * Drives a settings store with a fake main loop and a real file in a temporary directory, and
 * checks what lands on disk, what is read back and who is told. A write changes the value in
 * memory at once and leaves the save and the notification to the loop. Running the loop until idle
 * lets both happen, and advancing it by a second also lets the poll notice edits made by others.
 * The order of write, loop run and file check therefore matters in each test. Background saves go
 * through a fake worker that can hold its jobs, so a test decides when they land.
 */
#include "prefs/SettingsStore.h"

#include "TestSupport.h"
#include "platform/fake/FakeBackgroundWork.h"
#include "platform/fake/FakeMainLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace lumenveil {
namespace {

using ::testing::HasSubstr;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// Shared setup for tests with a file. No store is open at the start, so a test can put something
// at the path first and then see how opening deals with it.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Opens a store on the fixture's path; calling it again after the first store is gone imitates
    // a restart. The warning callback captures the fixture, and warnings add up across all stores
    // a test opens.
    std::unique_ptr<SettingsStore> open() {
        return std::make_unique<SettingsStore>(
            loop, file, [this](const std::string& line) { warnings.push_back(line); });
    }
    nlohmann::json fileJson() const { return nlohmann::json::parse(readFile(file)); }
    // Finds the files set aside, by the prefix of their names, because the rest of the name is not
    // known to the test. The directory must exist, or the iterator throws.
    std::vector<std::filesystem::path> brokenCopies() const {
        std::vector<std::filesystem::path> result;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            if (entry.path().filename().string().starts_with("settings.json.broken-")) {
                result.push_back(entry.path());
            }
        }
        return result;
    }

    FakeMainLoop loop;
    TemporaryDirectory dir;
    // The folder "lumenveil" is not created by the fixture, so a test that does not make it leaves
    // that to the store. Members are initialised in the order of declaration, so `dir` has to stay
    // above this line.
    std::filesystem::path file = dir / "lumenveil" / "settings.json";
    std::vector<std::string> warnings;
};

TEST_F(SettingsStoreTest, TypedValuesSurviveReopeningAndDefaultsAreNeverWritten) {
    {
        // No loop turn runs in this block. The store's destruction at the closing brace is what
        // writes the file.
        auto store = open();
        store->registerDefaults({{"registeredOnly", true}, {"fadeDuration", 0.25}});
        store->setBool("b", true);
        store->setInteger("i", -7);
        store->setDouble("d", 2.0);
        store->setString("s", "héllo, \"world\"");
        // The bytes include 0 and 255. The latter cannot occur in UTF-8, so the data must be
        // encoded to fit into JSON and decoded again on reading.
        store->setData("data", Bytes{0, 1, 2, 250, 255});
        store->setDictionary("dict", BoolDictionary{{"x", true}, {"y", false}});
        // This key also has a registered value, but the explicit write makes it a stored one.
        store->setDouble("fadeDuration", 0.5);
    }
    const auto json = fileJson();
    EXPECT_FALSE(json.contains("registeredOnly"));
    // Written as plain 2, the number would come back as an integer in the next run and lose its
    // type.
    EXPECT_TRUE(json["d"].is_number_float()) << "a double stays a double even when integral";

    auto store = open();
    EXPECT_EQ(store->object("b"), SettingValue(true));
    EXPECT_EQ(store->object("i"), SettingValue(std::int64_t{-7}));
    EXPECT_EQ(store->object("d"), SettingValue(2.0));
    EXPECT_EQ(store->stringForKey("s"), "héllo, \"world\"");
    EXPECT_EQ(store->dataForKey("data"), (Bytes{0, 1, 2, 250, 255}));
    EXPECT_EQ(store->object("dict"), SettingValue(BoolDictionary{{"x", true}, {"y", false}}));
    EXPECT_FALSE(store->object("registeredOnly")) << "nothing registered in this run";
    EXPECT_TRUE(warnings.empty());
}

TEST_F(SettingsStoreTest, RegisteredValuesAnswerOnlyWhereNothingIsStored) {
    auto store = open();
    store->registerDefaults({{"a", std::int64_t{1}}, {"b", std::string("x")}});
    // A later registration replaces the value of "a" and leaves "b" alone; the last line of the
    // test still finds "x".
    store->registerDefaults({{"a", std::int64_t{2}}});
    store->setString("b", "stored");
    EXPECT_EQ(store->object("a"), SettingValue(std::int64_t{2}));
    EXPECT_EQ(store->stringForKey("b"), "stored");
    EXPECT_TRUE(store->hasStoredValue("b"));
    EXPECT_FALSE(store->hasStoredValue("a"));
    // Removing the stored value uncovers the registered one instead of leaving the key without an
    // answer.
    store->removeObject("b");
    EXPECT_EQ(store->stringForKey("b"), "x");
}

TEST_F(SettingsStoreTest, KeysOfOtherProgramsAndVersionsAreKept) {
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, R"({"futureKey": [1, {"deep": null}], "mixedDict": {"a": true, "b": 3},
                        "focusModeEnabled": false})");
    auto store = open();
    // One of the values is a number, so this is not a dictionary of booleans. The store answers
    // with a marker for a type it does not handle, yet must write the text back unchanged when
    // another key is saved.
    EXPECT_EQ(store->object("mixedDict"), SettingValue(OtherValue{}));
    store->setBool("focusModeEnabled", true);
    loop.runUntilIdle();
    const auto json = fileJson();
    EXPECT_EQ(json["futureKey"], nlohmann::json::parse(R"([1, {"deep": null}])"));
    EXPECT_EQ(json["mixedDict"], nlohmann::json::parse(R"({"a": true, "b": 3})"));
    EXPECT_EQ(json["focusModeEnabled"], true);
}

TEST_F(SettingsStoreTest, FileAndItsDirectoryArePrivate) {
    auto store = open();
    store->setBool("x", true);
    loop.runUntilIdle();
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner
    // only. The directory also needs the execute bit to be entered, hence 0700 below.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SettingsStoreTest, EveryWriteNotifiesObserversOnALaterTurnOfTheLoop) {
    auto store = open();
    int calls = 0;
    const auto id = store->addObserver([&] { ++calls; });
    store->setBool("a", true);
    store->setDouble("b", 1.5);
    store->removeObject("a");
    EXPECT_EQ(calls, 0) << "never inline";
    loop.runUntilIdle();
    // Notifications are not merged: two sets and one removal give three calls, even though they
    // share a turn.
    EXPECT_EQ(calls, 3);
    store->removeObserver(id);
    store->setBool("a", false);
    loop.runUntilIdle();
    EXPECT_EQ(calls, 3);
}

TEST_F(SettingsStoreTest, QueuedNotificationOutlivingTheStoreDoesNothing) {
    int calls = 0;
    {
        auto store = open();
        store->addObserver([&] { ++calls; });
        store->setBool("a", true);
    }
    // The loop outlives the store here, so the queued notification runs after the store is gone
    // and has to notice that before it touches the store or its observers.
    loop.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

struct BrokenFile {
    const char* name;
    // A std::string and not a C string, because the Binary case starts with a zero byte that would
    // end a C string at once.
    std::string text;
    // Lets the test framework print a case by name instead of dumping its raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const BrokenFile& c) {
        return out << c.name;
    }
};

// Takes the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class UnusableSettingsFile : public SettingsStoreTest,
                             public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(UnusableSettingsFile, IsMovedAsideWithOneLineAndDefaultsApply) {
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, GetParam().text);
    auto store = open();
    // Registered only after opening, so the broken file has been dealt with before any default
    // exists.
    store->registerDefaults({{"focusModeEnabled", false}});

    EXPECT_FALSE(store->boolForKey("focusModeEnabled"));
    const auto copies = brokenCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), GetParam().text) << "the user's text is kept byte for byte";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr(file.string()));
    EXPECT_THAT(warnings[0], HasSubstr(copies[0].string()));
    // One line per problem: even if the parser's own message spans lines, none of that may reach
    // the warning.
    EXPECT_EQ(warnings[0].find('\n'), std::string::npos);

    // The program goes on and saves normally.
    store->setBool("focusModeEnabled", true);
    loop.runUntilIdle();
    EXPECT_EQ(fileJson()["focusModeEnabled"], true);
}

// Two kinds of input meet here: text that is not valid JSON, and valid JSON whose top level is an
// array. The Binary case passes its length of 4 because the characters begin with zero.
INSTANTIATE_TEST_SUITE_P(Cases, UnusableSettingsFile,
                         ::testing::Values(BrokenFile{"Truncated", R"({"focusModeEnabled": tr)"},
                                           BrokenFile{"NotAnObject", R"([true, false])"},
                                           BrokenFile{"Empty", ""},
                                           BrokenFile{"InvalidUtf8", "{\"k\": \"\xff\xfe\"}"},
                                           BrokenFile{"Binary", std::string("\x00\x01\x02{", 4)}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SettingsStoreTest, DirectoryInPlaceOfTheFileIsMovedAside) {
    // Makes a directory with the name of the settings file, parents included. It has to be moved
    // away before a regular file can take its place.
    std::filesystem::create_directories(file);
    auto store = open();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("not a regular file"));
    EXPECT_EQ(brokenCopies().size(), 1u);
    store->setBool("x", true);
    loop.runUntilIdle();
    EXPECT_EQ(fileJson()["x"], true);
}

TEST_F(SettingsStoreTest, EditByAnotherProgramIsPickedUpWithinASecond) {
    auto store = open();
    store->setDouble("dimIntensityLight", 0.3);
    int calls = 0;
    store->addObserver([&] { ++calls; });
    loop.runUntilIdle();
    // The loop has just delivered the notification for the first write, so counting starts again
    // from zero for the outside edit.
    calls = 0;

    // Written in place, as a simple editor would.
    writeFile(file, R"({"dimIntensityLight": 0.75, "extra": true})");
    loop.advance(1.0);
    // The edit changes one value and adds another, yet observers hear of it once; a reload is a
    // single event, unlike separate writes by the program.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store->object("dimIntensityLight"), SettingValue(0.75));

    // Our own writes are not mistaken for someone else's.
    store->setBool("x", true);
    loop.advance(1.0);
    // The one further call belongs to the write itself. If the poll took the new file for an
    // outside edit, the count would be 3.
    EXPECT_EQ(calls, 2);
}

TEST_F(SettingsStoreTest, DeletedFileResetsToDefaults) {
    auto store = open();
    store->registerDefaults({{"focusModeEnabled", false}});
    store->setBool("focusModeEnabled", true);
    int calls = 0;
    store->addObserver([&] { ++calls; });
    loop.runUntilIdle();
    calls = 0;
    std::filesystem::remove(file);
    // The poll treats a missing file as a change like any other: stored values are dropped,
    // observers are told once, and the registered false answers again.
    loop.advance(1.0);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(store->boolForKey("focusModeEnabled"));
}

// An editor that writes the file in two steps: the half-written text is neither moved away
// nor saved over; the finished text is read as soon as it is there.
TEST_F(SettingsStoreTest, BrokenEditWhileRunningIsLeftAloneUntilItIsFinished) {
    auto store = open();
    store->setBool("focusModeEnabled", true);
    loop.runUntilIdle();
    writeFile(file, "{ \"dimmingEnabled\": tr");
    loop.advance(1.0);
    EXPECT_TRUE(store->boolForKey("focusModeEnabled")) << "the values in effect stay";
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(brokenCopies().empty());
    loop.advance(1.0);
    EXPECT_EQ(warnings.size(), 1u) << "reported once";
    // The change is accepted in memory while the file cannot be parsed, but its save has to wait.
    store->setBool("blurBackgroundEnabled", true);
    loop.advance(1.0);
    EXPECT_EQ(readFile(file), "{ \"dimmingEnabled\": tr") << "not saved over the user's text";

    writeFile(file, R"({ "dimmingEnabled": true })");
    loop.advance(1.0);
    EXPECT_TRUE(store->boolForKey("dimmingEnabled"));
    // The finished text does not contain this key, so the earlier true is gone and the lookup
    // answers false.
    EXPECT_FALSE(store->boolForKey("focusModeEnabled")) << "the finished file is what counts";
    store->setBool("focusModeEnabled", true);
    loop.runUntilIdle();
    EXPECT_EQ(fileJson()["focusModeEnabled"], true) << "saving goes on";
    EXPECT_EQ(fileJson()["dimmingEnabled"], true);
}

TEST_F(SettingsStoreTest, FailedSaveIsReportedOnceAndValuesStayInMemory) {
    // A file where the settings directory should be makes every save fail.
    std::filesystem::create_directories(dir.path());
    // Puts a regular file where the folder "lumenveil" belongs, so the settings path cannot be
    // created below it.
    writeFile(file.parent_path(), "not a directory");
    auto store = open();
    store->setBool("a", true);
    loop.runUntilIdle();
    store->setBool("b", true);
    loop.runUntilIdle();
    EXPECT_TRUE(store->boolForKey("a"));
    // Two turns with a failing save each, but one warning: repeating it with every change would
    // flood the user.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("could not be saved"));
}

TEST_F(SettingsStoreTest, WritesOfOneTurnShareOneSaveThatPrecedesTheirNotifications) {
    auto store = open();
    std::optional<nlohmann::json> seenByObserver;
    store->addObserver([&] {
        // Two writes bring two calls, and only the first snapshot is kept. Finding "b" in it shows
        // that the save came before the first notification, not between the two.
        if (!seenByObserver) {
            seenByObserver = fileJson();
        }
    });
    store->setBool("a", true);
    store->setBool("b", true);
    EXPECT_FALSE(std::filesystem::exists(file)) << "saved at the end of the turn";
    loop.runUntilIdle();
    ASSERT_TRUE(seenByObserver);
    EXPECT_EQ((*seenByObserver)["b"], true) << "observers read a file that holds every write";
}

// Writing waits for the disk, so it runs in the background; quitting still writes at once what
// has not landed, and a write handed over earlier never lands over it.
TEST_F(SettingsStoreTest, BackgroundWritesLandInOrderAndQuittingWritesTheRest) {
    // Declared before the store so that it is destroyed after it; the store keeps a pointer to the
    // worker.
    FakeBackgroundWork work(loop);
    work.holding = true;
    auto store = open();
    store->saveInBackground(&work);
    store->setBool("a", true);
    loop.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(file)) << "handed to the worker";
    // Runs the held job. The loop run after it lets the result of that job reach the store.
    work.finishAll();
    loop.runUntilIdle();
    EXPECT_EQ(fileJson()["a"], true);
    loop.advance(1.0);
    EXPECT_TRUE(store->boolForKey("a")) << "our own write is not taken for another program's";

    store->setString("s", "older");
    // Hands "older" to the worker, which still holds it. "newest" is set afterwards and is known
    // only to the store.
    loop.runUntilIdle();
    store->setString("s", "newest");
    // Destroying the store writes the pending value directly, without waiting for the held job.
    store.reset();
    EXPECT_EQ(fileJson()["s"], "newest");
    // The held job runs after its store is gone. It must see that a later write has landed and
    // leave the file alone.
    work.finishAll();
    loop.runUntilIdle();
    EXPECT_EQ(fileJson()["s"], "newest") << "the older write stood down";
    EXPECT_TRUE(warnings.empty());
}

// An editor's save followed at once by a change here (a shortcut, a slider step): the write
// starts from what the file holds now, so the user's edit and ours both stay. Written in place
// and atomically, in the foreground and on the worker.
struct OutsideEditCase {
    const char* name;
    bool inBackground;
    bool atomicEdit;
};
class OutsideEditBeforeAWrite : public SettingsStoreTest,
                                public ::testing::WithParamInterface<OutsideEditCase> {};

TEST_P(OutsideEditBeforeAWrite, IsKeptAndOurChangeLandsOnTop) {
    FakeBackgroundWork work(loop);
    auto store = open();
    if (GetParam().inBackground) {
        store->saveInBackground(&work);
    }
    // Gives the store and the file a common starting point, so the edit below is a real difference
    // from what was last saved.
    store->setBool("focusModeEnabled", false);
    store->setDouble("dimIntensityLight", 0.3);
    loop.runUntilIdle();
    int calls = 0;
    store->addObserver([&] { ++calls; });

    const std::string edited = R"({"focusModeEnabled": false, "dimIntensityLight": 0.8,
                                   "holeCornerRadius": 4})";
    if (GetParam().atomicEdit) {
        writeFile(dir / "edit.tmp", edited);
        // Renaming replaces the file with a new one in a single step, while writing in place keeps
        // the same file and changes its content. The store has to notice both.
        std::filesystem::rename(dir / "edit.tmp", file);
    } else {
        writeFile(file, edited);
    }
    // No time has passed on the loop since the edit, so the poll cannot have seen it; the save
    // itself has to detect the difference.
    store->setBool("focusModeEnabled", true);
    loop.runUntilIdle();

    const auto json = fileJson();
    EXPECT_EQ(json["dimIntensityLight"], 0.8) << "the user's edit stays";
    EXPECT_EQ(json["holeCornerRadius"], 4);
    EXPECT_EQ(json["focusModeEnabled"], true) << "and ours lands on top";
    EXPECT_EQ(store->object("dimIntensityLight"), SettingValue(0.8)) << "and takes effect";
    // At least one call for the edit and one for our write. The exact number is left open.
    EXPECT_GE(calls, 2) << "observers hear of the edit";
    EXPECT_TRUE(warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, OutsideEditBeforeAWrite,
                         ::testing::Values(OutsideEditCase{"InPlace", false, false},
                                           OutsideEditCase{"Atomic", false, true},
                                           OutsideEditCase{"InPlaceOnTheWorker", true, false},
                                           OutsideEditCase{"AtomicOnTheWorker", true, true}),
                         [](const auto& param) { return std::string(param.param.name); });

// The edit lands while our write waits for the worker: the worker notices, writes nothing, and
// the store reads the file again and writes every change not yet in it, those made meanwhile
// included; a removal is a change too.
TEST_F(SettingsStoreTest, OutsideEditWhileAWriteWaitsIsReadBeforeWritingAgain) {
    FakeBackgroundWork work(loop);
    auto store = open();
    store->saveInBackground(&work);
    store->setString("stays", "yes");
    store->setString("removed", "soon");
    loop.runUntilIdle();
    // The first two values are already on disk; from here on jobs queue up until they are finished
    // by hand.
    work.holding = true;

    store->setDouble("dimIntensityLight", 0.5);
    loop.runUntilIdle();
    store->removeObject("removed");
    loop.runUntilIdle();
    // One job for the new number and one for the removal, each handed over in its own turn.
    ASSERT_EQ(work.waiting(), 2u);
    // The edited text still holds "removed" and lacks "dimIntensityLight", so simply adopting it
    // would undo both waiting changes.
    writeFile(file, R"({"stays": "yes", "removed": "soon", "fromEditor": 1})");
    // Made after the edit and not yet handed to the worker, so three changes now have to survive
    // the reading of the file.
    store->setBool("dimmingEnabled", true);
    work.finishAll();
    // Lets the store learn that its jobs wrote nothing, read the file and hand over a new job,
    // which is still held until the next lines release it.
    loop.runUntilIdle();
    work.holding = false;
    work.finishAll();
    loop.runUntilIdle();

    const auto json = fileJson();
    EXPECT_EQ(json["fromEditor"], 1);
    EXPECT_EQ(json["dimIntensityLight"], 0.5);
    EXPECT_EQ(json["dimmingEnabled"], true);
    EXPECT_EQ(json["stays"], "yes");
    EXPECT_FALSE(json.contains("removed"));
    loop.advance(1.0);
    EXPECT_EQ(fileJson(), json) << "settled: the poll finds nothing more to do";
    EXPECT_EQ(store->object("fromEditor"), SettingValue(std::int64_t{1}));
}

// Deleting the file resets the settings; a change made in the same moment still counts.
TEST_F(SettingsStoreTest, DeletedJustBeforeAWriteResetsAndKeepsTheNewChange) {
    auto store = open();
    store->setBool("dimmingEnabled", true);
    loop.runUntilIdle();
    std::filesystem::remove(file);
    // The removal has not been polled yet. The save must tell a deleted file from an unchanged
    // one, or it would bring "dimmingEnabled" back.
    store->setBool("focusModeEnabled", true);
    loop.runUntilIdle();
    EXPECT_EQ(fileJson(), nlohmann::json({{"focusModeEnabled", true}}));
    EXPECT_FALSE(store->boolForKey("dimmingEnabled"));
}

// A diagnosis reads the user's settings into memory: the file is never written, and a broken
// one is neither moved aside nor read.
TEST_F(SettingsStoreTest, ValuesTakenFromAFileLeaveItAsItIs) {
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, R"({"shortcut.toggleAll": "{}", "dimmingEnabled": true})");
    // Built without a path, so later changes such as the one below stay in memory and nothing is
    // saved.
    SettingsStore memory(loop);
    memory.takeValuesFrom(SettingsFile(file));
    EXPECT_TRUE(memory.boolForKey("dimmingEnabled"));
    memory.setBool("focusModeEnabled", true);
    loop.runUntilIdle();
    // Compared as text and not as JSON, so even rewriting the same values in another layout would
    // fail.
    EXPECT_EQ(readFile(file), R"({"shortcut.toggleAll": "{}", "dimmingEnabled": true})");

    writeFile(file, "{ broken");
    SettingsStore fromBroken(loop);
    fromBroken.takeValuesFrom(SettingsFile(file));
    EXPECT_FALSE(fromBroken.hasStoredValue("dimmingEnabled"));
    EXPECT_EQ(readFile(file), "{ broken");
    EXPECT_TRUE(brokenCopies().empty());
}

TEST(SettingsStoreInMemory, ReadsAndNotifiesWithoutAFile) {
    FakeMainLoop loop;
    SettingsStore store(loop);
    int calls = 0;
    store.addObserver([&] { ++calls; });
    store.setString("k", "v");
    loop.runUntilIdle();
    EXPECT_EQ(store.stringForKey("k"), "v");
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace lumenveil

/*
 * Exercises loading and saving of a settings file on the real file system, inside temporary
 * directories. A save returns an empty result on success and a text describing the problem
 * otherwise, which is why success is asserted as false. A load returns a document, an optional
 * warning and a writable flag; content it refuses is moved aside and answered with an empty
 * object. One test forks a writer and kills it, so the suite needs POSIX processes and signals.
 */
#include "prefs/SettingsFile.h"

#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenveil {
namespace {

using testing::readFile;
using testing::TemporaryDirectory;

// Each document is consistent with itself: the payload repeats the counter, so a file that mixes
// two writes or was cut short cannot pass the check below.
nlohmann::json documentFor(int counter) {
    // The letter follows from the counter, so counter 27 fills the payload with 'b'. At 200,000
    // characters a write takes long enough for a kill to land inside it.
    return {{"counter", counter},
            {"payload", std::string(200000, static_cast<char>('a' + counter % 26))}};
}

TEST(SettingsFile, KillDuringWritesLeavesAWholeOldOrNewFile) {
    TemporaryDirectory dir;
    const auto path = dir / "settings.json";
    SettingsFile file(path);
    ASSERT_FALSE(file.save(documentFor(0)));

    std::mt19937 random(12345);
    for (int round = 0; round < 25; ++round) {
        // What the file holds before this round's child starts. An empty text gives -1, so the
        // child would begin at 0.
        const int before = readFile(path).empty()
                               ? -1
                               : nlohmann::json::parse(readFile(path))["counter"].get<int>();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit, so the child never returns into the test framework; only the
            // signal ends it.
            for (int counter = before + 1;; ++counter) {
                (void)file.save(documentFor(counter));
            }
        }
        // Waits between 0 and 19,999 microseconds. The fixed seed repeats the same delays on each
        // run, though the scheduler still varies where the kill lands.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        // Waiting reaps the child and makes sure that no write is still going on when the file is
        // read.
        int status = 0;
        ::waitpid(child, &status, 0);

        const auto text = readFile(path);
        // Passing false turns parse exceptions off, so a cut file gives a discarded value and the
        // assertion can name the round.
        const auto json = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << "round " << round << ": file is not whole";
        const int counter = json["counter"].get<int>();
        // Equality is allowed because the child may die before its first save completes.
        EXPECT_GE(counter, before);
        EXPECT_EQ(json, documentFor(counter)) << "round " << round;
    }
}

TEST(SettingsFile, SavingThroughASymbolicLinkKeepsTheLink) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "dotfiles");
    const auto target = dir / "dotfiles" / "settings.json";
    const auto link = dir / "settings.json";
    testing::writeFile(target, "{}");
    std::filesystem::create_symlink(target, link);

    SettingsFile file(link);
    ASSERT_FALSE(file.save({{"x", true}}));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(nlohmann::json::parse(readFile(target))["x"], true);
}

TEST(SettingsFile, ADanglingLinkIsReportedAndLeftInPlace) {
    TemporaryDirectory dir;
    const auto link = dir / "settings.json";
    const auto target = dir / "dotfiles" / "lumenveil" / "settings.json";
    std::filesystem::create_symlink(target, link);
    SettingsFile file(link);
    const auto problem = file.save(nlohmann::json{{"focusModeEnabled", true}});
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("whose folder does not exist"), std::string::npos) << *problem;
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays";
    EXPECT_FALSE(std::filesystem::exists(dir / "dotfiles")) << "no folders made in its tree";
    // Once the folder is there, saving goes through the link.
    std::filesystem::create_directories(target.parent_path());
    // The same object that failed before is used again, so a failed save must not leave it unable
    // to save.
    EXPECT_FALSE(file.save(nlohmann::json{{"focusModeEnabled", true}}));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(testing::readFile(target).find("focusModeEnabled"), std::string::npos);
}

TEST(SettingsFile, MissingFileLoadsEmptyWithoutAWarning) {
    TemporaryDirectory dir;
    const auto result = SettingsFile(dir / "none.json").load();
    EXPECT_EQ(result.document, nlohmann::json::object());
    EXPECT_FALSE(result.warning);
    EXPECT_TRUE(result.writable);
}

// What another program may leave at the settings path: none of it blocks, balloons or crashes
// the start; each is kept aside with one line that says why.
TEST(SettingsFile, AFifoAHugeFileAndDeepNestingAreRefusedAndKept) {
    TemporaryDirectory dir;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    // Each case must be refused for its own reason. 2 << 20 is 2,097,152 bytes, twice the limit of
    // 1024 KB.
    const Case cases[] = {
        {"a FIFO", [](const auto& path) { ::mkfifo(path.c_str(), 0600); },
         "it is not a regular file"},
        {"2 MB", [](const auto& path) { testing::writeFile(path, std::string(2 << 20, ' ')); },
         "it is larger than 1024 KB"},
        {"nested 100,000 deep",
         [](const auto& path) {
             // The text is 200,007 bytes, well under the size limit, so depth alone is what
             // refuses it.
             testing::writeFile(path, "{\"a\": " + std::string(100000, '[') +
                                          std::string(100000, ']') + "}");
         },
         "it nests values deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        const auto path = dir / "settings.json";
        // Does nothing when the previous case was moved aside as expected, since removing a path
        // that does not exist is no error.
        std::filesystem::remove(path);
        c.make(path);
        const auto result = SettingsFile(path).load();
        ASSERT_TRUE(result.warning) << c.what;
        EXPECT_NE(result.warning->find(c.reason), std::string::npos) << *result.warning;
        EXPECT_EQ(result.document, nlohmann::json::object()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what << " is moved aside";
    }
    // Brackets inside strings are text, not nesting.
    const auto path = dir / "settings.json";
    // 200 brackets would exceed the limit of 64 levels if they were counted without regard to
    // quotes.
    testing::writeFile(path, "{\"title\": \"" + std::string(200, '[') + "\"}");
    EXPECT_FALSE(SettingsFile(path).load().warning);
}

} // namespace
} // namespace lumenveil

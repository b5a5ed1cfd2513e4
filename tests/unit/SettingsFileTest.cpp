#include "prefs/SettingsFile.h"

#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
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
        const int before = readFile(path).empty()
                               ? -1
                               : nlohmann::json::parse(readFile(path))["counter"].get<int>();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int counter = before + 1;; ++counter) {
                (void)file.save(documentFor(counter));
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const auto text = readFile(path);
        const auto json = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << "round " << round << ": file is not whole";
        const int counter = json["counter"].get<int>();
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

TEST(SettingsFile, MissingFileLoadsEmptyWithoutAWarning) {
    TemporaryDirectory dir;
    const auto result = SettingsFile(dir / "none.json").load();
    EXPECT_EQ(result.document, nlohmann::json::object());
    EXPECT_FALSE(result.warning);
    EXPECT_TRUE(result.writable);
}

} // namespace
} // namespace lumenveil

// The record a running program keeps of the shortcuts it holds, read by a probe beside it.
#include "platform/wayland/common/HeldShortcutsRecord.h"

#include "TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

using testing::TemporaryDirectory;

// The record is read only while its program keeps the lock, only one program keeps it, and
// it keeps the refusals with what the program holds.
TEST(HeldShortcutsRecord, IsReadWhileItsProgramRunsAndKeptByOneProgramOnly) {
    TemporaryDirectory folder;
    const std::string path = (folder / "lumenveil-shortcuts-wayland-1").string();
    EXPECT_FALSE(HeldShortcutsRecord::heldByRunningProgram(path).has_value()) << "none runs";
    {
        HeldShortcutsRecord record(path);
        record.write({{{3, 6144}, 0}});
        EXPECT_FALSE(HeldShortcutsRecord::heldByRunningProgram(path).has_value())
            << "claimed at the first answer, not before (a probe's trial answers nothing)";
        record.answered(2, 6144, -9878);
        record.answered(3, 6144, 0);
        record.write({{{3, 6144}, 0}});
        const HeldShortcutsRecord::Held held{{{3, 6144}, 0}, {{2, 6144}, -9878}};
        EXPECT_EQ(HeldShortcutsRecord::heldByRunningProgram(path), held);

        HeldShortcutsRecord second(path);
        second.answered(3, 6144, 0);
        second.write({});
        EXPECT_EQ(HeldShortcutsRecord::heldByRunningProgram(path), held)
            << "a second program keeps none";
        record.answered(2, 6144, 0);
        record.write({{{3, 6144}, 0}, {{2, 6144}, 0}});
        EXPECT_EQ(HeldShortcutsRecord::heldByRunningProgram(path),
                  (HeldShortcutsRecord::Held{{{3, 6144}, 0}, {{2, 6144}, 0}}))
            << "a refusal goes once the combination is had";
    }
    EXPECT_FALSE(HeldShortcutsRecord::heldByRunningProgram(path).has_value()) << "it quit";
}

// What a program that died left behind is not its answer: nobody keeps the lock.
TEST(HeldShortcutsRecord, ARecordLeftBehindIsNotRead) {
    TemporaryDirectory folder;
    const std::string path = (folder / "lumenveil-shortcuts-wayland-1").string();
    testing::writeFile(path, "3 6144 0\n");
    testing::writeFile(path + ".lock", "");
    EXPECT_FALSE(HeldShortcutsRecord::heldByRunningProgram(path).has_value());
    HeldShortcutsRecord next(path);
    next.answered(3, 6144, -9878);
    next.write({});
    EXPECT_EQ(HeldShortcutsRecord::heldByRunningProgram(path),
              (HeldShortcutsRecord::Held{{{3, 6144}, -9878}}))
        << "the next program takes it over";
}

// One record per compositor: its Wayland display's name, in the runtime directory.
TEST(HeldShortcutsRecord, EachDisplayHasItsOwn) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const std::string keptRuntime = runtime ? runtime : "";
    const std::string keptDisplay = display ? display : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    EXPECT_EQ(HeldShortcutsRecord::sessionPath(), "/run/user/1000/lumenveil-shortcuts-wayland-1");
    ::setenv("WAYLAND_DISPLAY", "/tmp/nested/wayland-2", 1);
    EXPECT_EQ(HeldShortcutsRecord::sessionPath(), "/run/user/1000/lumenveil-shortcuts-wayland-2");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(HeldShortcutsRecord::sessionPath(), "/tmp/nested/lumenveil-shortcuts-wayland-2");
    ::setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    EXPECT_EQ(HeldShortcutsRecord::sessionPath(), "") << "nowhere to keep it";
    const auto restore = [](const char* name, const std::string& value, bool was) {
        if (was) {
            ::setenv(name, value.c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    restore("XDG_RUNTIME_DIR", keptRuntime, runtime != nullptr);
    restore("WAYLAND_DISPLAY", keptDisplay, display != nullptr);
}

} // namespace
} // namespace lumenveil

#pragma once

#include "base/DoctorCheck.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil {

class HotkeyService;
class KeyboardLayout;
class KeyboardShortcuts;

// One line per check: its state, its name and what was found, and what to do.
std::string doctorText(const std::vector<DoctorCheck>& checks);
// The same as one JSON object: {"ok": …, "checks": [{"name", "state", "detail", "advice"}]}.
std::string doctorJson(const std::vector<DoctorCheck>& checks);
// 0 only when no check failed; warnings do not count.
int doctorExitCode(const std::vector<DoctorCheck>& checks);

// The settings file: where it is, whether it is a readable regular file kept private.
DoctorCheck settingsFileCheck(const std::filesystem::path& file);
// Each distinct combination the shortcuts would grab, tried and released; beside a running
// Lumenveil, what it holds.
DoctorCheck shortcutsCheck(KeyboardShortcuts& shortcuts, HotkeyService& hotkeys,
                           KeyboardLayout& layout);
} // namespace lumenveil

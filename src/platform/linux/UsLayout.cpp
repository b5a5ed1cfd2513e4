/*
 * Answers from two fixed tables what a key types and what its keysym is called, with no keyboard
 * library involved. The first table holds text and names together; the second holds names alone,
 * so text() gives nothing for its keys while keysymName() searches both. No key code is in both
 * tables, so the order of the search does not change the answer.
 */
#include "platform/linux/UsLayout.h"

#include <array>

namespace lumenveil::uslayout {
namespace {

// One key with its text without and with Shift, and its keysym name. The name is separate because
// punctuation is spelled out: code 27 types "-" or "_" but is named "minus".
struct Key {
    std::uint32_t code;
    const char* plain;
    const char* shifted;
    const char* keysym;
};

// The keys that type text.
constexpr std::array<Key, 47> kTyping{{
    {0, "a", "A", "a"},
    {1, "s", "S", "s"},
    {2, "d", "D", "d"},
    {3, "f", "F", "f"},
    {4, "h", "H", "h"},
    {5, "g", "G", "g"},
    {6, "z", "Z", "z"},
    {7, "x", "X", "x"},
    {8, "c", "C", "c"},
    {9, "v", "V", "v"},
    {11, "b", "B", "b"},
    {12, "q", "Q", "q"},
    {13, "w", "W", "w"},
    {14, "e", "E", "e"},
    {15, "r", "R", "r"},
    {16, "y", "Y", "y"},
    {17, "t", "T", "t"},
    {18, "1", "!", "1"},
    {19, "2", "@", "2"},
    {20, "3", "#", "3"},
    {21, "4", "$", "4"},
    {22, "6", "^", "6"},
    {23, "5", "%", "5"},
    {24, "=", "+", "equal"},
    {25, "9", "(", "9"},
    {26, "7", "&", "7"},
    {27, "-", "_", "minus"},
    {28, "8", "*", "8"},
    {29, "0", ")", "0"},
    {30, "]", "}", "bracketright"},
    {31, "o", "O", "o"},
    {32, "u", "U", "u"},
    {33, "[", "{", "bracketleft"},
    {34, "i", "I", "i"},
    {35, "p", "P", "p"},
    {37, "l", "L", "l"},
    {38, "j", "J", "j"},
    {39, "'", "\"", "apostrophe"},
    {40, "k", "K", "k"},
    {41, ";", ":", "semicolon"},
    {42, "\\", "|", "backslash"},
    {43, ",", "<", "comma"},
    {44, "/", "?", "slash"},
    {45, "n", "N", "n"},
    {46, "m", "M", "m"},
    {47, ".", ">", "period"},
    {50, "`", "~", "grave"},
}};

// The keys that type none, by their keysym names.
constexpr std::array<std::pair<std::uint32_t, const char*>, 27> kNamed{{
    {36, "Return"},  {48, "Tab"},      {49, "space"}, {51, "BackSpace"}, {53, "Escape"},
    {117, "Delete"}, {115, "Home"},    {119, "End"},  {116, "Prior"},    {121, "Next"},
    {123, "Left"},   {124, "Right"},   {125, "Down"}, {126, "Up"},       {122, "F1"},
    {120, "F2"},     {99, "F3"},       {118, "F4"},   {96, "F5"},        {97, "F6"},
    {98, "F7"},      {100, "F8"},      {101, "F9"},   {109, "F10"},      {103, "F11"},
    {111, "F12"},    {76, "KP_Enter"},
}};

} // namespace

// Only Shift is considered: code 18 gives "1", or "!" when shifted. A key missing from the typing
// table, such as 36 for Return, gives nothing.
std::optional<std::string> text(std::uint32_t carbonKeyCode, bool shifted) {
    for (const Key& key : kTyping) {
        if (key.code == carbonKeyCode) {
            return std::string(shifted ? key.shifted : key.plain);
        }
    }
    return std::nullopt;
}

std::optional<std::string> keysymName(std::uint32_t carbonKeyCode) {
    // The name belongs to the key without Shift, so code 24 is "equal" even though Shift makes it
    // type "+".
    for (const Key& key : kTyping) {
        if (key.code == carbonKeyCode) {
            return std::string(key.keysym);
        }
    }
    // Reached only by keys outside the typing table, for example 123, which gives "Left".
    for (const auto& [code, name] : kNamed) {
        if (code == carbonKeyCode) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

} // namespace lumenveil::uslayout

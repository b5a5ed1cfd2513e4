#pragma once

#include "platform/linux/XkbKeys.h"

#include <cstdint>
#include <optional>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace lumenveil {

// The keymap a desktop's keyboard types by and which of its layouts is active, and what each
// key (a Carbon key code) types there. Every desktop's keyboard layout learns the two from its
// desktop and asks this the rest, so that all answer alike, the fallbacks included: until the
// desktop gave a keymap that compiles, keys type what they do on the US layout (xkbcommon's, or
// a table of our own where xkbcommon has no layout data).
class KeymapHolder {
public:
    KeymapHolder();
    ~KeymapHolder();
    KeymapHolder(const KeymapHolder&) = delete;
    KeymapHolder& operator=(const KeymapHolder&) = delete;

    // The keymap compiled from these names, when they differ from the last ones or the keymap
    // came another way. A keymap that does not compile keeps the one there was. True when the
    // keymap was replaced.
    bool useNames(const xkb::Names& names);
    // The same from a keymap's text (xkbcommon's text format), compiled when the text changed.
    bool useText(const std::string& text);
    // A keymap compiled elsewhere (the X server's), whose reference this takes; null keeps the
    // keymap there was.
    bool useKeymap(xkb_keymap* keymap);
    // The layout (group) the desktop says is active; one the keymap does not have is its
    // first. True when it changed.
    bool useLayout(std::uint32_t layout);

    // What the key types in the active layout, Shift held or not; nothing for a key that types
    // no text.
    std::optional<std::string> text(std::uint32_t keyCode, bool shifted) const;
    // The keysym name of the key's first level in the active layout, as compositors'
    // configurations name keys ("plus" on the German layout's plus key).
    std::optional<std::string> keysymName(std::uint32_t keyCode) const;
    // The keysym the key types in the active layout, Shift held or not.
    std::optional<std::uint32_t> keysym(std::uint32_t keyCode, bool shifted) const;

    // The keymap the desktop gave; null until one compiled.
    xkb_keymap* desktopKeymap() const { return keymap_; }
    xkb_context* context() const { return context_; }

private:
    // The keymap keys are looked up in (the desktop's, else the US one) and its active layout;
    // null when there is neither.
    xkb_keymap* keymapInUse() const;
    std::uint32_t layoutInUse() const;
    bool replace(xkb_keymap* fresh);

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    // The US layout, compiled once the first time it is needed.
    mutable xkb_keymap* usKeymap_ = nullptr;
    mutable bool usKeymapTried_ = false;
    // Where the keymap came from, to tell a change: names, or a keymap's text.
    std::optional<xkb::Names> names_;
    std::optional<std::string> text_;
    std::uint32_t layout_ = 0;
};

} // namespace lumenveil

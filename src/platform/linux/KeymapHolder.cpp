#include "platform/linux/KeymapHolder.h"

#include "platform/linux/UsLayout.h"

#include <xkbcommon/xkbcommon.h>

namespace lumenveil {

KeymapHolder::KeymapHolder()
    : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

KeymapHolder::~KeymapHolder() {
    xkb_keymap_unref(keymap_);
    xkb_keymap_unref(usKeymap_);
    if (context_) {
        xkb_context_unref(context_);
    }
}

bool KeymapHolder::replace(xkb_keymap* fresh) {
    if (!fresh) {
        return false;
    }
    xkb_keymap_unref(keymap_);
    keymap_ = fresh;
    return true;
}

bool KeymapHolder::useNames(const xkb::Names& names) {
    if (keymap_ && names_ == names) {
        return false;
    }
    // Names that do not compile are not tried again until they change.
    const bool fromText = text_.has_value();
    names_ = names;
    if (!replace(xkb::compileKeymap(context_, names))) {
        if (fromText) {
            names_.reset();
        }
        return false;
    }
    text_.reset();
    return true;
}

bool KeymapHolder::useText(const std::string& text) {
    // The same file may be written again under its name: its text decides.
    if (keymap_ && text_ == text) {
        return false;
    }
    xkb_keymap* fresh =
        context_ ? xkb_keymap_new_from_string(context_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                              XKB_KEYMAP_COMPILE_NO_FLAGS)
                 : nullptr;
    if (!replace(fresh)) {
        return false;
    }
    text_ = text;
    names_.reset();
    return true;
}

bool KeymapHolder::useKeymap(xkb_keymap* keymap) {
    if (!replace(keymap)) {
        return false;
    }
    names_.reset();
    text_.reset();
    return true;
}

bool KeymapHolder::useLayout(std::uint32_t layout) {
    const bool changed = layout != layout_;
    layout_ = layout;
    return changed;
}

xkb_keymap* KeymapHolder::keymapInUse() const {
    if (keymap_) {
        return keymap_;
    }
    if (!usKeymapTried_) {
        usKeymapTried_ = true;
        usKeymap_ = xkb::compileKeymap(context_, xkb::Names{"evdev", "pc105", "us", "", ""});
    }
    return usKeymap_;
}

std::uint32_t KeymapHolder::layoutInUse() const {
    return keymap_ && layout_ < xkb_keymap_num_layouts(keymap_) ? layout_ : 0;
}

std::optional<std::string> KeymapHolder::text(std::uint32_t keyCode, bool shifted) const {
    if (xkb_keymap* keymap = keymapInUse()) {
        return xkb::keyText(keymap, layoutInUse(), keyCode, shifted);
    }
    return uslayout::text(keyCode, shifted);
}

std::optional<std::string> KeymapHolder::keysymName(std::uint32_t keyCode) const {
    if (xkb_keymap* keymap = keymapInUse()) {
        return xkb::keysymName(keymap, layoutInUse(), keyCode);
    }
    return uslayout::keysymName(keyCode);
}

std::optional<std::uint32_t> KeymapHolder::keysym(std::uint32_t keyCode, bool shifted) const {
    if (xkb_keymap* keymap = keymapInUse()) {
        return xkb::keysym(keymap, layoutInUse(), keyCode, shifted);
    }
    // The table names a key's first level; Shift's is the keysym of the text it types.
    if (shifted) {
        const auto typed = uslayout::text(keyCode, true);
        return typed && typed->size() == 1
                   ? std::optional<std::uint32_t>(xkb_utf32_to_keysym(
                         static_cast<std::uint32_t>(static_cast<unsigned char>(typed->front()))))
                   : std::nullopt;
    }
    const auto name = uslayout::keysymName(keyCode);
    const xkb_keysym_t sym =
        name ? xkb_keysym_from_name(name->c_str(), XKB_KEYSYM_NO_FLAGS) : XKB_KEY_NoSymbol;
    return sym == XKB_KEY_NoSymbol ? std::nullopt : std::optional<std::uint32_t>(sym);
}

} // namespace lumenveil

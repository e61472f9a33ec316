/*
 * Turns a GDK key value and modifier mask into a toolkit keystroke. A lone modifier key is dropped
 * first. Then a table of fixed names is tried, then the function-key range, and last the key's
 * Unicode character, whose lower-case form names the key while the typed form is kept apart. No
 * state is held between calls.
 */
#include "toolkit/gtk_keys.h"

#include <gdk/gdk.h>

#include <string>

namespace quibra::toolkit {

Modifiers modifiers_from_gdk_state(uint32_t state) {
  Modifiers m;
  m.control = state & GDK_CONTROL_MASK;
  m.alt = state & GDK_ALT_MASK;
  m.shift = state & GDK_SHIFT_MASK;
  m.platform = state & GDK_SUPER_MASK;
  return m;
}

namespace {

// Encodes one code point in one to four bytes, the lead byte carrying the top bits. U+00E9 is
// below 0x800, so it gives 0xc0 | 3 = 0xc3 and then 0x80 | 0x29 = 0xa9.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xc0 | (c >> 6));
    s += char(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    s += char(0xe0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3f));
    s += char(0x80 | (c & 0x3f));
  } else {
    s += char(0xf0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3f));
    s += char(0x80 | ((c >> 6) & 0x3f));
    s += char(0x80 | (c & 0x3f));
  }
  return s;
}

const char* named_key(uint32_t keyval) {
  switch (keyval) {
    case GDK_KEY_Tab:
    // GDK reports Tab with Shift held as this value, so it must share the name for "shift-tab" to
    // come out.
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return "tab";
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: return "enter";
    case GDK_KEY_Escape: return "escape";
    case GDK_KEY_BackSpace: return "backspace";
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return "delete";
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return "insert";
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return "home";
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return "end";
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return "pageup";
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return "pagedown";
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return "up";
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return "down";
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return "left";
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return "right";
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return "space";
    case GDK_KEY_Menu: return "menu";
    default: return nullptr;
  }
}

bool is_modifier_key(uint32_t keyval) {
  switch (keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: case GDK_KEY_Control_L: case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R:
    case GDK_KEY_Super_L: case GDK_KEY_Super_R: case GDK_KEY_Hyper_L: case GDK_KEY_Hyper_R:
    case GDK_KEY_ISO_Level3_Shift: case GDK_KEY_ISO_Level5_Shift: case GDK_KEY_Caps_Lock:
    case GDK_KEY_Num_Lock: case GDK_KEY_Shift_Lock:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<Keystroke> keystroke_from_gdk(uint32_t keyval, uint32_t state) {
  if (is_modifier_key(keyval)) return std::nullopt;
  Keystroke k;
  k.modifiers = modifiers_from_gdk_state(state);
  // Shift is left out on purpose: it changes which character is typed, while the other three make
  // the press a shortcut that types nothing.
  bool command = k.modifiers.control || k.modifiers.alt || k.modifiers.platform;
  if (const char* name = named_key(keyval)) {
    k.key = name;
    if (k.key == "space" && !command) k.key_char = " ";
  } else if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35) {
    k.key = "f" + std::to_string(keyval - GDK_KEY_F1 + 1);
  } else {
    char32_t c = gdk_keyval_to_unicode(keyval);
    // No printable character: the key takes GDK's own name in lower case, and a value without a
    // name gives no keystroke.
    if (c == 0 || c < 0x20 || c == 0x7f) {
      const char* n = gdk_keyval_name(keyval);
      if (!n) return std::nullopt;
      std::string s(n);
      for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      k.key = s;
    } else {
      std::string typed = utf8(c);
      // The name ignores case but the typed text does not: Shift with É gives key é and key_char
      // É. A zero result falls back to the character itself.
      char32_t lower = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
      k.key = utf8(lower ? lower : c);
      if (!command) k.key_char = typed;
    }
  }
  return k;
}

}  // namespace quibra::toolkit

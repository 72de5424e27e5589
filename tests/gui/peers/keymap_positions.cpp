// Prints where two keys of the Keyboard Mapping dialog lie, in the dialog's own coordinates, for
// the window script that drags one onto the other: the middle of the terminal key that sends the
// code given first (VT picture) and of the PC key of the number given second, as four numbers.
#include <cstdio>
#include <cstdlib>

#include "display/key_codes.h"
#include "display/keyboard_layouts.h"
#include "display/keymap_editor.h"
#include "engine/term_modes.h"
#include "settings/hooks.h"

namespace {

// Where the dialog puts its two frames and, inside them, the pictures.
constexpr int kTerminalX = 15 + 12, kTerminalY = 15 + 46;
constexpr int kPcX = 15 + 10, kPcY = 230 + 40;
constexpr int kVtClass = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const int code = std::atoi(argv[1]);
    const int key = std::atoi(argv[2]);
    install_core_hooks();
    if (!kbd_create_keyboard())
        return 1;
    store_term_mode_value(TM_EMULATION_CLASS, kVtClass);
    kbd_load_default_layout(get_keyboard());
    if (!kbmap_create())
        return 1;
    const TermKeyboardPicture* terminal = kbmap_term_picture();
    const PcKeyboardPicture* pc = kbmap_pc_picture();
    int found = 0;
    for (int i = 1; terminal->keys[i].width > 0; ++i) {
        const TermPictureKey& k = terminal->keys[i];
        if (k.code == code) {
            std::printf("%d %d ", kTerminalX + k.x + k.width / 2, kTerminalY + k.y + k.height / 2);
            ++found;
            break;
        }
    }
    for (int i = 1; pc->keys[i].width > 0; ++i) {
        const PcPictureKey& k = pc->keys[i];
        if (k.key == key) {
            std::printf("%d %d\n", kPcX + k.x + k.width / 2, kPcY + k.y + k.height / 2);
            ++found;
            break;
        }
    }
    kbmap_close(false);
    kbd_free_keyboard();
    return found == 2 ? 0 : 1;
}

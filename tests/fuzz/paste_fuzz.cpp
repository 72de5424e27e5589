// libFuzzer target: pasted clipboard text, as another program may have put it there, through the
// paste road of each kind of session: line ends turned into the host's, text sent in paced
// chunks, typed as keys (Tandem, HP) or written onto a block-mode screen at the cursor. The first
// byte picks the session: its remainder modulo 6 the emulation (VT420, Data General, Tandem 6530,
// HP 700/96, 3270 display, 5250 display), bit 3 the second paste command (a block paste in the
// IBM sessions), bit 4 the selection rather than the clipboard. The rest is the text, in UTF-8.
// The clipboard is the in-process one of Qt's offscreen platform, which has no selection: the
// text goes where the paste reads it then, the clipboard, so that each input pastes its own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "display/copy_paste.h"
#include "engine/host_buffers.h"
#include "fuzz_engine.h"
#include "replay_harness.h"

namespace {

const char* const types[] = {"vt420-7",      "dg",          "tandem 6530",
                             "hp 700/96",    "3270-Display", "5250-Display"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static ReplayHost host;
    const FuzzRepaintOnce repaint;
    const uint8_t pick = data[0];
    const int type = replay_type_code(types[pick % 6]);
    fuzz_engine_of_type(type, &host);
    const bool selection = (pick & 0x10) != 0;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const bool to_selection = selection && clipboard->supportsSelection();
    clipboard->setText(
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)),
        to_selection ? QClipboard::Selection : QClipboard::Clipboard);
    paste_text((pick & 0x08) ? 1 : 0, selection ? CLIPBOARD_SELECTION : CLIPBOARD_MAIN);
    replay_drain(&host);
    host.clear();
    return 0;
}

// The curses scene (tests/replay/curses_scene.c) run under the replay tool with TERM set: the
// engine's screen, text and attributes, equals the picture curses keeps of what it drew.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

#ifdef MELVORO_CURSES_SCENE_PATH

std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST(CursesSceneTest, ScreenEqualsCursesPicture) {
    struct Case {
        const char* type;
        const char* term;
        // On the Data General, HP and Wyse 60 terminals standout is reverse together with dim,
        // and the Wyse 50 writes it as protected text shown in reverse; curses' picture calls
        // it standout alone. There the attribute letters are compared by the attribute that
        // leads (the letter without its case).
        bool standout_alone;
        // Setup values the session needs ("" for none).
        const char* setting;
    } cases[] = {
        {"ibm-3151", "ibm3151", true, ""},
        {"dg", "d211-dg", false, ""},
        {"dg", "d410-dg", false, ""},
        {"hp 700/96", "hp70092", false, ""},
        {"tvi925", "tvi925", true, ""},
        {"tvi950", "tvi950", true, ""},
        {"tvi955", "tvi955", true, ""},
        {"wyse50", "wy50", false, ""},
        // The Wyse 60 entry draws lines with the PC character set's upper half, which its
        // terminal holds in G1.
        {"wyse60", "wy60", false, "UPS-Set=Code-Page-437"},
        {"adds-vp-a2", "vp60", true, ""},
        {"hz1500", "hz1500", true, ""},
        // Conversational mode: the window shows the first rows of the display memory.
        {"tandem 6530", "tandem653", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        const std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        const std::string picture_file = dir + "/picture";
        const std::string dump = command_output(
            std::string(MELVORO_REPLAY_PATH) + " --type '" + c.type + "' --term " + c.term +
            (*c.setting ? std::string(" --set ") + c.setting : std::string()) + " --rows 24 --cols 80 --attributes --timeout 20000 --run \"" +
            MELVORO_CURSES_SCENE_PATH + " " + picture_file + "\"");
        std::ifstream in(picture_file);
        std::stringstream picture;
        picture << in.rdbuf();
        remove_tree(dir);
        ASSERT_FALSE(picture.str().empty()) << "the scene wrote no picture";
        ASSERT_EQ(dump.rfind("dump screen\n", 0), 0u) << dump;
        const size_t sent = dump.rfind("sent ");
        std::string screen =
            dump.substr(12, sent == std::string::npos ? std::string::npos : sent - 12);
        std::string expected = picture.str();
        if (!c.standout_alone) {
            for (std::string* text : {&screen, &expected}) {
                const size_t letters = text->find("attributes\n");
                if (letters != std::string::npos)
                    for (size_t i = letters; i < text->size(); ++i)
                        (*text)[i] = static_cast<char>(std::tolower((*text)[i]));
            }
        }
        EXPECT_EQ(screen, expected);
    }
}

#endif

}  // namespace

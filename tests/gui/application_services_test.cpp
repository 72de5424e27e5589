// The process entry's services that run inside the program: the web-launch install folder and
// the toolkit's message output.
#include "gui/qt/application.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_services.h"
#include "settings/install_dir.h"
#include "support/melvoro_test.h"

namespace {

class ApplicationServicesTest : public MelvoroTempDirTest {};

TEST_F(ApplicationServicesTest, InstallFolderIsTakenOnlyInWebLaunchModeAndWhenItExists) {
    // Read before any case sets a folder, as the value a refused folder must leave in place.
    const std::string standard = getInstallDir();
    struct Case {
        const char* name;
        bool web_launch;
        std::string folder;
        std::string expect;
    };
    // The result ends in one slash whether or not the given folder does.
    const Case cases[] = {
        {"no slash", true, dir, dir + "/"},
        {"slash", true, dir + "/", dir + "/"},
        {"missing folder", true, dir + "/missing", standard},
        {"empty", true, "", standard},
        {"not in web-launch mode", false, dir, standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the folder taken by the case before; otherwise "missing folder" would still see it
        // instead of the standard one.
        set_install_dir_override(nullptr);
        set_quenmar_mode(c.web_launch);
        setInstallDir(c.folder.c_str());
        EXPECT_EQ(std::string(getInstallDir()), c.expect);
    }
    // The mode outlasts the test, so it is switched off for those that follow.
    set_quenmar_mode(false);
}

TEST_F(ApplicationServicesTest, WarningsReachStandardErrorUntilTheWindowShowsThenOnlyCritical) {
    installMessageHandler();
    // Sends one message of each level and returns what reached standard error. The debug text is
    // expected at no stage.
    const auto logged = [] {
        testing::internal::CaptureStderr();
        qDebug("debug text");
        qWarning("warning text");
        qCritical("critical text");
        return testing::internal::GetCapturedStderr();
    };
    // They tell why a start fails.
    EXPECT_EQ(logged(), "melvoro: warning text\nmelvoro: critical text\n");
    // The toolkit's start alone changes nothing; the warnings stop once the main window shows.
    toolkitStarted();
    EXPECT_EQ(logged(), "melvoro: warning text\nmelvoro: critical text\n");
    mainWindowShown();
    EXPECT_EQ(logged(), "melvoro: critical text\n");
    // Null brings back Qt's default handler for later tests.
    qInstallMessageHandler(nullptr);
}

}  // namespace

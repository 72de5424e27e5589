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
    const std::string standard = getInstallDir();
    struct Case {
        const char* name;
        bool web_launch;
        std::string folder;
        std::string expect;
    };
    const Case cases[] = {
        {"no slash", true, dir, dir + "/"},
        {"slash", true, dir + "/", dir + "/"},
        {"missing folder", true, dir + "/missing", standard},
        {"empty", true, "", standard},
        {"not in web-launch mode", false, dir, standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_install_dir_override(nullptr);
        set_quenmar_mode(c.web_launch);
        setInstallDir(c.folder.c_str());
        EXPECT_EQ(std::string(getInstallDir()), c.expect);
    }
    set_quenmar_mode(false);
}

TEST_F(ApplicationServicesTest, OnlyCriticalAndFatalMessagesReachStandardError) {
    installMessageHandler();
    testing::internal::CaptureStderr();
    qDebug("debug text");
    qWarning("warning text");
    qCritical("critical text");
    const std::string err = testing::internal::GetCapturedStderr();
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(err, "melvoro: critical text\n");
}

}  // namespace

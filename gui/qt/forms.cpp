#include "gui/qt/forms.h"

#include <QFontDialog>
#include <QPrintDialog>
#include <QPrinter>

#include <map>

#include "gui/qt/dialogs.h"
#include "gui/qt/main_window.h"
#include "settings/process_state.h"
#include "settings/window_bridge.h"

namespace {

std::map<FormId, FormRunner> runners;

void resetRunners() { runners.clear(); }

const ProcessStateReset resetFormRunners{&resetRunners};

}  // namespace

void setFormRunner(FormId id, FormRunner run) {
    if (run)
        runners[id] = std::move(run);
    else
        runners.erase(id);
}

bool hasFormRunner(FormId id) { return runners.count(id) != 0; }

int runForm(FormId id, FormRequest& request) {
    // Every form waits for a person: with nobody at the screen it is answered as cancelled.
    if (window_unattended())
        return 0;
    const auto it = runners.find(id);
    if (it == runners.end())
        return 0;
    // A copy: the form may replace the runners while it runs.
    const FormRunner run = it->second;
    return run(request);
}

void installStandardForms() {
    setFormRunner(FormId::OpenFile, [](FormRequest& r) {
        r.text = openFileDialog(sys_get_main_window(), r.caption, QString(), r.filterName,
                                r.filterPattern, false);
        return r.text.isEmpty() ? 0 : 1;
    });
    setFormRunner(FormId::SaveFile, [](FormRequest& r) {
        r.text = saveFileDialog(sys_get_main_window(), r.caption, QString(), r.filterName,
                                r.filterPattern, false);
        return r.text.isEmpty() ? 0 : 1;
    });
    setFormRunner(FormId::PrintDialog, [](FormRequest& r) {
        if (!r.printer)
            return 0;
        QPrintDialog dialog(r.printer, sys_get_main_window());
        return dialog.exec() == QDialog::Accepted ? 1 : 0;
    });
    setFormRunner(FormId::FontDialog, [](FormRequest& r) {
        bool accepted = false;
        const QFont chosen = QFontDialog::getFont(&accepted, r.font, sys_get_main_window());
        if (accepted)
            r.font = chosen;
        return accepted ? 1 : 0;
    });
}

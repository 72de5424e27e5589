#include "gui/qt/connecting_form.h"

#include <QCloseEvent>
#include <QTimer>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "display/dispatcher.h"
#include "settings/platform_services.h"
#include "engine/term_modes.h"
#include "gui/qt/widgets.h"
#include "settings/settings_store.h"

namespace {

constexpr int kModeConnectionPhase = 142;
const QRect kLabelRect(50, 30, 200, 20);
const QRect kCancelRect(100, 60, 100, 30);

}  // namespace

ConnectingForm::ConnectingForm(QWidget* parent)
    : ModelessDialog(parent, QSize(kWidth, kHeight), nullptr), elapsed_(0, 0, 0, 0) {
    const char* host = get_session_string(get_current_session(), CS_HOST_NAME);
    setWidgetText(this, ::tr(CONNECTING_TITLE_TEXT) + QString::fromUtf8(host ? host : ""));
    label_ = new Label(this, kLabelRect, "");
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &ConnectingForm::slotShowTime);
    timer_->start(kTickMs);
    cancel_ = new PushButton(this, kCancelRect, "Cancel", this, SLOT(slotCancel()), true);
}

QString ConnectingForm::timeText() const { return label_->text(); }

void ConnectingForm::slotShowTime() {
    elapsed_ = elapsed_.addSecs(1);
    label_->setText(QString::fromLatin1(CONNECTION_TIME_TEXT) +
                    elapsed_.toString(QStringLiteral("hh:mm:ss")).right(5));
}

void ConnectingForm::slotCancel() {
    Session* session = get_current_session();
    session_disconnect(session);
    refresh_session_status(session);
    set_term_mode_value(kModeConnectionPhase, 0);
    sys_send_message(sys_get_window_handle(), SM_CONNECT_ENDED, 0, 0);
    closeDialog();
}

void ConnectingForm::closeDialog() {
    delete timer_;
    timer_ = nullptr;
    done(QDialog::Accepted);
}

void ConnectingForm::closeEvent(QCloseEvent* event) {
    // A form that is closed already (closeDialog) has nothing more to cancel.
    if (timer_)
        slotCancel();
    event->accept();
}

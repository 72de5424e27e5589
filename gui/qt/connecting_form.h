// The small window that shows a connect in progress: the host in its title, the time the
// connect has been running, and a Cancel button that gives up the attempt. The main window
// creates it when a connect attempt begins and deletes it when the attempt has ended.
#pragma once

#include <QTime>

#include "gui/qt/dialogs.h"

class Label;
class PushButton;
class QCloseEvent;
class QTimer;

constexpr const char* CONNECTING_TITLE_TEXT = "Connecting to ";
constexpr const char* CONNECTION_TIME_TEXT = "Connection time: ";

class ConnectingForm : public ModelessDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 100;
    static constexpr int kTickMs = 1000;

    explicit ConnectingForm(QWidget* parent);

    QString timeText() const;
    PushButton* cancelButton() const { return cancel_; }
    // The one-second timer; null once the form has been closed.
    QTimer* tickTimer() const { return timer_; }

public slots:
    // One second more: "Connection time: mm:ss" (hours are not shown).
    void slotShowTime();
    // Disconnects the session, ends the attempt and closes the form.
    void slotCancel();
    // Stops the clock and hides the form with a positive result; the form itself stays.
    void closeDialog();

protected:
    // The window's own close button cancels the connect.
    void closeEvent(QCloseEvent* event) override;

private:
    Label* label_ = nullptr;
    PushButton* cancel_ = nullptr;
    QTimer* timer_ = nullptr;
    QTime elapsed_;
};

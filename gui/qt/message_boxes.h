// The modal message box behind message_box (settings/message_box.h): the flag word's buttons
// and icon on a QMessageBox, the pressed button as a result code.
#pragma once

#include "settings/message_box.h"

class QWidget;

// Shows the box over parent (the main window) and answers IDOK .. IDNO, or MB_RESULT_NONE when
// it closed without one of those buttons. Text and caption are shown as given.
int runMessageBox(QWidget* parent, const char* text, const char* caption, MessageBoxFlags flags);
// Shows a warning with OK over parent without waiting for it: the box is not modal and goes
// away when it is closed. Answers the box.
QWidget* showNoticeBox(QWidget* parent, const char* text, const char* caption);

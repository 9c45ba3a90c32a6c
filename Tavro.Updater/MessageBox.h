// The updater's standard message box: a title, a text, one OK button and no icon, centred on the
// screen that shows its owner and modal to that owner.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class QWidget;

namespace Tavro::Updater {

// Shows the box and completes once it is closed, by its OK button or in any other way (Escape,
// the window's close command). The text is shown as plain text, never as markup.
QCoro::Task<> showMessageBox(QWidget* owner, QString title, QString text);

} // namespace Tavro::Updater

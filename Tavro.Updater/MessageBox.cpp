// The standard message box over QMessageBox, centred on the screen rather than over its owner.
#include "MessageBox.h"

#include <QCoro/QCoroSignal>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <memory>

namespace Tavro::Updater {

namespace {

class StandardBox final : public QMessageBox {
public:
    StandardBox(QWidget* owner, const QString& title, const QString& text)
        : QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner)
    {
        setTextFormat(Qt::PlainText);
        setWindowModality(Qt::WindowModal);
    }

protected:
    // QMessageBox settles its size only while it is being shown, so the box is centred here,
    // after that and before the window is mapped.
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        const QWidget* owner = parentWidget();
        const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        // The whole frame is centred: on Windows its caption and borders are already known here,
        // and leaving them out would set the box half a caption too low.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
};

// Closing queues the box's finished signal to the box itself, so it must outlive that delivery.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

QCoro::Task<> showMessageBox(QWidget* owner, QString title, QString text)
{
    const std::unique_ptr<StandardBox, DeleteLater> box(new StandardBox(owner, title, text));
    box->open();
    co_await qCoro(box.get(), &QDialog::finished);
}

} // namespace Tavro::Updater

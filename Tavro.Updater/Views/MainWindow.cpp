// Construction of the main window and its two handlers.
#include "Views/MainWindow.h"

#include "Views/MainView.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace Tavro::Updater::Views {

namespace {

// Moves a window with the pointer from a press until every button is up, for platforms that
// refuse an interactive move (an X server without a window manager, a second touch point).
// It watches the whole application because the pressed child keeps the pointer's events.
class PointerFollower : public QObject {
public:
    PointerFollower(QWidget* window, QPointF pressedAt)
        : QObject(window), _window(window), _pressedAt(pressedAt), _windowAt(window->pos())
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove) {
            const auto* move = static_cast<QMouseEvent*>(event);
            const QPointF delta = move->globalPosition() - _pressedAt;
            _window->move(_windowAt + delta.toPoint());
            return true;
        }
        // The release goes on to the widgets, which end their own press state with it.
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
            qApp->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget* _window;
    QPointF _pressedAt;
    QPoint _windowAt;
};

} // namespace

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), _ui(std::make_unique<Ui::MainWindow>())
{
    _ui->setupUi(this);
    _ui->titleBar->installEventFilter(this);
    connect(_ui->closeButton, &QPushButton::clicked, this, &MainWindow::onCloseClicked);
    // Qt would give "X" the keyboard focus when the window is first activated, and a stray Enter
    // would then close the window mid-update; the window itself holds the focus until the user
    // clicks or tabs to a control.
    setFocus(Qt::OtherFocusReason);

    // The content layout fixes the window at its content's size; centre that on the screen.
    layout()->activate();
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

MainWindow::~MainWindow() = default;

MainView* MainWindow::view() const
{
    return _ui->view;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _ui->titleBar && event->type() == QEvent::MouseButtonPress)
        onTitleBarPressed(static_cast<QMouseEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

void MainWindow::onTitleBarPressed(QMouseEvent* event)
{
    QWindow* platformWindow = windowHandle();
    if (!platformWindow)
        return;
    if (!platformWindow->startSystemMove())
        new PointerFollower(this, event->globalPosition());
}

void MainWindow::onCloseClicked()
{
    close();
}

} // namespace Tavro::Updater::Views

// The updater's one top-level window: no system title bar, a grey title bar of its own that moves
// the window when pressed and closes it with "X", and the update view below it in a grey frame.
#pragma once

#include <QWidget>

#include <memory>

class QMouseEvent;

namespace Ui { class MainWindow; }

namespace Tavro::Updater::Views {

class MainView;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    MainView* view() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs for presses that reach the title bar unhandled, whichever button.
    void onTitleBarPressed(QMouseEvent* event);
    void onCloseClicked();

    std::unique_ptr<Ui::MainWindow> _ui;
};

} // namespace Tavro::Updater::Views

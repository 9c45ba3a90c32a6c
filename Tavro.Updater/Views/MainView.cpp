// Construction of the update view and the look-up of its named controls.
#include "Views/MainView.h"

#include "Application.h"
#include "CommandLine.h"
#include "Views/NameScope.h"
#include "Views/ProgressBar.h"
#include "ui_MainView.h"

#include <stdexcept>

namespace Tavro::Updater::Views {

// Delegates with the process's own argument list and default options: endProcess is
// Core::endProcess and no status listener is set.
MainView::MainView(QWidget* parent) : MainView(processArguments(), parent) {}

MainView::MainView(const Arguments& arguments, QWidget* parent, MainViewOptions options)
    : QWidget(parent), _options(std::move(options))
{
    // The form and control look-ups come first; the jobs readCommandLine queues run later from the
    // event loop and use these controls.
    InitializeComponent();
    readCommandLine(arguments);
}

MainView::~MainView() = default;

void MainView::InitializeComponent()
{
    _ui = std::make_unique<Ui::MainView>();
    _ui->setupUi(this);
    // findNamed gives null for a name absent from the form and throws for a control of the wrong
    // class, so a mismatched form fails here at construction.
    Progress = findNamed<ProgressBar>(*this, QStringLiteral("Progress"));
    Status = findNamed<QLabel>(*this, QStringLiteral("Status"));
    ProgressP = findNamed<QLabel>(*this, QStringLiteral("ProgressP"));
}

QWidget* MainView::_window() const
{
    // Read on every call, so each message box gets the main window the lifetime holds at that
    // moment; both throws land in the awaiting coroutine.
    const Application* application = Application::current();
    if (!application)
        throw std::runtime_error("There is no application object to own the window.");
    const auto* desktop = qobject_cast<const ClassicDesktopLifetime*>(application->lifetime());
    if (!desktop)
        throw std::runtime_error("The application does not run under a classic desktop lifetime.");
    return desktop->mainWindow();
}

} // namespace Tavro::Updater::Views

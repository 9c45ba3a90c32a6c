// Construction of the update view and the look-up of its named controls.
#include "Views/MainView.h"

#include "Application.h"
#include "CommandLine.h"
#include "Views/NameScope.h"
#include "Views/ProgressBar.h"
#include "ui_MainView.h"

#include <stdexcept>

namespace Tavro::Updater::Views {

MainView::MainView(QWidget* parent) : MainView(processCommandLine(), parent) {}

MainView::MainView(const QStringList& arguments, QWidget* parent) : QWidget(parent)
{
    InitializeComponent();
    readCommandLine(arguments);
}

MainView::~MainView() = default;

void MainView::InitializeComponent()
{
    _ui = std::make_unique<Ui::MainView>();
    _ui->setupUi(this);
    Progress = findNamed<ProgressBar>(*this, QStringLiteral("Progress"));
    Status = findNamed<QLabel>(*this, QStringLiteral("Status"));
    ProgressP = findNamed<QLabel>(*this, QStringLiteral("ProgressP"));
}

QWidget* MainView::_window() const
{
    const Application* application = Application::current();
    if (!application)
        throw std::runtime_error("There is no application object to own the window.");
    const auto* desktop = qobject_cast<const ClassicDesktopLifetime*>(application->lifetime());
    if (!desktop)
        throw std::runtime_error("The application does not run under a classic desktop lifetime.");
    return desktop->mainWindow();
}

namespace {
// Overloads on the native character type pick the conversion without platform conditionals.
std::string nativeOf(const QString& text, char) { return text.toStdString(); }
[[maybe_unused]] std::wstring nativeOf(const QString& text, wchar_t) { return text.toStdWString(); }
} // namespace

Core::NativeString toNative(const QString& text)
{
    return nativeOf(text, Core::NativeChar{});
}

std::optional<Core::NativeString> toNative(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return toNative(*text);
}

} // namespace Tavro::Updater::Views

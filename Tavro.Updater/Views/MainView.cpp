// Construction of the update view and the look-up of its named controls.
#include "Views/MainView.h"

#include "Views/ProgressBar.h"
#include "ui_MainView.h"

#include <QCoreApplication>

namespace Tavro::Updater::Views {

MainView::MainView(QWidget* parent) : MainView(QCoreApplication::arguments(), parent) {}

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
    Progress = findChild<ProgressBar*>(QStringLiteral("Progress"));
    Status = findChild<QLabel*>(QStringLiteral("Status"));
    ProgressP = findChild<QLabel*>(QStringLiteral("ProgressP"));
}

QWidget* MainView::_window() const { return window(); }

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

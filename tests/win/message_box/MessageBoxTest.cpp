// The standard message box on Windows: its native window (title, owner, place on the monitor),
// its modality through the system's input messages, and its closing by OK, Escape and the
// window's close command, each of which completes the wait.
#include "MessageBox.h"
#include "RunUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

using namespace Tavro::Updater;
using WinTest::runUntil;

namespace {

HWND hwndOf(QWidget* widget)
{
    return reinterpret_cast<HWND>(widget->winId());
}

// A left click as the system delivers it: button down and up at a point of the widget, posted to
// its top-level native window in client coordinates.
void clickNatively(QWidget* widget)
{
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    const LPARAM where = MAKELPARAM(at.x(), at.y());
    PostMessageW(hwndOf(window), WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(hwndOf(window), WM_LBUTTONUP, 0, where);
}

QCoro::Task<> showAndNote(QWidget* owner, QString title, QString text, bool& closed)
{
    co_await showMessageBox(owner, std::move(title), std::move(text));
    closed = true;
}

enum class CloseBy { OkButton, Escape, CloseCommand };

struct Case {
    const char* name;
    QString title, text;
    CloseBy how;
};

TEST(MessageBox, ShowsTheStandardBoxModalToItsOwnerAndCompletesWhenClosed)
{
    const Case cases[] = {
        {"closed by OK", QStringLiteral("提示"), QStringLiteral("不要点我，我是更新程序!"), CloseBy::OkButton},
        {"closed by Escape", QStringLiteral("Title"), QStringLiteral("<b>not bold</b> &amp; plain"), CloseBy::Escape},
        {"closed by the close command", QStringLiteral("提示"), QStringLiteral("下载失败"), CloseBy::CloseCommand},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        auto* ownerButton = new QPushButton(QStringLiteral("owner's button"));
        (new QVBoxLayout(&owner))->addWidget(ownerButton);
        owner.resize(300, 100);
        owner.show();
        int ownerClicks = 0;
        QObject::connect(ownerButton, &QPushButton::clicked, [&] { ++ownerClicks; });
        ASSERT_TRUE(runUntil([&] { return IsWindowVisible(hwndOf(&owner)) != 0; }));

        bool closed = false;
        QCoro::Task<> shown = showAndNote(&owner, c.title, c.text, closed);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(runUntil([&] {
            const auto boxes = owner.findChildren<QMessageBox*>();
            box = boxes.size() == 1 ? boxes.front() : nullptr;
            return box && box->isVisible() && IsWindowVisible(hwndOf(box));
        }));
        const HWND native = hwndOf(box);

        // What the box shows.
        wchar_t title[64] = {};
        GetWindowTextW(native, title, 64);
        EXPECT_EQ(QString::fromWCharArray(title), c.title);
        EXPECT_EQ(box->text(), c.text);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->buttons().size(), 1);

        // Owned by the owner's native window, and centred on the monitor's work area.
        EXPECT_EQ(GetWindow(native, GW_OWNER), hwndOf(&owner));
        RECT frame{};
        GetWindowRect(native, &frame);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(native, MONITOR_DEFAULTTONEAREST), &monitor));
        const int offX = (frame.left + frame.right) / 2 - (monitor.rcWork.left + monitor.rcWork.right) / 2;
        const int offY = (frame.top + frame.bottom) / 2 - (monitor.rcWork.top + monitor.rcWork.bottom) / 2;
        EXPECT_LE(std::abs(offX) + std::abs(offY), 4) << "off the centre by " << offX << "," << offY;

        // Modal: a click on the owner goes nowhere while the box is open.
        clickNatively(ownerButton);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(ownerClicks, 0);
        EXPECT_FALSE(closed);

        switch (c.how) {
        case CloseBy::OkButton: clickNatively(box->button(QMessageBox::Ok)); break;
        case CloseBy::Escape:
            PostMessageW(native, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
            PostMessageW(native, WM_KEYUP, VK_ESCAPE, 0xC0010001);
            break;
        case CloseBy::CloseCommand: PostMessageW(native, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
        EXPECT_TRUE(runUntil([&] { return closed; })) << "the wait did not complete";
        EXPECT_FALSE(IsWindowVisible(native));

        // The owner takes input again.
        clickNatively(ownerButton);
        EXPECT_TRUE(runUntil([&] { return ownerClicks == 1; }));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

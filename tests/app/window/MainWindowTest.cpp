// The main window: its properties and element tree, its size and place, the grey bar and frame
// at their pixels, and how presses on the title bar and on "X" are routed.
#include "Fonts.h"
#include "Theme.h"
#include "Views/Border.h"
#include "Views/MainView.h"
#include "Views/MainWindow.h"

#include "LayoutOf.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace Tavro::Updater;
using namespace Tavro::Updater::Views;

// Lets Qt::MouseButton be a column type in the pressRouting table.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

// Opaque grey shared by the frame line and the title bar fill.
const QColor grey = QColor::fromRgba(0xFF808080);

// Finds a descendant by object name and ends the run at once if none exists, so no later line
// dereferences a null result.
template <class T = QWidget>
T* child(const QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no element %s", name);
    return found;
}

// A mouse event as the window system would deliver it to target, at a point of target.
void sendMouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The global point is derived from target, so the event carries both positions a real delivery
    // would.
    const QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Fonts and the light theme are set once for every test, so font and pixel checks see
        // Inter and the light palette.
        registerInterFonts();
        FluentTheme().apply(*qApp, ThemeVariant::Light);
    }

    void windowProperties()
    {
        MainWindow window;
        QVERIFY(window.isWindow());
        QCOMPARE(window.windowTitle(), QStringLiteral("Tavro.Updater"));
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(window.windowType(), Qt::Window);
        QVERIFY(!window.isVisible());
        // The icon is the embedded logo, all six of its images.
        QList<QSize> sizes = window.windowIcon().availableSizes();
        // availableSizes gives no fixed order, so the sizes are sorted by width before comparing.
        std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {96, 96}, {128, 128}}));
        // The title is for the taskbar only.
        for (const QLabel* label : window.findChildren<QLabel*>())
            QVERIFY(!label->text().contains(QStringLiteral("Tavro")));
        for (const QPushButton* button : window.findChildren<QPushButton*>())
            QVERIFY(!button->text().contains(QStringLiteral("Tavro")));
    }

    void sizedToContentAndCentred()
    {
        MainWindow window;
        // 300 by 130 of content plus a one pixel frame on each side.
        QCOMPARE(window.size(), QSize(302, 132));
        const QRect area = window.screen()->availableGeometry();
        // Centred in the available area: for example, an area of 1920 by 1040 at the origin gives
        // (1920 - 302) / 2 = 809 and (1040 - 132) / 2 = 454.
        QCOMPARE(window.pos(), QPoint(area.x() + (area.width() - 302) / 2, area.y() + (area.height() - 132) / 2));
        window.show();
        QCOMPARE(window.geometry().size(), QSize(302, 132));
        // The platform window has the same size, so the frameless hint added no decoration.
        QCOMPARE(window.windowHandle()->geometry().size(), QSize(302, 132));
    }

    void elementTree()
    {
        MainWindow window;
        // Showing lays out the inner layouts too.
        window.show();
        auto* frame = child<Border>(window, "frame");
        // The nesting runs window, frame, stack, then the 30 pixel bar above the 100 pixel view;
        // the stack sits at 1,1 inside the frame's line.
        QCOMPARE(widgetsOf(window.layout()), QList<QWidget*>{frame});
        QCOMPARE(frame->geometry(), QRect(0, 0, 302, 132));
        QCOMPARE(frame->borderBrush(), grey);
        QCOMPARE(frame->borderThickness(), 1);
        // With no background the frame paints only its line and the content behind shows through.
        QVERIFY(!frame->background().isValid());

        auto* stack = child(window, "stack");
        QCOMPARE(widgetsOf(frame->layout()), QList<QWidget*>{stack});
        QCOMPARE(stack->geometry(), QRect(1, 1, 300, 130));
        auto* titleBar = child<Border>(window, "titleBar");
        QCOMPARE(widgetsOf(stack->layout()), (QList<QWidget*>{titleBar, window.view()}));
        QCOMPARE(titleBar->geometry(), QRect(0, 0, 300, 30));
        QCOMPARE(titleBar->background(), grey);
        QCOMPARE(window.view()->geometry(), QRect(0, 30, 300, 100));

        auto* barLayout = child(window, "barLayout");
        auto* caption = child<QLabel>(window, "caption");
        auto* close = child<QPushButton>(window, "closeButton");
        QCOMPARE(widgetsOf(titleBar->layout()), QList<QWidget*>{barLayout});
        QCOMPARE(widgetsOf(barLayout->layout()), (QList<QWidget*>{caption, close}));
        QCOMPARE(barLayout->geometry(), QRect(0, 0, 300, 30));

        QCOMPARE(caption->text(), QStringLiteral("自动更新"));
        QCOMPARE(caption->x(), 10);
        // Vertically centred within a pixel of 15, half the 30 pixel bar.
        QVERIFY(qAbs(caption->geometry().center().y() - 15) <= 1);
        QVERIFY(caption->height() < 30);

        QCOMPARE(close->text(), QStringLiteral("X"));
        // A 30 pixel square at the bar's right end: 300 - 30 = 270.
        QCOMPARE(close->geometry(), QRect(270, 0, 30, 30));
    }

    void themeFontsOnTheBar()
    {
        MainWindow window;
        // Polishing applies the style and fonts without showing the window.
        window.ensurePolished();
        for (const QWidget* text : {static_cast<QWidget*>(child<QLabel>(window, "caption")),
                                    static_cast<QWidget*>(child<QPushButton>(window, "closeButton"))}) {
            QCOMPARE(text->font().families().value(0), QStringLiteral("Inter"));
            QCOMPARE(text->font().pixelSize(), 14);
        }
    }

    void greyBarAndFrameAtTheirPixels()
    {
        MainWindow window;
        // Grabbing renders the window without showing it.
        const QImage image = window.grab().toImage();
        QCOMPARE(image.size(), QSize(302, 132));
        const QRgb g = grey.rgba();
        // The frame: every edge pixel.
        for (int x = 0; x < 302; ++x) {
            QCOMPARE(image.pixel(x, 0), g);
            QCOMPARE(image.pixel(x, 131), g);
        }
        for (int y = 0; y < 132; ++y) {
            QCOMPARE(image.pixel(0, y), g);
            QCOMPARE(image.pixel(301, y), g);
        }
        // The bar between the caption and the button, from top to bottom.
        for (int y = 1; y <= 30; ++y) {
            QCOMPARE(image.pixel(150, y), g);
            QCOMPARE(image.pixel(5, y), g);
        }
        // Below the bar the theme's window background shows.
        const QRgb background = QApplication::palette().color(QPalette::Window).rgba();
        // Row 31 is the view's first row, 30 for the bar plus 1 for the frame.
        QCOMPARE(image.pixel(150, 31), background);
        QCOMPARE(image.pixel(5, 125), background);
        QCOMPARE(image.pixel(296, 125), background);
    }

    void pressRouting_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QPoint>("dragBy");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<bool>("closes");
        // Dragging by 40,25 carries the pointer well past the 30 pixel X, while 3,2 keeps the
        // release on it.
        const QPoint far(40, 25);
        QTest::newRow("bar, left") << "titleBar" << Qt::LeftButton << far << true << false;
        QTest::newRow("bar, right") << "titleBar" << Qt::RightButton << far << true << false;
        QTest::newRow("caption, left") << "caption" << Qt::LeftButton << far << true << false;
        QTest::newRow("caption, middle") << "caption" << Qt::MiddleButton << far << true << false;
        // A right or middle press on X drags the window like the bar does.
        QTest::newRow("X, right") << "closeButton" << Qt::RightButton << far << true << false;
        QTest::newRow("X, middle") << "closeButton" << Qt::MiddleButton << far << true << false;
        // A left press on X never moves the window; it closes it only when released over the
        // button.
        QTest::newRow("X, left, released elsewhere") << "closeButton" << Qt::LeftButton << far << false << false;
        QTest::newRow("X, left, released on it") << "closeButton" << Qt::LeftButton << QPoint(3, 2) << false << true;
        QTest::newRow("X, right, released on it") << "closeButton" << Qt::RightButton << QPoint(0, 0) << false << false;
        // Presses on the view, the status line and the frame leave the window where it is.
        QTest::newRow("view, left") << "view" << Qt::LeftButton << far << false << false;
        QTest::newRow("status line, left") << "Status" << Qt::LeftButton << far << false << false;
        QTest::newRow("frame, left") << "frame" << Qt::LeftButton << far << false << false;
    }

    // Offscreen, as under an X server without a window manager, the platform refuses an
    // interactive move, so the window follows the pointer itself.
    void pressRouting()
    {
        QFETCH(QString, element);
        QFETCH(Qt::MouseButton, button);
        QFETCH(QPoint, dragBy);
        QFETCH(bool, moves);
        QFETCH(bool, closes);

        MainWindow window;
        window.show();
        QVERIFY(window.isVisible());
        QWidget* target = child(window, element.toLatin1().constData());
        // The frame is pressed on its own border line, the rest in their middle.
        const QPoint at = element == QLatin1String("frame") ? QPoint(0, 60) : target->rect().center();
        const QPoint start = window.pos();
        const QPointF pressedAt = target->mapToGlobal(QPointF(at));

        sendMouse(target, QEvent::MouseButtonPress, at, button, button);
        // The pressed element keeps the pointer's events until release, as the platform does.
        const QPoint pointer = (pressedAt + QPointF(dragBy)).toPoint();
        // With no drag only a press and a release at the same point are sent.
        if (dragBy != QPoint()) {
            // Two moves, halfway then the full distance; 40,25 halves to 20,12 in integers.
            sendMouse(target, QEvent::MouseMove, target->mapFromGlobal(pressedAt + QPointF(dragBy / 2)).toPoint(),
                      Qt::NoButton, button);
            sendMouse(target, QEvent::MouseMove, target->mapFromGlobal(QPointF(pointer)).toPoint(), Qt::NoButton,
                      button);
        }
        sendMouse(target, QEvent::MouseButtonRelease, target->mapFromGlobal(QPointF(pointer)).toPoint(), button,
                  Qt::NoButton);

        // A moving row shifts the window by exactly the drag, not by the halfway step.
        QCOMPARE(window.pos(), moves ? start + dragBy : start);
        QCOMPARE(window.isVisible(), !closes);
    }

    void pressWithoutPlatformWindowDoesNothing()
    {
        MainWindow window;
        // Never shown, so no platform window exists; the press and drag below must leave the
        // position unchanged.
        QVERIFY(!window.windowHandle());
        const QPoint start = window.pos();
        auto* caption = child<QLabel>(window, "caption");
        sendMouse(caption, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        sendMouse(caption, QEvent::MouseMove, QPoint(45, 30), Qt::NoButton, Qt::LeftButton);
        sendMouse(caption, QEvent::MouseButtonRelease, QPoint(45, 30), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(window.pos(), start);
    }

    // Nothing has the keyboard focus when the window opens, so a key pressed then (Enter from
    // the application that started the update) cannot close it.
    void noControlFocusedAtStart()
    {
        MainWindow window;
        window.show();
        // Activating the window makes focusWidget report focus within it.
        QApplication::setActiveWindow(&window);
        QCOMPARE(QApplication::activeWindow(), &window);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused != child(window, "closeButton"));
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Space)}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            // When nothing has focus, the keys go to the window itself.
            QApplication::sendEvent(focused ? focused : &window, &press);
            QApplication::sendEvent(focused ? focused : &window, &release);
        }
        QVERIFY(window.isVisible());
    }

    void closeButtonByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }

    void closeButtonByKeyboard()
    {
        QFETCH(int, key);
        MainWindow window;
        window.show();
        auto* close = child<QPushButton>(window, "closeButton");
        // Once X has the focus, each of these keys clicks it and the window closes.
        close->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(close, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(close, &release);
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"

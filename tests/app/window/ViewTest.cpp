// The update view: its element tree, sizes, margins and fonts, the progress bar's range, the
// look-up of its named controls and its owner window under each lifetime.
#include "Application.h"
#include "Fonts.h"
#include "NativeText.h"
#include "Theme.h"
#include "Views/MainView.h"
#include "Views/NameScope.h"
#include "Views/ProgressBar.h"

#include "LayoutOf.h"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace Tavro::Updater;
using namespace Tavro::Updater::Views;

namespace {

// An idle view: the program path alone, no update request.
std::unique_ptr<MainView> idleView()
{
    // An argument list holding only the program path; polishing applies the style and activating
    // the layout computes every child's geometry without showing the view, so the tests below can
    // read sizes directly.
    auto view = std::make_unique<MainView>(Arguments{toNative(QStringLiteral("Tavro.Updater.Desktop"))}, nullptr);
    view->ensurePolished();
    view->layout()->activate();
    return view;
}

// Dark pixels count as ink; images are filled with white first, so only painted text passes.
bool isInk(QRgb pixel)
{
    return qGray(pixel) < 128;
}

} // namespace

class ViewTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every test: registers the font files so the family check in fonts resolves
    // to the real font, and applies the light look.
    void initTestCase()
    {
        registerInterFonts();
        FluentTheme().apply(*qApp, ThemeVariant::Light);
    }

    void elementTree()
    {
        const auto view = idleView();
        // Minimum and maximum equal the size, so the view is fixed at 300×100 and cannot grow or
        // shrink.
        QCOMPARE(view->size(), QSize(300, 100));
        QCOMPARE(view->minimumSize(), QSize(300, 100));
        QCOMPARE(view->maximumSize(), QSize(300, 100));

        const QLayout* panel = view->layout();
        QCOMPARE(panel->contentsMargins(), QMargins(10, 10, 10, 10));
        // With no spacing, the gaps between children come only from each child's own margin.
        QCOMPARE(panel->spacing(), 0);
        // Children in the order the layout holds them; their object names are what findNamed looks
        // up.
        const auto children = widgetsOf(panel);
        QCOMPARE(children.size(), 3);
        QCOMPARE(children[0]->objectName(), QStringLiteral("Progress"));
        QCOMPARE(children[1]->objectName(), QStringLiteral("Status"));
        QCOMPARE(children[2]->objectName(), QStringLiteral("ProgressP"));

        // The fields are the controls of the tree.
        QCOMPARE(static_cast<QWidget*>(view->Progress), children[0]);
        QCOMPARE(static_cast<QWidget*>(view->Status), children[1]);
        QCOMPARE(static_cast<QWidget*>(view->ProgressP), children[2]);
    }

    void startingState()
    {
        const auto view = idleView();
        // The 0 to 100 range here is the range progressHeldInRange clamps into.
        QCOMPARE(view->Progress->minimum(), 0);
        QCOMPARE(view->Progress->maximum(), 100);
        QCOMPARE(view->Progress->value(), 0);
        QCOMPARE(view->Progress->orientation(), Qt::Horizontal);
        QVERIFY(!view->Progress->isTextVisible());
        QVERIFY(view->Status->text().isEmpty());
        QVERIFY(!view->Status->wordWrap());
        QVERIFY(view->ProgressP->text().isEmpty());
        // The percentage label is visible even while its text is empty.
        QVERIFY(!view->ProgressP->isHidden());
        QVERIFY(!view->ProgressP->wordWrap());
    }

    void marginsAndWidths()
    {
        const auto view = idleView();
        const QRect progress = view->Progress->geometry();
        const QRect status = view->Status->geometry();
        const QRect percent = view->ProgressP->geometry();
        // Panel margin 10, then each child's own top margin: 10, 10 and 5.
        QCOMPARE(progress.topLeft(), QPoint(10, 20));
        // 300 minus a 10-pixel margin on each side.
        QCOMPARE(progress.width(), 280);
        QCOMPARE(status.x(), 10);
        // QRect::bottom is top + height − 1, so +1 is the first row below the bar and 10 more is
        // the status line's margin.
        QCOMPARE(status.y(), progress.bottom() + 1 + 10);
        QCOMPARE(status.width(), 280);
        QCOMPARE(percent.y(), status.bottom() + 1 + 5);
        // The percentage stays above the bottom margin, 100 − 10 = 90.
        QVERIFY(percent.bottom() < 90);
    }

    void fonts()
    {
        const auto view = idleView();
        for (const QLabel* line : {view->Status, view->ProgressP}) {
            // QFontInfo reports the family actually resolved, not just the one asked for.
            QCOMPARE(line->font().pixelSize(), 14);
            QCOMPARE(line->font().families().value(0), QStringLiteral("Inter"));
            QCOMPARE(QFontInfo(line->font()).family(), QStringLiteral("Inter"));
        }
    }

    void percentageIsCentred()
    {
        const auto view = idleView();
        view->ProgressP->setText(QStringLiteral("42.00%"));
        view->Status->setText(QStringLiteral("下载中..."));
        // Re-activating recomputes geometry for the new texts.
        view->layout()->activate();
        const QRect percent = view->ProgressP->geometry();
        // The label takes only its hinted width instead of the full 280, which is what lets it sit
        // centred; QRect::center rounds, hence the 1-pixel tolerance.
        QCOMPARE(percent.width(), view->ProgressP->sizeHint().width());
        QVERIFY(qAbs(percent.center().x() - 150) <= 1);
        // The status line stays at the left margin while the percentage is centred.
        QCOMPARE(view->Status->geometry().x(), 10);
    }

    void longStatusStaysOneLineCutAtTheRight()
    {
        const auto view = idleView();
        // Height before any text, the height of one line.
        const int oneLine = view->Status->height();
        // A prefix and 60 wide letters, checked below to be wider than the 280-pixel line.
        const QString message = QStringLiteral("错误: ") + QString(60, QLatin1Char('W'));
        view->Status->setText(message);
        view->layout()->activate();

        QVERIFY(view->Status->fontMetrics().horizontalAdvance(message) > 280);
        // The label keeps the full text; any cutting happens only when painting.
        QCOMPARE(view->Status->text(), message);
        QCOMPARE(view->Status->width(), 280);
        QCOMPARE(view->Status->height(), oneLine);
        // A long line grows neither the label's height nor the fixed view.
        QCOMPARE(view->size(), QSize(300, 100));

        // Ink of the W's runs into the last columns of the line: no ellipsis, no wrap.
        QImage image(view->size(), QImage::Format_RGB32);
        // Filled white first so isInk counts only what render paints.
        image.fill(Qt::white);
        view->render(&image);
        const QRect line = view->Status->geometry();
        int inkInLastColumns = 0;
        // The last nine columns of the line, right − 8 through right inclusive.
        for (int x = line.right() - 8; x <= line.right(); ++x) {
            for (int y = line.top(); y <= line.bottom(); ++y)
                inkInLastColumns += isInk(image.pixel(x, y));
        }
        QVERIFY(inkInLastColumns > 0);
        // Rows between the status line and the percentage stay blank, so no wrapped second line
        // was painted.
        int inkBelow = 0;
        for (int x = line.left(); x <= line.right(); ++x) {
            for (int y = line.bottom() + 1; y < view->ProgressP->geometry().top(); ++y)
                inkBelow += isInk(image.pixel(x, y));
        }
        QCOMPARE(inkBelow, 0);
    }

    // Before, the value written as a double and the expected result: fractions are cut toward
    // zero, out-of-range values are clamped, and NaN or either infinity leaves the previous value.
    void progressHeldInRange_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<double>("written");
        QTest::addColumn<int>("after");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("inside") << 0 << 42.0 << 42;
        QTest::newRow("fraction cut") << 0 << 99.9 << 99;
        QTest::newRow("maximum") << 0 << 100.0 << 100;
        QTest::newRow("above maximum") << 10 << 150.0 << 100;
        QTest::newRow("far above") << 10 << 1e300 << 100;
        QTest::newRow("below minimum") << 10 << -5.0 << 0;
        QTest::newRow("not a number") << 37 << nan << 37;
        QTest::newRow("positive infinity") << 37 << inf << 37;
        QTest::newRow("negative infinity") << 37 << -inf << 37;
    }

    void progressHeldInRange()
    {
        QFETCH(int, before);
        QFETCH(double, written);
        QFETCH(int, after);
        ProgressBar bar;
        bar.setRange(0, 100);
        bar.setValue(before);
        // The double goes into ProgressBar as written, with no conversion to int first.
        bar.setValue(written);
        QCOMPARE(bar.value(), after);
    }

    void progressWholeNumbersHeldInRange()
    {
        ProgressBar bar;
        bar.setRange(0, 100);
        // Whole numbers of other types are clamped too: 150 to 100, −3 to 0, and 64 unsigned kept.
        bar.setValue(150);
        QCOMPARE(bar.value(), 100);
        bar.setValue(qint64(-3));
        QCOMPARE(bar.value(), 0);
        bar.setValue(64u);
        QCOMPARE(bar.value(), 64);
    }

    // findNamed looks through nested children as well (ProgressP sits inside inner), returns
    // nullptr when no object has the name, and throws when the name belongs to a widget of another
    // type.
    void namedLookUp()
    {
        QWidget scope;
        auto* status = new QLabel(&scope);
        status->setObjectName(QStringLiteral("Status"));
        auto* inner = new QWidget(&scope);
        auto* nested = new QLabel(inner);
        nested->setObjectName(QStringLiteral("ProgressP"));
        auto* wrongKind = new QLabel(&scope);
        wrongKind->setObjectName(QStringLiteral("Progress"));

        QCOMPARE(findNamed<QLabel>(scope, QStringLiteral("Status")), status);
        QCOMPARE(findNamed<QLabel>(scope, QStringLiteral("ProgressP")), nested);
        QCOMPARE(findNamed<ProgressBar>(scope, QStringLiteral("Missing")), nullptr);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, findNamed<ProgressBar>(scope, QStringLiteral("Progress")));
    }

    void ownerWindowUnderClassicDesktopLifetime()
    {
        // Declared before the Application, so it is destroyed after the Application that points at
        // it.
        ClassicDesktopLifetime lifetime;
        Application application;
        application.setLifetime(&lifetime);
        const auto view = idleView();
        // Before a main window is set, the owner is nullptr rather than an exception.
        QCOMPARE(view->_window(), nullptr);

        auto first = std::make_unique<QWidget>();
        QWidget* firstWindow = first.get();
        lifetime.setMainWindow(std::move(first));
        QCOMPARE(view->_window(), firstWindow);

        // Read anew: a later main window is the one returned.
        auto second = std::make_unique<QWidget>();
        QWidget* secondWindow = second.get();
        lifetime.setMainWindow(std::move(second));
        // The owner is read on each call, so replacing the main window changes the answer.
        QCOMPARE(view->_window(), secondWindow);
    }

    void ownerWindowRefusedElsewhere()
    {
        const auto view = idleView();
        // With no Application alive, current() is null and _window throws.
        QVERIFY(!Application::current());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, view->_window());

        // Declared outside the block so it outlives the Application that holds a pointer to it.
        SingleViewLifetime singleView;
        {
            Application application;
            application.setLifetime(&singleView);
            // Only the classic desktop lifetime yields an owner: a single-view lifetime, no
            // lifetime at all, and a destroyed Application all throw.
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, view->_window());
            application.setLifetime(nullptr);
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, view->_window());
        }
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, view->_window());
    }
};

QTEST_MAIN(ViewTest)
#include "ViewTest.moc"

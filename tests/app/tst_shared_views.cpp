/*
 * Exercises the shared widgets and helpers under a dark theme that initTestCase installs once for
 * every test: the mark and window icon, the first-paint hook, the logs console and its model, the
 * skeleton pulse, notices, themed text, icon buttons, two layouts and the dialog seam. Pixel tests
 * render a widget into an image and compare exact colours at chosen points. Data-driven tests pair
 * a `_data` slot, which fills named columns row by row, with a slot that fetches those columns for
 * each row. cleanup resets the dialog seam after each test, so scripted handlers that capture a
 * test's locals by reference never outlive that test.
 */
#include "screens/dashboard/system_logs_console.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "utils/first_paint.h"
#include "widgets/dialog_seam.h"
#include "widgets/flow_layout.h"
#include "widgets/notices.h"
#include "widgets/skeleton_loader.h"
#include "widgets/ui_kit.h"
#include "widgets/vellumar_mark.h"

#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QtTest>
#include <nlohmann/json.hpp>

namespace {

// Expected pixel colours. They are compared whole with QCOMPARE against QImage::pixel, so every
// probe must land inside a solid fill and never on an anti-aliased edge.
constexpr QRgb kAccent = 0xFF4F46E5;
constexpr QRgb kInk = 0xFFEDEDEF;
constexpr QRgb kMutedBar = 0xFF232327;
constexpr QRgb kCorner = 0xFFC5C8D3;

// The mark drawn 16 times larger, so a grid point can be probed away from edges.
QImage renderMark(qreal size) {
    constexpr int zoom = 16;
    // qCeil lets a fractional size still fit the image. For example, size 14 gives a 224 x 224
    // image, and every logical pixel of the mark covers 16 x 16 image pixels.
    QImage img(qCeil(size) * zoom, qCeil(size) * zoom, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    VellumarMark mark(size);
    QPainter p(&img);
    // The painter is scaled before rendering, so the widget paints in its own coordinates and the
    // scale enlarges what it draws.
    p.scale(zoom, zoom);
    // An empty region renders the whole widget. The flags leave out DrawWindowBackground, so any
    // area the mark does not paint stays transparent, which the corner probe in
    // markDrawsSymbolAndBars relies on.
    mark.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// The colour at grid point (gx, gy) of the symbol inside a mark of `size`.
QRgb symbolAt(const QImage& img, qreal size, qreal gx, qreal gy) {
    // Recovers the zoom that renderMark used from the image width: 224 / qCeil(14) = 16. Both
    // operands are int, which is exact because the width is a multiple of qCeil(size).
    const qreal zoom = img.width() / qCeil(size);
    const qreal s = size - 2; // the symbol sits inside the 1-pixel border
    // The symbol is laid on a 32-unit grid over its inner width s, offset by the 1-pixel border.
    // Example: for size 20, s = 18 and gx = 16, the mark x is 1 + 16 * 18 / 32 = 10, and the image
    // x is 10 * 16 = 160.
    return img.pixel(int((1 + gx * s / 32) * zoom), int((1 + gy * s / 32) * zoom));
}

// A widget that asks for `hint`.
class Box final : public QWidget {
public:
    // The box shows itself so that a layout treats it as a visible item.
    // flowLayoutWrapsAndAlignsLines hides one box explicitly to test that hidden items are
    // skipped.
    Box(QSize hint, QWidget* parent) : QWidget(parent), _hint(hint) { show(); }
    QSize sizeHint() const override { return _hint; }

private:
    QSize _hint;
};

// Returns entries N in [from, from + count), each with timestamp "tN", type INFO and message
// "entry N". numbered(1, 200) shares 199 entries with numbered(0, 200), and the console test uses
// that overlap for its one-out, one-in case.
QList<LogEntry> numbered(int from, int count) {
    QList<LogEntry> logs;
    for (int i = from; i < from + count; ++i)
        logs.append({QStringLiteral("t%1").arg(i), QStringLiteral("INFO"), QStringLiteral("entry %1").arg(i)});
    return logs;
}

} // namespace

class TestSharedViews final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fonts and the dark mode are set once for the whole run. The exact pixel colours and the
    // typeColour fallback in later tests assume dark tokens, and
    // iconButtonThemeToggleFollowsTheMode switches back to dark when it ends.
    void initTestCase() {
        AppFonts::load();
        DesignTokens::applyMode(ThemeMode::Dark);
        AppTheme::install(ThemeMode::Dark);
    }
    // Clears scripted dialog and file-picker handlers after every test, because those handlers
    // capture the test's locals by reference.
    void cleanup() { DialogSeam::reset(); }

    // The window icon offers every size and draws each, when asked, as the mark itself.
    void windowIconDrawsEverySizeOnRequest() {
        const QIcon icon = VellumarMark::windowIcon();
        QList<QSize> expected;
        for (int side : VellumarMark::kIconSizes) expected << QSize(side, side);
        // QList equality checks the order as well, so the icon must list its sizes in the same
        // order as kIconSizes.
        QCOMPARE(icon.availableSizes(), expected);
        for (int side : {16, 48, 256}) {
            const QImage drawn =
                icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage mark =
                VellumarMark::markPixmap(side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(drawn, mark);
        }
    }

    // Held work runs once, after the first paint of the widget or of anything inside it;
    // a hidden widget is never painted, and only the fallback runs it then.
    void afterFirstPaintRunsOnceAfterTheFirstFrame() {
        QWidget window;
        window.resize(200, 100);
        auto* inside = new QLabel(QStringLiteral("inside"), &window);
        int runs = 0;
        bool paintedBeforeRun = false;
        bool painted = false;
        // Watches every object in the application through a global event filter and records any
        // paint event anywhere. Returning false lets each paint go through.
        struct PaintSeen final : QObject {
            bool* painted;
            explicit PaintSeen(bool* p) : painted(p) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) *painted = true;
                return false;
            }
        } seen(&painted);
        // The filter is installed before the work is queued, so any paint that comes before the
        // callback is seen and recorded in paintedBeforeRun.
        qApp->installEventFilter(&seen);
        afterFirstPaint(inside, [&] {
            ++runs;
            paintedBeforeRun = painted;
        });
        // The window has not been shown yet, so nothing can paint and the held work must not have
        // run.
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
        window.show();
        QTRY_COMPARE(runs, 1);
        QVERIFY(paintedBeforeRun);
        // repaint paints synchronously a second time. The held work must not run again, since it
        // runs only once.
        inside->repaint();
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);

        QWidget hidden;
        // The last argument is passed as the fallback. A hidden widget never paints, so only the
        // fallback can bring runs from 1 to 2.
        afterFirstPaint(
            &hidden, [&] { ++runs; }, 10);
        QTRY_COMPARE(runs, 2);
    }

    void markCornerRadiusIsClamped_data() {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("radius");
        // The expected radius is 0.22 times the size, clamped to [4, 12]. Examples: 16 gives 3.52,
        // raised to 4; 20 gives 4.4; 32 gives 7.04; 60 gives 13.2, capped at 12.
        QTest::newRow("14: lower bound") << 14.0 << 4.0;
        QTest::newRow("16: lower bound") << 16.0 << 4.0;
        QTest::newRow("20") << 20.0 << 4.4;
        QTest::newRow("32") << 32.0 << 7.04;
        QTest::newRow("60: upper bound") << 60.0 << 12.0;
    }
    void markCornerRadiusIsClamped() {
        QFETCH(qreal, size);
        QFETCH(qreal, radius);
        // qFuzzyCompare is used because products such as 0.22 * 32 are not exact in floating
        // point.
        QVERIFY(qFuzzyCompare(VellumarMark::cornerRadius(size), radius));
    }

    // Probes the drawn symbol: shapes where the path geometry puts them, and
    // two bars from a mark of 20 (inner width 18), one bar below.
    void markDrawsSymbolAndBars_data() {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<bool>("twoBars");
        QTest::newRow("14") << 14.0 << false;
        QTest::newRow("16") << 16.0 << false;
        QTest::newRow("20") << 20.0 << true;
        QTest::newRow("32") << 32.0 << true;
    }
    void markDrawsSymbolAndBars() {
        QFETCH(qreal, size);
        QFETCH(bool, twoBars);
        const QImage img = renderMark(size);
        QCOMPARE(symbolAt(img, size, 7, 15), kAccent);          // folder back, left of the sheet
        QCOMPARE(symbolAt(img, size, 14, 8.5), kAccent);        // the back's top band
        QCOMPARE(symbolAt(img, size, 20, 7), 0xFF141416u);      // above it, right of the tab: mark fill
        QCOMPARE(symbolAt(img, size, 13, 24.5), kInk);          // sheet
        QCOMPARE(symbolAt(img, size, 23, 15), kCorner);         // folded corner
        QCOMPARE(symbolAt(img, size, 25.6, 12.4), 0xFF141416u); // cut off the sheet
        // First bar (14..18.5, 18.25..19.85) / single bar (14..21.5, 19.2..21.2).
        QCOMPARE(symbolAt(img, size, 16, 19), twoBars ? kAccent : kInk);
        // With two bars, y = 20.2 lies below the first bar (which ends at 19.85), on the sheet.
        // With the single bar (14..21.5, 19.2..21.2), it lies inside the bar.
        QCOMPARE(symbolAt(img, size, 20, 20.2), twoBars ? kInk : kAccent);
        // y = 22.15 is below the single bar, so it hits sheet ink. With two bars, it lands on the
        // second, muted bar.
        QCOMPARE(symbolAt(img, size, 20, 22.15), twoBars ? kMutedBar : kInk);
        // Shifting right by 24 keeps only the alpha byte of the ARGB value.
        QCOMPARE(img.pixel(0, 0) >> 24, 0u); // the rounded corner leaves the square's corner empty
    }

    void markPainterDrawsNothingWithoutArea() {
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        // Zero width and negative height are both treated as no area. The centre pixel must stay
        // 0, meaning fully transparent, after both calls.
        const ArchivalTabMarkPainter painter{QColor(kInk), QColor(kAccent)};
        painter.paint(&p, QSizeF(0, 8));
        painter.paint(&p, QSizeF(8, -1));
        p.end();
        QCOMPARE(img.pixel(4, 4), 0u);
        // Comparing a painter with itself must not ask for a repaint.
        QVERIFY(!painter.shouldRepaint(painter));
    }

    void logTypeColours_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QColor>("expected");
        const QColor text(0xFFEDEDEF);
        // Matching is case-sensitive. "error", "Warn" and the empty string fall back to the colour
        // passed in. AI and SCAN share primaryInk.
        QTest::newRow("ERROR") << "ERROR" << DesignTokens::error;
        QTest::newRow("WARN") << "WARN" << DesignTokens::warning;
        QTest::newRow("SUCCESS") << "SUCCESS" << DesignTokens::success;
        QTest::newRow("AI") << "AI" << DesignTokens::primaryInk;
        QTest::newRow("SCAN") << "SCAN" << DesignTokens::primaryInk;
        QTest::newRow("INFO") << "INFO" << text;
        QTest::newRow("lower-case error") << "error" << text;
        QTest::newRow("Warn") << "Warn" << text;
        QTest::newRow("empty") << "" << text;
    }
    void logTypeColours() {
        QFETCH(QString, type);
        QFETCH(QColor, expected);
        // The second argument is the fallback colour. It is the same value as `text` in the table,
        // so unknown types come back unchanged.
        QCOMPARE(SystemLogsConsole::typeColour(type, QColor(0xFFEDEDEF)), expected);
    }

    void logEntryDefaults_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("line");
        // Lines read "[timestamp] [type] message". A missing or null type becomes INFO, a missing
        // timestamp or message becomes empty, and JSON that is not an object gives all three
        // defaults.
        QTest::newRow("complete") << R"({"timestamp":"10:00","type":"WARN","message":"m"})"
                                  << "[10:00] [WARN] m";
        QTest::newRow("no type") << R"({"timestamp":"10:00","message":"m"})"
                                 << "[10:00] [INFO] m";
        QTest::newRow("null type") << R"({"timestamp":"10:00","type":null,"message":"m"})"
                                   << "[10:00] [INFO] m";
        QTest::newRow("no timestamp") << R"({"type":"AI","message":"m"})"
                                      << "[] [AI] m";
        QTest::newRow("no message") << R"({"timestamp":"10:00","type":"INFO"})"
                                    << "[10:00] [INFO] ";
        QTest::newRow("lower-case type kept") << R"({"timestamp":"1","type":"error","message":"m"})"
                                              << "[1] [error] m";
        QTest::newRow("not an object") << R"([1,2])"
                                       << "[] [INFO] ";
    }
    void logEntryDefaults() {
        QFETCH(QString, json);
        QFETCH(QString, line);
        // The same line is expected through both parsers, so fromJson and fromVariantMap must
        // apply the same defaults. For `[1,2]`, QVariant::toMap yields an empty map.
        const auto object = nlohmann::ordered_json::parse(json.toStdString());
        QCOMPARE(SystemLogsConsole::lineText(LogEntry::fromJson(object)), line);
        const QVariant v = QJsonDocument::fromJson(json.toUtf8()).toVariant();
        QCOMPARE(SystemLogsConsole::lineText(LogEntry::fromVariantMap(v.toMap())), line);
    }

    void consoleListsEveryEntryNewestAtBottom() {
        SystemLogsConsole console;
        // The console is expanded before sizeHint is read, so the hinted height includes the body.
        console.setExpanded(true);
        console.setLogs(numbered(0, 200));
        console.resize(600, console.sizeHint().height());
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        QCOMPARE(console.height(), console.headerHeight() + SystemLogsConsole::kBodyHeight);

        LogListModel* model = console.model();
        QCOMPARE(model->rowCount(), 200);
        QCOMPARE(model->index(199).data().toString(), QStringLiteral("[t199] [INFO] entry 199"));
        QListView* list = console.listView();
        const int viewport = list->viewport()->height();
        // A row counts as visible when its rect overlaps the viewport vertically, even if only in
        // part.
        auto visible = [&](int row) {
            const QRect r = list->visualRect(model->index(row));
            return r.bottom() >= 0 && r.top() < viewport;
        };
        QVERIFY(visible(199));
        // The last row must end inside the viewport: the list is scrolled right to the bottom, not
        // just touching it.
        QVERIFY(list->visualRect(model->index(199)).bottom() < viewport);
        QVERIFY(!visible(0));

        // A new line slides the window forward: one row out, one in, no reset, still at the bottom.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        // The new list drops t0 and appends t200, so the model must emit exactly one removal and
        // one insertion, with no reset, and keep the view at the bottom.
        console.setLogs(numbered(1, 200));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model->index(199).data().toString(), QStringLiteral("[t200] [INFO] entry 200"));
        QVERIFY(visible(199));

        // A reader who scrolled up into older lines is left there.
        list->verticalScrollBar()->setValue(0);
        console.setLogs(numbered(2, 200));
        QVERIFY(visible(0));

        // Anything else is a fresh list.
        console.setLogs(numbered(1000, 3));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(0).data().toString(), QStringLiteral("[t1000] [INFO] entry 1000"));
    }

    void consoleHeaderRunsToggleAndEmptyStateHidesList() {
        SystemLogsConsole console;
        int toggles = 0;
        // A header click must reach both the callback and the toggleRequested signal, once each.
        console.setOnToggle([&] { ++toggles; });
        QSignalSpy spy(&console, &SystemLogsConsole::toggleRequested);
        console.resize(600, console.sizeHint().height());
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        QCOMPARE(console.height(), console.headerHeight()); // collapsed: header only

        // Clicks the centre of the header strip.
        QTest::mouseClick(&console, Qt::LeftButton, {}, QPoint(300, console.headerHeight() / 2));
        QCOMPARE(toggles, 1);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!console.isExpanded()); // the owner decides

        console.setExpanded(true);
        // QTRY is used because the new height need not apply at once.
        QTRY_COMPARE(console.height(), console.headerHeight() + SystemLogsConsole::kBodyHeight);
        QVERIFY(!console.listView()->isVisible()); // no entries: the empty line instead
        // Clicks 40 pixels into the body, below the header. This must not count as a toggle.
        QTest::mouseClick(&console, Qt::LeftButton, {}, QPoint(300, console.headerHeight() + 40));
        QCOMPARE(toggles, 1); // the body is not the header
        console.setLogs(numbered(0, 1));
        QVERIFY(console.listView()->isVisible());
    }

    void skeletonAlphaPulsesBetweenBounds() {
        qreal lo = 1, hi = 0;
        // Sampling every 10 ms over 4800 ms covers the cycle twice, since alphaAt(0) equals
        // alphaAt(2400).
        for (int ms = 0; ms <= 4800; ms += 10) {
            const qreal a = SkeletonLoader::alphaAt(ms);
            lo = qMin(lo, a);
            hi = qMax(hi, a);
        }
        QVERIFY(qFuzzyCompare(lo, 0.12));
        QVERIFY(qFuzzyCompare(hi, 0.26));
        QVERIFY(qFuzzyCompare(SkeletonLoader::alphaAt(0), 0.12));
        QVERIFY(qFuzzyCompare(SkeletonLoader::alphaAt(1200), 0.26));
        QVERIFY(qFuzzyCompare(SkeletonLoader::alphaAt(2400), 0.12));
        QVERIFY(qFuzzyCompare(SkeletonLoader::alphaAt(600), SkeletonLoader::alphaAt(1800))); // same curve back
        // Midway is 0.12 + 0.14 / 2 = 0.19, reached at 600 ms, half of the 1200 ms rise.
        QVERIFY(qFuzzyCompare(SkeletonLoader::alphaAt(600), 0.19));                          // midway at half time
        // At a quarter of the rise (300 ms), the alpha is still below a quarter of the span
        // (0.155). At three quarters (900 ms), it is already above 0.225, so the curve is eased at
        // both ends.
        QVERIFY(SkeletonLoader::alphaAt(300) < 0.12 + 0.14 * 0.25);                          // eases in
        QVERIFY(SkeletonLoader::alphaAt(900) > 0.12 + 0.14 * 0.75);                          // eases out
    }

    void skeletonPaintsTextMutedAtAnimatedAlphaWhileShown() {
        SkeletonLoader loader(16, 40, 4);
        // The first two arguments give the height and the width: (16, 40) yields a 40 x 16 widget.
        QCOMPARE(loader.size(), QSize(40, 16));
        // The pulse runs only while the loader is shown. It is stopped before show and not running
        // after hide.
        QCOMPARE(loader.animation()->state(), QAbstractAnimation::Stopped);
        loader.show();
        QCOMPARE(loader.animation()->state(), QAbstractAnimation::Running);
        // 1200 ms is the peak, so the expected alpha is qRound(0.26 * 255) = 66.
        loader.animation()->setCurrentTime(1200);
        QImage img(loader.size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        loader.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor c = img.pixelColor(20, 8);
        QCOMPARE(c.alpha(), qRound(0.26 * 255));
        // textMuted (dark), give or take the rounding of a translucent pixel
        QVERIFY(qAbs(c.red() - 0x84) <= 3 && qAbs(c.green() - 0x84) <= 3 && qAbs(c.blue() - 0x8D) <= 3);
        loader.hide();
        QVERIFY(loader.animation()->state() != QAbstractAnimation::Running);
    }

    void noticeShowsAtBottomAndLatestWins() {
        QWidget window;
        window.resize(500, 300);
        auto* child = new QWidget(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // There is no notice before showNotice has been called.
        QVERIFY(!currentNotice(child));

        showNotice(child, QStringLiteral("first"), DesignTokens::error, 60000);
        // The second call replaces the first. Querying from the window finds the notice shown
        // through the child, so the notice belongs to the window.
        showNotice(child, QStringLiteral("Saved"), DesignTokens::success, 60000);
        const auto notice = currentNotice(&window);
        QVERIFY(notice);
        QCOMPARE(notice->text, QStringLiteral("Saved"));
        QCOMPARE(notice->colour, DesignTokens::success);
        // Flushes deferred deletes so that the replaced bar is gone before the bars are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto bars = window.findChildren<QWidget*>(QStringLiteral("vellumar_notice"));
        QCOMPARE(bars.size(), 1);
        // The bar spans the full window width and is anchored to its last pixel row. After the
        // resize, it follows the window down to row 399.
        QCOMPARE(bars[0]->geometry().bottom(), window.height() - 1);
        QCOMPARE(bars[0]->width(), window.width());
        window.resize(600, 400); // follows the window
        QCOMPARE(bars[0]->geometry().bottom(), 399);

        // A duration of 1 makes the notice vanish almost at once, which QTRY waits for.
        showNotice(child, QStringLiteral("brief"), DesignTokens::error, 1);
        QTRY_VERIFY(!currentNotice(child));
    }

    // The one themed text: how many lines each mode shows at a width, whether the text is
    // cut, and the full text as tooltip exactly while it is cut.
    void themedTextLinesAndCut_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widthOf"); // the width is this text's advance
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<qreal>("lineHeight");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        // Modes travel through the table as ints, because the enum is not registered as a test
        // column type.
        const int elide = int(ThemedText::Mode::Elide), wrap = int(ThemedText::Mode::Wrap),
                  clamp = int(ThemedText::Mode::Clamp);
        const QString four = QStringLiteral("word word word word");
        const QString pair = QStringLiteral("word word");
        const QString longToken(60, QLatin1Char('x'));
        QTest::newRow("elide, fits") << elide << pair << pair << 0 << 1.0 << 1 << false;
        QTest::newRow("elide, too wide") << elide << four << pair << 0 << 1.0 << 1 << true;
        QTest::newRow("wrap, two words a line") << wrap << four << pair << 0 << 1.0 << 2 << false;
        QTest::newRow("wrap, line break") << wrap << QStringLiteral("word\nword") << four << 0 << 1.0 << 2 << false;
        // A 60-character token against a 20-character width is broken inside the word into 60 / 20
        // = 3 lines.
        QTest::newRow("wrap, a word wider than the line")
            << wrap << longToken << QString(20, QLatin1Char('x')) << 0 << 1.0 << 3 << false;
        QTest::newRow("wrap, empty") << wrap << QString() << pair << 0 << 1.0 << 1 << false;
        QTest::newRow("clamp, fits") << clamp << pair << four << 2 << 1.0 << 1 << false;
        // Two copies of `four` make eight words. At two words a line that needs four lines, so a
        // clamp of two cuts it.
        QTest::newRow("clamp, cut at two") << clamp << four + QLatin1Char(' ') + four << pair << 2 << 1.0 << 2 << true;
        QTest::newRow("clamp, exactly two") << clamp << four << pair << 2 << 1.0 << 2 << false;
        QTest::newRow("clamp, paragraphs beyond the last line")
            << clamp << QStringLiteral("word\nword\nword") << four << 2 << 1.0 << 2 << true;
        QTest::newRow("wrap, lines 1.5 apart") << wrap << four << pair << 0 << 1.5 << 2 << false;
        QTest::newRow("clamp, lines 1.5 apart")
            << clamp << four + QLatin1Char(' ') + four << pair << 2 << 1.5 << 2 << true;
        QTest::newRow("clamp to one line") << clamp << four << pair << 1 << 1.0 << 1 << true;
    }
    void themedTextLinesAndCut() {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, widthOf);
        QFETCH(int, maxLines);
        QFETCH(qreal, lineHeight);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        const int clamp = int(ThemedText::Mode::Clamp);
        QWidget window;
        const QFont font = AppFonts::body(13);
        auto* shown = new ThemedText(text, font, Ink::Secondary, ThemedText::Mode(mode), &window);
        if (maxLines) shown->setMaxLines(maxLines);
        shown->setLineHeight(lineHeight);
        // Two pixels of slack let a line exactly as wide as `widthOf` fit, without rounding
        // pushing it onto the next line.
        const int width = QFontMetrics(font).horizontalAdvance(widthOf) + 2;
        const qreal lineSpacing = QFontMetricsF(font).lineSpacing();
        if (mode != int(ThemedText::Mode::Elide))
            QCOMPARE(shown->heightForWidth(width), qCeil(lines * lineHeight * lineSpacing));
        shown->resize(width, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(shown->isCut(), cut);
        QCOMPARE(shown->toolTip(), cut ? text : QString());
        // Wide enough again: nothing is cut and the tooltip goes, unless more paragraphs than
        // lines run into the last one.
        shown->resize(4000, 200);
        // Widening cannot help when there are at least as many newlines as lines.
        // "word\nword\nword" has 2 newlines against maxLines 2, so three paragraphs must share two
        // lines and stay cut.
        const bool stillCut = mode == clamp && text.count(QLatin1Char('\n')) >= maxLines;
        QCOMPARE(shown->isCut(), stillCut);
        QCOMPARE(shown->toolTip(), stillCut ? text : QString());
    }

    // A tooltip set from outside is never replaced by the cut text.
    void themedTextKeepsItsOwnToolTip() {
        QWidget window;
        auto* shown = new ThemedText(QStringLiteral("a rather long name of a file.pdf"), AppFonts::body(13),
                                     Ink::Primary, ThemedText::Mode::Elide, &window);
        shown->setToolTip(QStringLiteral("/full/path/a rather long name of a file.pdf"));
        shown->resize(30, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(shown->isCut());
        QCOMPARE(shown->toolTip(), QStringLiteral("/full/path/a rather long name of a file.pdf"));
    }

    // Glyph 0 of an icon button is the theme switch's glyph: the mode it switches to.
    void iconButtonThemeToggleFollowsTheMode() {
        // Glyph 0 asks for the theme switch. In dark mode it shows the light-mode glyph, the mode
        // it switches to.
        IconButton button(0, 18, Ink::Secondary);
        QCOMPARE(button.glyph(), KitIcons::kLightMode);
        // The button follows a mode change without being rebuilt.
        DesignTokens::applyMode(ThemeMode::Light);
        AppTheme::install(ThemeMode::Light);
        QCOMPARE(button.glyph(), KitIcons::kDarkMode);
        // Dark mode is restored, because the tests that follow assume dark tokens.
        DesignTokens::applyMode(ThemeMode::Dark);
        AppTheme::install(ThemeMode::Dark);
        QCOMPARE(button.glyph(), KitIcons::kLightMode);
        IconButton fixed(KitIcons::kSync, 18, Ink::Secondary);
        // setTip also sets the accessible name checked below.
        fixed.setTip(QStringLiteral("Sync Status"));
        QCOMPARE(fixed.glyph(), KitIcons::kSync);
        QCOMPARE(fixed.accessibleName(), QStringLiteral("Sync Status"));
    }

    // Items fill a line up to the width, the next one starts a new line, and each line is
    // aligned as a whole; a hidden item takes no room.
    void flowLayoutWrapsAndAlignsLines_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("align");
        QTest::addColumn<int>("hidden");
        QTest::addColumn<QList<QPoint>>("positions"); // of the shown items
        QTest::addColumn<int>("height");
        // Boxes are 40 x 20, with 8 between items and 6 between lines, so x steps by 48 and y by
        // 26. At width 100, two items take 88 and the third wraps, giving a height of 20 + 6 + 20
        // = 46. Right alignment offsets line one by 100 - 88 = 12 and line two by 60. Centring
        // halves those offsets to 6 and 30.
        QTest::newRow("one line") << 200 << "left" << -1 << QList<QPoint>{{0, 0}, {48, 0}, {96, 0}} << 20;
        QTest::newRow("third wraps") << 100 << "left" << -1 << QList<QPoint>{{0, 0}, {48, 0}, {0, 26}} << 46;
        QTest::newRow("right") << 100 << "right" << -1 << QList<QPoint>{{12, 0}, {60, 0}, {60, 26}} << 46;
        QTest::newRow("centred") << 100 << "centre" << -1 << QList<QPoint>{{6, 0}, {54, 0}, {30, 26}} << 46;
        QTest::newRow("hidden item skipped") << 100 << "left" << 1 << QList<QPoint>{{0, 0}, {48, 0}} << 20;
    }
    void flowLayoutWrapsAndAlignsLines() {
        QFETCH(int, width);
        QFETCH(QString, align);
        QFETCH(int, hidden);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);
        QWidget host;
        auto* flow = new FlowLayout(&host, 8, 6);
        flow->setRightAligned(align == "right");
        if (align == "centre") flow->setCentred(true);
        QList<Box*> items;
        for (int i = 0; i < 3; ++i) {
            items << new Box({40, 20}, &host);
            flow->addWidget(items.last());
        }
        // The hidden box is removed from the list of expected positions. The remaining two then
        // fit on one line of height 20.
        if (hidden >= 0) items.takeAt(hidden)->hide();
        QCOMPARE(flow->heightForWidth(width), height);
        flow->setGeometry(QRect(0, 0, width, height));
        QList<QPoint> placed;
        for (Box* item : items) placed << item->pos();
        QCOMPARE(placed, positions);
    }

    // The trailing part stands at the right while both fit at their preferred widths, else
    // under the leading one across the whole width; the owner hears each change.
    void sideOrBelowLayoutStacksWhenNarrow_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<QRect>("lead");
        QTest::addColumn<QRect>("trail");
        QTest::addColumn<int>("height");
        // Side by side needs 120 + 12 + 80 = 212. At width 300, the leading part takes 300 - 12 -
        // 80 = 208 and the trailing part starts at 220. At 211, the parts stack at full width: the
        // trailing part starts at 20 + 8 = 28, and the total height is 58.
        QTest::newRow("side by side") << 300 << false << QRect(0, 0, 208, 20) << QRect(220, 0, 80, 30) << 30;
        QTest::newRow("just fits") << 212 << false << QRect(0, 0, 120, 20) << QRect(132, 0, 80, 30) << 30;
        QTest::newRow("below") << 211 << true << QRect(0, 0, 211, 20) << QRect(0, 28, 211, 30) << 58;
    }
    void sideOrBelowLayoutStacksWhenNarrow() {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        QFETCH(QRect, lead);
        QFETCH(QRect, trail);
        QFETCH(int, height);
        QWidget host;
        auto* leadBox = new Box({120, 20}, &host);
        auto* trailBox = new Box({80, 30}, &host);
        auto* layout = new SideOrBelowLayout(&host, leadBox, trailBox, 12, 8);
        QList<bool> heard;
        layout->setOnStacked([&](bool s) { heard << s; });
        QCOMPARE(layout->fitsSideBySide(width), !stacked);
        QCOMPARE(layout->heightForWidth(width), height);
        layout->setGeometry(QRect(0, 0, width, height));
        QCOMPARE(layout->stacked(), stacked);
        // Only a change is reported. The layout starts side by side, so staying that way reports
        // nothing, while stacking reports true once.
        QCOMPARE(heard, stacked ? QList<bool>{true} : QList<bool>{});
        QCOMPARE(leadBox->geometry(), lead);
        QCOMPARE(trailBox->geometry(), trail);
    }

    void dialogSeamUsesScriptedAnswers() {
        QStringList asked;
        // Scripted handlers stand in for real dialogs. Each records what it was asked in `asked`,
        // so the order of the calls is checked at the end.
        DialogSeam::setDialogHandler([&](QDialog* d) {
            asked << d->objectName();
            return int(QDialog::Accepted);
        });
        DialogSeam::setFilePickerHandler([&](const DialogSeam::FileRequest& r) {
            asked << r.caption;
            // Only OpenFiles gets the two-path answer. Save and folder requests both get
            // "/chosen".
            return r.kind == DialogSeam::FileKind::OpenFiles ? QStringList{"/a.pdf", "/b.pdf"} : QStringList{"/chosen"};
        });
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("setup_wizard"));
        QCOMPARE(DialogSeam::execDialog(&dialog), int(QDialog::Accepted));
        QCOMPARE(DialogSeam::getOpenFileNames(nullptr, "Open", {}, "PDF files (*.pdf)"),
                 (QStringList{"/a.pdf", "/b.pdf"}));
        QCOMPARE(DialogSeam::getSaveFileName(nullptr, "Save", "/tmp/x.csv", {}), QStringLiteral("/chosen"));
        QCOMPARE(DialogSeam::getExistingDirectory(nullptr, "Folder"), QStringLiteral("/chosen"));
        QCOMPARE(asked, (QStringList{"setup_wizard", "Open", "Save", "Folder"}));
    }
};

QTEST_MAIN(TestSharedViews)
#include "tst_shared_views.moc"

/*
 * Renders one named view to an image file, or writes the brand mark as icons. main reads the
 * options in a fixed order, finds the view in screenshotViews(), applies the chosen theme, builds
 * the widget, and lets the event loop run for the view's settle time through settle(). It then
 * grabs the widget and saves it. writeIcon and writeIconTheme only draw VellumarMark pixmaps and
 * never touch the theme or any view.
 */
#include "views.h"

#include "main.h"
#include "theme/app_theme.h"
#include "theme/fonts.h"
#include "widgets/vellumar_mark.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {
// Returns 2 so a caller can write "return usage();" and the process exits with that code.
int usage() {
    std::fprintf(stderr, "usage: vellumar_screenshot [--width N] [--size WxH] VIEW OUT.png [light|dark]\n"
                         "       vellumar_screenshot --list\n"
                         "       vellumar_screenshot --icon OUT.ico   (the program icon, every size)\n"
                         "       vellumar_screenshot --icon-theme DIR NAME   (DIR/hicolor/NxN/apps/NAME.png)\n");
    return 2;
}

// The brand mark as an .ico file, one PNG-compressed image per size (the program's
// icon resource on Windows is made from it at build time).
bool writeIcon(const QString& path) {
    const QList<int> sizes{16, 20, 24, 32, 40, 48, 64, 128, 256};
    QList<QByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        // Each size is encoded to PNG in memory first, so a failed encode returns false before any
        // file is opened.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!VellumarMark::markPixmap(size).save(&buffer, "PNG")) return false;
        images << png;
    }
    QByteArray ico;
    // Writes a 16-bit value little-endian, as the ICO format needs: 300 becomes the bytes 0x2C
    // then 0x01.
    auto u16 = [&ico](int v) { ico.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](quint32 v) {
        u16(int(v & 0xFFFF));
        u16(int(v >> 16));
    };
    // The six-byte header holds a reserved zero, type 1 for an icon, then the image count.
    u16(0);
    u16(1); // icon
    u16(int(sizes.size()));
    // Image data starts after the header and one 16-byte directory entry per image: nine sizes
    // give 6 + 144 = 150.
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        // Width and height are single bytes and the format reads 0 as 256, so the 256 size is
        // written as 0.
        ico.append(char(sizes[i] >= 256 ? 0 : sizes[i])).append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        ico.append(char(0)).append(char(0)); // no palette, reserved
        u16(1);                              // colour planes
        u16(32);                             // bits per pixel
        u32(quint32(images[i].size()));
        u32(offset);
        // Each offset moves past the previous PNG, which matches the order in which the PNGs are
        // appended after the directory.
        offset += quint32(images[i].size());
    }
    for (const QByteArray& png : images) ico.append(png);
    QFile out(path);
    // True only if the file opened and every byte was written.
    return out.open(QIODevice::WriteOnly) && out.write(ico) == ico.size();
}

// The brand mark as PNGs in a freedesktop icon theme tree, at the sizes desktops look for.
bool writeIconTheme(const QString& root, const QString& name) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // %2 fills both sides of the size, so size 48 gives ROOT/hicolor/48x48/apps.
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(size);
        // mkpath creates any missing parents; the loop stops at the first failure, and sizes
        // already written stay on disk.
        if (!QDir().mkpath(dir)) return false;
        if (!VellumarMark::markPixmap(size).save(QStringLiteral("%1/%2.png").arg(dir, name), "PNG")) return false;
    }
    return true;
}

// Runs a nested event loop for ms milliseconds so timers, layouts, socket replies and animations
// get to run before the grab; the caller is blocked for that long.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int main(int argc, char** argv) {
    // This must happen before QApplication is built. It defaults to the offscreen platform so no
    // display is needed, and keeps any value that is already set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // --width N: scaled down to N pixels wide and stored with the strongest compression
    // (pictures for the README stay small).
    int width = 0;
    // --width is only recognised as the first argument and --size only right after it (or first),
    // so when both are given they must come in that order.
    if (args.value(0) == QLatin1String("--width")) {
        // toInt gives 0 for text that is not a number, which the check below rejects.
        width = args.value(1).toInt();
        if (width <= 0) return usage();
        args = args.mid(2);
    }
    // --size WxH: the view laid out in a window of that size instead of its own.
    QSize size;
    if (args.value(0) == QLatin1String("--size")) {
        const QStringList parts = args.value(1).split(QLatin1Char('x'));
        // "1280x720" splits into two parts; anything else leaves the default QSize, whose sides
        // are negative, so the check fails.
        if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
        if (size.width() <= 0 || size.height() <= 0) return usage();
        args = args.mid(2);
    }
    if (args.value(0) == QLatin1String("--list")) {
        // %-32s pads each name to 32 columns so the descriptions line up.
        for (const ScreenshotView& v : screenshotViews()) std::printf("%-32s %s\n", v.name, v.description);
        return 0;
    }
    // --icon and --icon-theme need exactly their argument counts; with any other count they fall
    // through to the view checks below.
    if (args.value(0) == QLatin1String("--icon") && args.size() == 2) return writeIcon(args[1]) ? 0 : 1;
    if (args.value(0) == QLatin1String("--icon-theme") && args.size() == 3)
        return writeIconTheme(args[1], args[2]) ? 0 : 1;
    if (args.size() < 2 || args.size() > 3) return usage();
    // The theme mode is optional and defaults to dark.
    const QString mode = args.value(2, QStringLiteral("dark"));
    if (mode != QLatin1String("dark") && mode != QLatin1String("light")) return usage();

    const ScreenshotView* view = nullptr;
    // A linear scan with no early exit, so if two views shared a name the last one would win.
    for (const ScreenshotView& v : screenshotViews()) {
        if (args[0] == QLatin1String(v.name)) view = &v;
    }
    if (!view) {
        std::fprintf(stderr, "vellumar_screenshot: no view named \"%s\" (see --list)\n", qPrintable(args[0]));
        return 2;
    }

    // Fonts, tokens, the mode notifier and the application theme are all set before the widget is
    // created, so it is built in the chosen mode.
    AppFonts::load();
    const ThemeMode themeMode = mode == QLatin1String("light") ? ThemeMode::Light : ThemeMode::Dark;
    DesignTokens::applyMode(themeMode);
    themeModeNotifier().set(themeMode);
    AppTheme::install(themeMode);

    // Owns the top-level view, which is deleted when main returns.
    std::unique_ptr<QWidget> widget(view->create());
    // A --size given on the command line overrides the view's own size.
    widget->resize(size.isValid() ? size : view->size);
    widget->show();
    widget->activateWindow();
    settle(view->settleMs);
    QPixmap shot = widget->grab();
    // Only shrinks: a --width at or above the grabbed width keeps the original pixels.
    if (width > 0 && width < shot.width()) {
        shot.setDevicePixelRatio(1.0);
        shot = shot.scaledToWidth(width, Qt::SmoothTransformation);
    }
    // The format follows the file suffix; quality 0 asks Qt's PNG writer for its strongest
    // compression, and -1 keeps its default.
    if (!shot.save(args[1], nullptr, width > 0 ? 0 : -1)) {
        std::fprintf(stderr, "vellumar_screenshot: cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    std::printf("%s (%s, %dx%d) -> %s\n", view->name, qPrintable(mode), shot.width(), shot.height(),
                qPrintable(args[1]));
    return 0;
}

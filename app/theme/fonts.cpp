#include "theme/fonts.h"

#include <QFontDatabase>
#include <QResource>

// Q_INIT_RESOURCE must run at global scope.
static void initFontResources() { Q_INIT_RESOURCE(fonts); }

namespace {

constexpr AppFonts::BundledFont kBundled[] = {
    {"Outfit_400Regular.ttf", "Outfit", "Regular"},
    {"Outfit_500Medium.ttf", "Outfit", "Medium"},
    {"Outfit_600SemiBold.ttf", "Outfit", "SemiBold"},
    {"Inter-Regular.otf", "Inter", "Regular"},
    {"Inter-Medium.otf", "Inter", "Medium"},
    {"MaterialIcons-Regular.ttf", "Material Icons", "Regular"},
    {"DejaVuSansMono.ttf", "DejaVu Sans Mono", "Book"},
};

// The font's bytes where they lie in the program (resources are stored uncompressed
// when compression saves little, as it does for fonts): no copy on the heap.
QByteArray resourceBytes(const QString& path) {
    const QResource resource(path);
    if (!resource.isValid()) return {};
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
    return resource.uncompressedData();
}

} // namespace

void AppFonts::load() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    initFontResources();
    // The system's faces are read first: a face registered after them takes precedence
    // over the system's copy of the same family and style, so the program draws with the
    // faces it ships (and never unpacks a compressed web-font copy the system may hold).
    QFontDatabase::families();
    for (const BundledFont& font : kBundled) QFontDatabase::addApplicationFontFromData(bundledBytes(font));
}

std::span<const AppFonts::BundledFont> AppFonts::bundled() { return kBundled; }

QByteArray AppFonts::bundledBytes(const BundledFont& font) {
    return resourceBytes(QStringLiteral(":/fonts/") + QLatin1String(font.file));
}
// Sizes are the design's logical pixels.
QFont AppFonts::heading(qreal size, int weight) {
    QFont f(kHeading);
    f.setPixelSize(qRound(size));
    f.setWeight(QFont::Weight(weight));
    return f;
}

QFont AppFonts::body(qreal size, int weight) {
    QFont f(kBody);
    f.setPixelSize(qRound(size));
    f.setWeight(QFont::Weight(weight));
    return f;
}

QFont AppFonts::mono(qreal size) {
    QFont f(kMono);
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(qRound(size));
    return f;
}

QFont AppFonts::icons(qreal size) {
    QFont f(kIcons);
    f.setPixelSize(qRound(size));
    return f;
}

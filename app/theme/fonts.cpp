#include "theme/fonts.h"

#include <QFontDatabase>

// Q_INIT_RESOURCE must run at global scope.
static void initFontResources() { Q_INIT_RESOURCE(fonts); }

void AppFonts::load() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    initFontResources();
    for (const char* f : {"Outfit_400Regular.ttf", "Outfit_500Medium.ttf", "Outfit_600SemiBold.ttf",
                          "Inter-Regular.otf", "Inter-Medium.otf", "MaterialIcons-Regular.ttf",
                          "DejaVuSansMono.ttf"}) {
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(f));
    }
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

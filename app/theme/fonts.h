#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>

#include <span>

// Fonts shipped inside the program: Outfit (headings), Inter (body), a monospace
// face for paths and logs, and the Material icon font. Never fetched at run time.
namespace AppFonts {
// Registers the shipped faces; they take precedence over system copies of the same faces.
void load();

struct BundledFont {
    const char* file; // resource ":/fonts/<file>"
    const char* family;
    const char* style; // as the font names it
};
std::span<const BundledFont> bundled();
QByteArray bundledBytes(const BundledFont& font);

inline const QString kHeading = QStringLiteral("Outfit");
inline const QString kBody = QStringLiteral("Inter");
inline const QString kMono = QStringLiteral("DejaVu Sans Mono");
inline const QString kIcons = QStringLiteral("Material Icons");

QFont heading(qreal pointSize, int weight = QFont::Medium);
QFont body(qreal pointSize, int weight = QFont::Normal);
QFont mono(qreal pointSize);
QFont icons(qreal pixelSize);
} // namespace AppFonts

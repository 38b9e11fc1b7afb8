/*
 * Picks a set of suggested questions by industry name, builds the chip look for them, and fills a
 * layout with one clickable chip per prompt that calls back with its own text.
 */
#include "widgets/assistant_prompts.h"

#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/kit_builders.h"
#include "widgets/kit_icons.h"

#include <QLayout>

namespace AssistantPrompts {

const QStringList& forIndustry(const QString& industry, const Sets& sets) {
    const QString lower = industry.toLower();
    // Order settles overlaps: "legal finance" matches legal first.
    if (lower.contains(QLatin1String("legal"))) return sets.legal;
    if (lower.contains(QLatin1String("finance")) || lower.contains(QLatin1String("account"))) return sets.finance;
    if (lower.contains(QLatin1String("health"))) return sets.health;
    return sets.other;
}

ChipButton::Look chipLook(int textSize, int iconSize, int paddingV, int maxTextWidth) {
    ChipButton::Look look;
    look.font = AppFonts::body(textSize);
    look.icon = KitIcons::kSearch;
    look.iconSize = iconSize;
    look.fill = [] { return DesignTokens::surface; };
    look.radius = 8;
    look.paddingH = 12;
    look.paddingV = paddingV;
    look.maxTextWidth = maxTextWidth;
    return look;
}

void fillChips(QLayout* layout, QWidget* owner, const QStringList& prompts, const ChipButton::Look& look,
               const QString& objectName, const std::function<void(const QString&)>& ask) {
    deleteLayoutItems(layout);
    for (const QString& prompt : prompts) {
        auto* chip = new ChipButton(prompt, look, owner);
        chip->setObjectName(objectName);
        // The prompt is captured by value, and owner is the connection's context, so once owner is
        // gone a click calls nothing.
        QObject::connect(chip, &QAbstractButton::clicked, owner, [ask, prompt] { ask(prompt); });
        layout->addWidget(chip);
    }
}

} // namespace AssistantPrompts

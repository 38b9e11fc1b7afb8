#pragma once

#include "widgets/chat_views.h"

#include <QString>
#include <QStringList>

#include <functional>

class QLayout;

// The suggested questions of an assistant: one set for each family of industries, picked
// by the active schema's industry, shown as chips that ask them.
namespace AssistantPrompts {

struct Sets {
    QStringList legal;   // the industry's name holds "legal"
    QStringList finance; // ... "finance" or "account"
    QStringList health;  // ... "health"
    QStringList other;   // any other industry
};

// The set for `industry`: its name compared in lower case, the first family above that
// matches.
const QStringList& forIndustry(const QString& industry, const Sets& sets);

// The chip of a question: a search glyph of `iconSize` before `textSize`-pixel body text on
// `surface`, 12 px in from the sides and `paddingV` from top and bottom, the text cut at
// `maxTextWidth`.
ChipButton::Look chipLook(int textSize, int iconSize, int paddingV, int maxTextWidth);

// Replaces what `layout` holds (of `owner`) with one chip in `look` per prompt, each named
// `objectName`; a click on one calls `ask` with its prompt.
void fillChips(QLayout* layout, QWidget* owner, const QStringList& prompts, const ChipButton::Look& look,
               const QString& objectName, const std::function<void(const QString&)>& ask);

} // namespace AssistantPrompts

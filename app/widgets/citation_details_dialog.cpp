/*
 * Shows a modal card for one citation JSON: a title from its name, a box with the selectable path,
 * and a grid of metadata names and values in the JSON's own order. An "Open page" button appears
 * when the citation names a page and its path is an existing local file. Values are ChatTextView
 * text that wraps anywhere, so long paths break inside their column. showFor builds the dialog on
 * the parent's window, runs it through DialogSeam and schedules its deletion. The page button
 * passes the zero-based page and the matched words to CitationPageDialog.
 */
#include "widgets/citation_details_dialog.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/field_text.h"
#include "widgets/assistant_chat.h"
#include "widgets/chat_views.h"
#include "widgets/citation_page_dialog.h"
#include "widgets/dialog_seam.h"
#include "widgets/ui_kit.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using nlohmann::ordered_json;

namespace {

// Selectable plain text that wraps anywhere (paths have no blanks to wrap at).
ChatTextView* selectableText(const QString& text, const QFont& font, Ink ink, int maxWidth, QWidget* parent) {
    // Line height 1.3. setWrapAnywhere clears the view's size caches, so its first size hint
    // already uses the new wrapping.
    auto* view = new ChatTextView(text, font, 1.3, maxWidth, parent);
    view->setWrapAnywhere();
    AppTheme::setInk(view, ink);
    return view;
}

// The first cited page (from 1), or 0 when the citation names none.
int firstPage(const ordered_json& citation) {
    // A non-object, a missing "pages" key or a non-array value all give 0.
    if (!citation.is_object()) return 0;
    const auto pages = citation.find("pages");
    if (pages == citation.end() || !pages->is_array()) return 0;
    int first = 0;
    // Keeps the smallest integer between 1 and 99999 and skips strings, zero, negatives and
    // non-integers; [5, "3", 2, 0] gives 2. The upper bound keeps get<int> within int range.
    for (const auto& p : *pages)
        if (p.is_number_integer() && p.get<long long>() > 0 && p.get<long long>() < 100000 &&
            (first == 0 || p.get<int>() < first))
            first = p.get<int>();
    return first;
}

} // namespace

CitationDetailsDialog::CitationDetailsDialog(const ordered_json& citation, QWidget* parent)
    : KitDialog(parent, "citation_details_dialog",
                AssistantChat::textMember(citation, "name").value_or(QStringLiteral("Document info"))) {
    auto* column = columnLayout(this, 16, {24, 22, 24, 16});
    auto* title = new ThemedText(windowTitle(), AppFonts::heading(18), Ink::Primary, ThemedText::Mode::Elide, this);
    title->setObjectName(QStringLiteral("citation_title"));
    addTitleRow(column, KitIcons::kDescription, title);

    auto* content = new QWidget();
    // 450 px fits the widths used below: the 150 px label column, 8 px spacing and 290 px values
    // make 448. The path view is capped at 400 inside its padded box.
    content->setFixedWidth(450);
    auto* body = columnLayout(content, 8);

    auto caption = [content](const QString& text) {
        return new ThemedText(text, AppFonts::body(12, QFont::Medium), Ink::Secondary, ThemedText::Mode::Elide,
                              content);
    };
    body->addWidget(caption(QStringLiteral("Physical path")));
    auto* pathBox = new RoundedPanel([] { return DesignTokens::surfaceRaised; },
                                     [] { return DesignTokens::surfaceBorder; }, 8, content);
    auto* pathRow = rowLayout(pathBox, 8, {12, 10, 12, 10});
    pathRow->addWidget(new GlyphLabel(KitIcons::kFolder, 16, Ink::Secondary, pathBox), 0, Qt::AlignTop);
    auto* path = selectableText(AssistantChat::textMember(citation, "path").value_or(QStringLiteral("Unknown path")),
                                AppFonts::mono(12), Ink::Secondary, 400, pathBox);
    path->setObjectName(QStringLiteral("citation_path"));
    pathRow->addWidget(path, 1);
    body->addWidget(pathBox);
    body->addSpacing(8);
    body->addWidget(caption(QStringLiteral("Extracted metadata")));

    auto* rows = new QGridLayout();
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(10);
    rows->setColumnMinimumWidth(0, 150);
    rows->setColumnStretch(1, 1);
    int r = 0;
    // find is only called on an object; for anything else the end iterator stands in, and the
    // condition below checks is_object again.
    const auto metadata = citation.is_object() ? citation.find("metadata") : citation.end();
    if (citation.is_object() && metadata != citation.end() && metadata->is_object()) {
        for (const auto& [key, value] : metadata->items()) {
            auto* label =
                new ThemedText(FieldText::formatFieldName(QString::fromStdString(key), FieldText::EmptyPieces::Drop),
                               AppFonts::body(12, QFont::Medium), Ink::Secondary, ThemedText::Mode::Wrap, content);
            label->setObjectName(QStringLiteral("metadata_label"));
            label->setFixedWidth(150);
            auto* text = selectableText(FieldText::jsonText(value), AppFonts::body(13), Ink::Primary, 290, content);
            text->setObjectName(QStringLiteral("metadata_value"));
            rows->addWidget(label, r, 0, Qt::AlignTop);
            rows->addWidget(text, r, 1, Qt::AlignTop);
            ++r;
        }
    }
    body->addLayout(rows);
    body->addStretch(1);
    auto* scroll = transparentScrollArea(content, this);
    // Adding the scroll bar's width keeps the content's 450 px from being narrowed when the bar
    // appears.
    scroll->setFixedWidth(450 + scroll->verticalScrollBar()->sizeHint().width());
    column->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout();
    // The cited page itself, when the file is on this computer.
    const QString filePath = AssistantChat::textMember(citation, "path").value_or(QString());
    const int page = firstPage(citation);
    // The page button needs a cited page above 0, a non-empty path and an existing local file.
    if (page > 0 && !filePath.isEmpty() && QFileInfo(filePath).isFile()) {
        auto* open =
            accentButton(QStringLiteral("Open page %1").arg(page), QStringLiteral("citation_open_page_button"), this);
        QStringList words;
        // Only string entries of "matched_words" are kept; others are skipped.
        if (const auto w = citation.find("matched_words"); w != citation.end() && w->is_array())
            for (const auto& word : *w)
                if (word.is_string()) words << QString::fromStdString(word.get<std::string>());
        connect(open, &QPushButton::clicked, this,
                [this, filePath, page, words] { CitationPageDialog::showFor(filePath, page - 1, words, this); });
        actions->addWidget(open);
    }
    actions->addStretch(1);
    auto* close = accentButton(QStringLiteral("Close"), QStringLiteral("citation_close_button"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(close);
    column->addLayout(actions);

    // Tall enough for a few metadata rows without scrolling, never taller than the window.
    const int wanted = content->sizeHint().height() + 140;
    const int limit = parent ? parent->window()->height() - 40 : 640;
    resize(450 + 48 + scroll->verticalScrollBar()->sizeHint().width(), std::clamp(wanted, 260, std::max(260, limit)));
}

void CitationDetailsDialog::showFor(const ordered_json& citation, QWidget* parent) {
    // Parented to the caller's window, so the dialog sits over that whole window.
    auto* dialog = new CitationDetailsDialog(citation, parent ? parent->window() : nullptr);
    DialogSeam::execDialog(dialog);
    // Deletion is deferred until after the modal run returns.
    dialog->deleteLater();
}

void CitationDetailsDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), DesignTokens::surface);
    p.setPen(QPen(DesignTokens::surfaceBorder, 1));
    p.setBrush(Qt::NoBrush);
    // The card's 16 px rounded border, drawn over a square fill of the whole rect.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

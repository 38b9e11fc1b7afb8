/*
 * Shows one page of a PDF in a PdfPageView with the cited words marked. The page is shown only
 * after the view reports Ready and the dialog is visible. Each of those two events calls
 * _showCitedPage, which returns early until the other has happened too. wordBoxes runs a
 * QPdfSearchModel search for each word and collects the hit rectangles on that page.
 */
#include "widgets/citation_page_dialog.h"

#include "widgets/dialog_seam.h"
#include "widgets/pdf_page_view.h"

#include <QHBoxLayout>
#include <QPdfLink>
#include <QPdfSearchModel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

CitationPageDialog::CitationPageDialog(const QString& path, int page, QStringList words, QWidget* parent)
    : KitDialog(parent, "citation_page_dialog", QStringLiteral("Page %1").arg(page + 1)), _page(page),
      _words(std::move(words)) {
    auto* column = columnLayout(this, 10, {12, 12, 12, 12});
    _panel = new PdfPageView(this);
    column->addWidget(_panel, 1);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* close = accentButton(QStringLiteral("Close"), QStringLiteral("citation_page_close_button"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(close);
    column->addLayout(actions);

    // Connected before openFile, so a Ready state reported while the file opens still triggers the
    // page.
    connect(_panel, &PdfPageView::stateChanged, this, [this](PdfPageView::State state) {
        if (state == PdfPageView::State::Ready) _showCitedPage();
    });
    _panel->openFile(path);
}

void CitationPageDialog::showEvent(QShowEvent* event) {
    KitDialog::showEvent(event);
    // Once the view has its size: fitting the width lays the pages out anew, and a page
    // found before that would slide away.
    QTimer::singleShot(0, this, [this] { _showCitedPage(); });
}

void CitationPageDialog::_showCitedPage() {
    // Does nothing until the document is Ready and the dialog is shown; the second of the two
    // calls does the work.
    if (_panel->state() != PdfPageView::State::Ready || !isVisible()) return;
    _panel->showSource(_page, wordBoxes(_panel->document(), _page, _words));
}

QList<QRectF> CitationPageDialog::wordBoxes(QPdfDocument* document, int page, const QStringList& words) {
    QList<QRectF> boxes;
    if (!document) return boxes;
    QPdfSearchModel search;
    search.setDocument(document);
    for (const QString& word : words) {
        // Blank words are skipped; with no words, the page is shown without boxes.
        if (word.trimmed().isEmpty()) continue;
        search.setSearchString(word);
        // One hit can carry several rectangles, for example a word split across lines, and all of
        // them are added.
        for (const QPdfLink& hit : search.resultsOnPage(page)) boxes += hit.rectangles();
    }
    return boxes;
}

void CitationPageDialog::showFor(const QString& path, int page, const QStringList& words, QWidget* parent) {
    // Over the dialog that offers the page, but as large as the main window under it allows.
    QWidget* host = parent ? parent->window() : nullptr;
    while (host && host->parentWidget()) host = host->parentWidget()->window();
    auto* dialog = new CitationPageDialog(path, page, words, host);
    DialogSeam::execDialog(dialog);
    // Deleted later, once the modal run has returned.
    dialog->deleteLater();
}

#pragma once

#include "widgets/ui_kit.h"

#include <QList>
#include <QRectF>
#include <QStringList>

class QPdfDocument;
class PdfPageView;

// A cited page: the document's PDF (a file on this computer) opened at that page, with the
// words of the question it holds marked on it.
class CitationPageDialog final : public KitDialog {
    Q_OBJECT
public:
    // `page` counts from 0.
    CitationPageDialog(const QString& path, int page, QStringList words, QWidget* parent = nullptr);

    PdfPageView* panel() const { return _panel; }

    // Where the words stand on `page` of `document`: boxes in points, origin top-left.
    static QList<QRectF> wordBoxes(QPdfDocument* document, int page, const QStringList& words);

    // Opens the dialog modally (through the dialog seam).
    static void showFor(const QString& path, int page, const QStringList& words, QWidget* parent);

    // As large as the main window allows (the dialog seam keeps it inside).
    QSize sizeHint() const override { return {760, 1000}; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _showCitedPage();

    PdfPageView* _panel;
    int _page;
    QStringList _words;
};

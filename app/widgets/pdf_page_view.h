#pragma once

#include <QList>
#include <QPdfDocument>
#include <QRectF>
#include <QString>
#include <QWidget>

class QBuffer;
class QLineEdit;
class QPdfView;
class QStackedWidget;
class IconButton;
class ThemedText;

// The pages of one PDF: a header strip with the file name, page navigation and zoom, and
// below it the page frame on the document canvas. The document is opened from memory (a
// file on this computer, or bytes a subclass fetched); the frame shows its own loading and
// failure views, so a missing, refused, truncated or encrypted file never takes the rest
// of the window with it.
class PdfPageView : public QWidget {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Ready, Failed };

    explicit PdfPageView(QWidget* parent = nullptr);
    ~PdfPageView() override;

    // Shows a PDF on this computer.
    void openFile(const QString& path);
    QString filename() const { return _filename; }
    // Opens the current file again (the failure view's "Try again").
    virtual void reload();

    State state() const { return _state; }
    QString failureText() const;
    QPdfDocument* document() const { return _document; }
    QPdfView* view() const { return _view; }

    // Page navigation (pages count from 0) and zoom, as the toolbar offers them.
    int currentPage() const;
    int pageCount() const;
    void goToPage(int page);
    void zoomIn();
    void zoomOut();
    void fitToWidth();
    // The magnification shown (1.0 = 100 %), also while fitting the width.
    qreal effectiveZoom() const;

    // Marks where something is printed (a field's value, the words of a question): boxes in
    // PDF points (origin top-left) on `page` (from 0), drawn over the page and scrolled into
    // view; kept until the file is open. A page below 0 takes the marks away.
    void showSource(int page, const QList<QRectF>& boxes);
    void clearSource() { showSource(-1, {}); }
    int sourcePage() const { return _sourcePage; }
    const QList<QRectF>& sourceBoxes() const { return _sourceBoxes; }
    // Where a box in points of `page` stands in the view's viewport, as the view lays the
    // pages out (one column, centred, margins and spacing around them).
    QRectF viewportRectOf(int page, const QRectF& points) const;

Q_SIGNALS:
    void stateChanged(PdfPageView::State state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // For a subclass that fetches the bytes itself. Shows `name` (the tooltip `tip`) as the
    // file in view, with no marks; a file on this computer no longer counts.
    void setDocumentName(const QString& name, const QString& tip);
    // Shows nothing; bytes of an earlier load are dropped.
    void showEmpty();
    // Shows the loading view and returns the load's number (see isCurrentLoad).
    int startLoading();
    // Whether `load` is still the latest load: bytes of an older one are dropped.
    bool isCurrentLoad(int load) const { return load == _generation; }
    // Opens the bytes of the current load.
    void openBytes(const QByteArray& bytes);
    // Shows the failure view (its "Try again" calls reload).
    void fail(const QString& title, const QString& detail);
    // The file on this computer in view, or empty.
    QString localPath() const { return _localPath; }

private:
    void _onDocumentStatus(QPdfDocument::Status status);
    void _setState(State state);
    void _setZoom(qreal factor);
    void _updateToolbar();
    void _releaseDocument();
    void _createViewer();
    void _releaseViewer();
    void _revealSource();
    QRect _pageRect(int page) const;

    QString _filename;
    QString _localPath; // set while a file on this computer is shown
    State _state = State::Empty;
    int _generation = 0;
    QPdfDocument* _document = nullptr;
    QBuffer* _buffer = nullptr;

    ThemedText* _title;
    QWidget* _toolbar;
    IconButton* _prev;
    IconButton* _next;
    QLineEdit* _pageField;
    ThemedText* _pageTotal;
    IconButton* _zoomOut;
    IconButton* _zoomIn;
    ThemedText* _zoomLabel;
    IconButton* _fit;
    QStackedWidget* _frameStack;
    QWidget* _emptyView;
    QWidget* _loadingView;
    QWidget* _failureView;
    QPdfView* _view;
    ThemedText* _failureTitle;
    ThemedText* _failureDetail;
    int _sourcePage = -1;
    QList<QRectF> _sourceBoxes;
    QWidget* _sourceMarks = nullptr; // over the viewport
};

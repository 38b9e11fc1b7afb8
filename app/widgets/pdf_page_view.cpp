/*
 * Shows a PDF with a header of page and zoom controls, a loading spinner, a failure panel with a
 * retry button, and translucent marks over the place a selected value was read from. Content
 * arrives either as a local path (openFile reads the whole file) or as bytes (openBytes after
 * startLoading). Each load builds a fresh QPdfView and QPdfDocument over an in-memory QBuffer, and
 * the document's status moves the widget from Loading to Ready or Failed. _setState picks the
 * stacked page, then _updateToolbar refreshes every control from _state, the navigator and the
 * zoom. _pageRect rebuilds the view's page layout so source boxes given in PDF points can be
 * turned into viewport pixels for scrolling and painting.
 */
#include "widgets/pdf_page_view.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/ui_kit.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPainterPath>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <array>
#include <cmath>

namespace {

// Behind the pages: the page frame is white in both themes.
const QColor kPageBackdrop{0xFFF1F2F4};

// Zoom levels used by the buttons, the wheel and the shortcuts. The first and last steps also
// bound any zoom set in _setZoom.
constexpr std::array<qreal, 15> kZoomSteps = {0.25, 0.33, 0.5,  0.67, 0.75, 0.9, 1.0, 1.1,
                                              1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0};

// A glyph button of the header strip.
IconButton* headerButton(char16_t glyph, const QString& tip, const char* name, QWidget* parent) {
    auto* button = new IconButton(glyph, 20, Ink::Secondary, parent);
    button->setHover(IconButton::Hover::Tinted);
    button->setTip(tip);
    button->setObjectName(QLatin1String(name));
    return button;
}

// Maps the document's load error to a sentence for the failure panel; any other code gets the
// generic text.
QString openFailure(QPdfDocument::Error error) {
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("The PDF is protected by a password.");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("The PDF is encrypted in a way that cannot be opened here.");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("The file is damaged or incomplete, or it is not a PDF.");
    default: return QStringLiteral("The PDF could not be opened.");
    }
}

// The document canvas: its backdrop and the soft shadow of the page frame it holds.
class DocumentCanvas final : public QWidget {
public:
    explicit DocumentCanvas(QWidget* parent) : QWidget(parent) {}
    QWidget* frame = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), DesignTokens::documentCanvasBackground);
        if (!frame) return;
        // Black at 16 %, 4 units down, spread over a 12-unit blur.
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(frame->geometry()).translated(0, 4);
        const int steps = 12;
        // Draws twelve rounded rectangles, widest first, each half a unit larger than the next and
        // slightly more opaque. i=12 gives alpha about 0.002 at spread 6, and i=1 gives about
        // 0.027 at spread 0.5. The overlap builds the darkest shade next to the frame.
        for (int i = steps; i >= 1; --i) {
            const qreal spread = i * 0.5;
            QColor c(0, 0, 0);
            c.setAlphaF(0.16 * 2.2 / steps * (1.0 - qreal(i) / (steps + 1)));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(r.adjusted(-spread, -spread, spread, spread), 2 + spread, 2 + spread);
        }
    }
};

// The header strip. Placed by hand so the file name stays readable and every control stays
// reachable: on one row when all fit, else the name on its own row and the page and zoom
// controls on a second one (the wide layout leaves the PDF little room beside the list and
// the fields). Only where even that row is too narrow does zoom give way.
class PdfHeader final : public QWidget {
public:
    static constexpr int kRowHeight = 48;
    explicit PdfHeader(QWidget* parent) : QWidget(parent) {
        // An ignored width lets the surrounding layout shrink the header freely. The height is
        // fixed and changes only in relayout, when rows are added or removed.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(kRowHeight);
    }
    QWidget* icon = nullptr;
    ThemedText* title = nullptr;
    QWidget* pages = nullptr;
    QWidget* zoom = nullptr;
    QSize sizeHint() const override { return {480, height()}; }
    QSize minimumSizeHint() const override { return {80, height()}; }

    // Places the parts for the current width; also after a control's text changed width
    // (the page total of a long document).
    void relayout() {
        // Does nothing until the PdfPageView constructor has attached all four parts, so resize
        // events before that are harmless.
        if (!icon || !title || !pages || !zoom) return;
        // Invalidating the page group's layout makes its sizeHint reflect a changed total text.
        if (pages->layout()) pages->layout()->invalidate();
        const int left = 16, right = 10, gap = 8, titleRoom = 140, extraRow = 40;
        const int textLeft = left + icon->width() + gap;
        const QSize pagesHint = pages->sizeHint(), zoomHint = zoom->sizeHint();
        const auto centred = [](int top, int rowHeight, int h) { return top + (rowHeight - h) / 2; };
        icon->move(left, centred(0, kRowHeight, icon->height()));
        // Uses one row when the room right of the icon, less 140 units kept for the name, holds
        // both groups and a gap. Example: width 600 and a 20-unit icon give textLeft 44 and
        // 600-10-44-140 = 406; groups of 150 and 180 need 338, so everything fits on one row.
        if (width() - right - textLeft - titleRoom >= pagesHint.width() + gap + zoomHint.width()) {
            // One row: name, pages, zoom.
            if (height() != kRowHeight) setFixedHeight(kRowHeight);
            // Placed from the right edge leftwards: zoom first, then pages, and the title gets
            // whatever width is left.
            int x = width() - right - zoomHint.width();
            zoom->setGeometry(x, centred(0, kRowHeight, zoomHint.height()), zoomHint.width(), zoomHint.height());
            x -= gap + pagesHint.width();
            pages->setGeometry(x, centred(0, kRowHeight, pagesHint.height()), pagesHint.width(), pagesHint.height());
            x -= gap;
            title->setGeometry(textLeft, centred(0, kRowHeight, title->sizeHint().height()), qMax(0, x - textLeft),
                               title->sizeHint().height());
            return;
        }
        // The name alone on the first row; the controls below it, on one row or two.
        title->setGeometry(textLeft, centred(0, kRowHeight, title->sizeHint().height()),
                           qMax(0, width() - right - textLeft), title->sizeHint().height());
        const int controlsLeft = left - 4;
        // Otherwise the height grows by one 40-unit row when both groups fit side by side starting
        // 4 units left of the icon column, else by two rows with zoom alone on the third. That
        // gives 88 or 128 in total.
        const bool sideBySide = controlsLeft + pagesHint.width() + gap + zoomHint.width() <= width() - right;
        const int h = kRowHeight + (sideBySide ? 1 : 2) * extraRow;
        if (height() != h) setFixedHeight(h);
        pages->setGeometry(controlsLeft, centred(kRowHeight - 4, extraRow, pagesHint.height()), pagesHint.width(),
                           pagesHint.height());
        const int zoomTop = sideBySide ? kRowHeight - 4 : kRowHeight - 4 + extraRow;
        const int zoomLeft = sideBySide ? width() - right - zoomHint.width() : controlsLeft;
        zoom->setGeometry(zoomLeft, centred(zoomTop, extraRow, zoomHint.height()), zoomHint.width(), zoomHint.height());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), DesignTokens::surface); }
    // Every width change reruns the placement, which may also change the fixed height.
    void resizeEvent(QResizeEvent*) override { relayout(); }
};

// The white page frame with its 1-unit border.
class PageFrame final : public QWidget {
public:
    explicit PageFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(DesignTokens::surfaceBorder);
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// The marks over the viewport where the selected field's value is printed: the accent
// colour, translucent, so the print stays readable under it in either theme.
class SourceMarks final : public QWidget {
public:
    // A child of the viewport covering its whole area and transparent to the mouse, so scrolling
    // and selection reach the view beneath. The panel keeps its size in step with the viewport in
    // eventFilter.
    SourceMarks(PdfPageView* panel, QWidget* viewport) : QWidget(viewport), _panel(panel) {
        setObjectName(QStringLiteral("pdf_source_marks"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(viewport->rect());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A negative source page means there are no marks to draw.
        if (_panel->sourcePage() < 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = DesignTokens::accent, edge = DesignTokens::accent;
        fill.setAlphaF(0.22);
        edge.setAlphaF(0.9);
        p.setPen(QPen(edge, 1.5));
        p.setBrush(fill);
        // The words of one value side by side make one mark, not a row of overlapping ones.
        QPainterPath marks;
        for (const QRectF& box : _panel->sourceBoxes()) {
            QPainterPath one;
            // Each box is converted from page points to viewport pixels and padded 3 units across
            // and 2 down before merging.
            one.addRoundedRect(_panel->viewportRectOf(_panel->sourcePage(), box).adjusted(-3, -2, 3, 2), 3, 3);
            marks = marks.united(one);
        }
        p.drawPath(marks);
    }

private:
    PdfPageView* _panel;
};

} // namespace

// Builds the header, the divider and the canvas, then a stack holding the empty, loading and
// failure pages; _createViewer adds the PDF view as a fourth page. The header's four part pointers
// must be set here before relayout can place anything.
PdfPageView::PdfPageView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pdf_page_view"));
    auto* layout = columnLayout(this, 0);

    // Header strip: document icon, file name, then the viewer's controls.
    auto* header = new PdfHeader(this);
    header->icon = new GlyphLabel(KitIcons::kDescription, 18, Ink::Accent, header);
    _title = header->title =
        new ThemedText(QString(), AppFonts::body(13, QFont::Medium), Ink::Primary, ThemedText::Mode::Elide, header);
    _title->setObjectName(QStringLiteral("pdf_title"));

    _toolbar = header->pages = new QWidget(header);
    auto* tools = rowLayout(_toolbar, 2);
    _prev = headerButton(KitIcons::kChevronLeft, QStringLiteral("Previous page"), "pdf_previous_page", _toolbar);
    _pageField = new QLineEdit(_toolbar);
    _pageField->setObjectName(QStringLiteral("pdf_page_field"));
    _pageField->setAccessibleName(QStringLiteral("Page number"));
    _pageField->setAlignment(Qt::AlignCenter);
    _pageField->setFont(AppFonts::mono(12));
    _pageField->setFixedWidth(46);
    // Accepts 1 to 99999 as typed. The number is one-based and is clamped to the document by
    // goToPage.
    _pageField->setValidator(new QIntValidator(1, 99999, _pageField));
    _pageTotal =
        new ThemedText(QStringLiteral("/ 0"), AppFonts::mono(12), Ink::Secondary, ThemedText::Mode::Elide, _toolbar);
    _pageTotal->setObjectName(QStringLiteral("pdf_page_total"));
    _pageTotal->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _next = headerButton(KitIcons::kChevronRight, QStringLiteral("Next page"), "pdf_next_page", _toolbar);
    tools->addWidget(_prev);
    tools->addWidget(_pageField);
    tools->addWidget(_pageTotal);
    tools->addWidget(_next);

    auto* zoomGroup = header->zoom = new QWidget(header);
    auto* zoom = rowLayout(zoomGroup, 2);
    _zoomOut = headerButton(KitIcons::kZoomOut, QStringLiteral("Zoom out (Ctrl+-)"), "pdf_zoom_out", zoomGroup);
    _zoomLabel =
        new ThemedText(QStringLiteral("100%"), AppFonts::mono(12), Ink::Secondary, ThemedText::Mode::Elide, zoomGroup);
    _zoomLabel->setObjectName(QStringLiteral("pdf_zoom_label"));
    _zoomLabel->setAlignment(Qt::AlignCenter);
    _zoomLabel->setFixedWidth(44);
    _zoomIn = headerButton(KitIcons::kZoomIn, QStringLiteral("Zoom in (Ctrl++)"), "pdf_zoom_in", zoomGroup);
    _fit = headerButton(KitIcons::kSwapHoriz, QStringLiteral("Fit to width (Ctrl+0)"), "pdf_fit_width", zoomGroup);
    zoom->addWidget(_zoomOut);
    zoom->addWidget(_zoomLabel);
    zoom->addWidget(_zoomIn);
    zoom->addWidget(_fit);
    layout->addWidget(header);
    layout->addWidget(new Divider(this));

    // The canvas with a 24-unit margin around the white page frame.
    auto* canvas = new DocumentCanvas(this);
    canvas->setObjectName(QStringLiteral("pdf_canvas"));
    auto* canvasLayout = new QVBoxLayout(canvas);
    canvasLayout->setContentsMargins(24, 24, 24, 24);
    auto* frame = new PageFrame(canvas);
    canvas->frame = frame;
    canvasLayout->addWidget(frame);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    _frameStack = new QStackedWidget(frame);
    frameLayout->addWidget(_frameStack);
    layout->addWidget(canvas, 1);

    auto* loading = _loadingView = new QWidget(_frameStack);
    loading->setObjectName(QStringLiteral("pdf_loading_view"));
    auto* loadingCol = new QVBoxLayout(loading);
    loadingCol->addStretch(1);
    auto* spinner = new BusySpinner(28, loading);
    spinner->setInk(Ink::Brand);
    loadingCol->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingCol->addSpacing(12);
    auto* loadingText = new ThemedText(QStringLiteral("Loading PDF..."), AppFonts::body(13), Ink::PageText,
                                       ThemedText::Mode::Elide, loading);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingCol->addWidget(loadingText);
    loadingCol->addStretch(1);

    auto* failure = _failureView = new QWidget(_frameStack);
    failure->setObjectName(QStringLiteral("pdf_failure_view"));
    auto* failureCol = columnLayout(failure, 8, {24, 24, 24, 24});
    failureCol->addStretch(1);
    failureCol->addWidget(new GlyphLabel(KitIcons::kErrorOutline, 40, Ink::PageError, failure), 0, Qt::AlignHCenter);
    _failureTitle = new ThemedText(QString(), AppFonts::heading(15), Ink::PageError, ThemedText::Mode::Elide, failure);
    _failureTitle->setObjectName(QStringLiteral("pdf_failure_title"));
    _failureTitle->setAlignment(Qt::AlignCenter);
    failureCol->addWidget(_failureTitle);
    _failureDetail = new ThemedText(QString(), AppFonts::body(13), Ink::PageMuted, ThemedText::Mode::Wrap, failure);
    _failureDetail->setObjectName(QStringLiteral("pdf_failure_detail"));
    _failureDetail->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    failureCol->addWidget(_failureDetail);
    auto* retry = new QPushButton(QStringLiteral("Try again"), failure);
    retry->setObjectName(QStringLiteral("pdf_retry_button"));
    AppTheme::setButtonKind(retry, ButtonKind::Filled);
    failureCol->addSpacing(6);
    failureCol->addWidget(retry, 0, Qt::AlignHCenter);
    failureCol->addStretch(1);

    auto* empty = _emptyView = new QWidget(_frameStack);
    _frameStack->addWidget(empty);
    _frameStack->addWidget(loading);
    _frameStack->addWidget(failure);
    _createViewer();

    connect(_prev, &QAbstractButton::clicked, this, [this] { goToPage(currentPage() - 1); });
    connect(_next, &QAbstractButton::clicked, this, [this] { goToPage(currentPage() + 1); });
    // A valid entry goes to that page, converted to zero-based; an invalid or empty entry only
    // restores the field to the current page.
    connect(_pageField, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const int page = _pageField->text().toInt(&ok);
        if (ok) goToPage(page - 1);
        else _updateToolbar();
    });
    connect(_zoomIn, &QAbstractButton::clicked, this, &PdfPageView::zoomIn);
    connect(_zoomOut, &QAbstractButton::clicked, this, &PdfPageView::zoomOut);
    connect(_fit, &QAbstractButton::clicked, this, &PdfPageView::fitToWidth);
    connect(retry, &QPushButton::clicked, this, &PdfPageView::reload);

    auto shortcut = [this](const QKeySequence& keys, void (PdfPageView::*action)()) {
        auto* s = new QShortcut(keys, this);
        // These shortcuts fire only while focus is inside this widget, so several viewers on
        // screen don't compete for the same keys.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence::ZoomIn, &PdfPageView::zoomIn);
    // A second zoom-in binding on Ctrl with the equals key, no Shift needed.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &PdfPageView::zoomIn);
    shortcut(QKeySequence::ZoomOut, &PdfPageView::zoomOut);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), &PdfPageView::fitToWidth);

    // _view exists by this point, which _updateToolbar needs in order to read the zoom mode for
    // the fit button.
    _updateToolbar();
}

// Releases in the order _releaseViewer requires, instead of leaving it to the order in which child
// objects are destroyed.
PdfPageView::~PdfPageView() { _releaseViewer(); }

void PdfPageView::_createViewer() {
    // A fresh view and document for every file: the view's page renderer caches by page
    // number and would keep showing blank pages for a second file in the same document.
    _view = new QPdfView(_frameStack);
    _view->setObjectName(QStringLiteral("pdf_view"));
    _view->setFrameShape(QFrame::NoFrame);
    _view->setPageMode(QPdfView::PageMode::MultiPage);
    _view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    // Fitting the width with a scroll bar that comes and goes makes the view lay itself out
    // again and again (pages never rendered, the program busy): the bar always stays.
    _view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _view->setPageSpacing(12);
    _view->setDocumentMargins(QMargins(12, 12, 12, 12));
    QPalette viewPalette = _view->palette();
    viewPalette.setColor(QPalette::Dark, kPageBackdrop);
    _view->setPalette(viewPalette);
    // Ctrl+wheel zoom and viewport resize tracking go through eventFilter.
    _view->viewport()->installEventFilter(this);
    // The document is a child of this widget, not of the view, so _releaseViewer decides when it
    // is deleted.
    _document = new QPdfDocument(this);
    _view->setDocument(_document);
    _frameStack->addWidget(_view);
    connect(_document, &QPdfDocument::statusChanged, this, &PdfPageView::_onDocumentStatus);
    connect(_view->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, [this] { _updateToolbar(); });
    connect(_view, &QPdfView::zoomFactorChanged, this, [this] { _updateToolbar(); });
    connect(_view, &QPdfView::zoomModeChanged, this, [this] { _updateToolbar(); });
    // The marks live on the viewport and are recomputed from the scroll offsets and the zoom on
    // every paint, so each scroll or zoom change must repaint them.
    _sourceMarks = new SourceMarks(this, _view->viewport());
    auto repaintMarks = [this] {
        if (_sourceMarks) _sourceMarks->update();
    };
    connect(_view->verticalScrollBar(), &QScrollBar::valueChanged, _sourceMarks, repaintMarks);
    connect(_view->horizontalScrollBar(), &QScrollBar::valueChanged, _sourceMarks, repaintMarks);
    connect(_view, &QPdfView::zoomFactorChanged, _sourceMarks, repaintMarks);
    connect(_view, &QPdfView::zoomModeChanged, _sourceMarks, repaintMarks);
}

void PdfPageView::_releaseViewer() {
    // The view goes first: its destructor stops the renderer thread that reads the
    // document, and only then may the document and its bytes go.
    delete _view; // with the marks over its viewport
    _view = nullptr;
    // The marks were already deleted along with the viewport; only the pointer is cleared here.
    _sourceMarks = nullptr;
    delete _document;
    _document = nullptr;
    delete _buffer;
    _buffer = nullptr;
}

void PdfPageView::setDocumentName(const QString& name, const QString& tip) {
    // Clearing the local path makes reload a no-op for documents given as bytes; openFile sets it
    // again right after this call.
    _localPath.clear();
    _filename = name;
    _sourcePage = -1; // marks belong to the file they were read from
    _sourceBoxes.clear();
    _title->setText(name);
    _title->setToolTip(tip);
}

void PdfPageView::showEmpty() {
    ++_generation;
    _releaseDocument();
    _setState(State::Empty);
}

// Returns the new generation. showEmpty, startLoading and openFile each increment the same
// counter.
int PdfPageView::startLoading() {
    ++_generation;
    _releaseDocument();
    _setState(State::Loading);
    return _generation;
}

void PdfPageView::openFile(const QString& path) {
    setDocumentName(QFileInfo(path).fileName(), path);
    _localPath = path;
    ++_generation; // bytes of an earlier load still on their way are dropped
    QFile file(path);
    // An unreadable file goes straight to the failure page with the system's reason, and the
    // previous document is closed.
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("Could not load the PDF"), file.errorString());
        return;
    }
    // Loading must be set before openBytes, because its status handling ignores every other state.
    _setState(State::Loading);
    openBytes(file.readAll());
}

void PdfPageView::reload() {
    if (!_localPath.isEmpty()) openFile(_localPath);
}

// Returns the title and the detail on two lines, or an empty string unless the state is Failed.
QString PdfPageView::failureText() const {
    return _state == State::Failed ? _failureTitle->text() + QLatin1Char('\n') + _failureDetail->text() : QString();
}

void PdfPageView::openBytes(const QByteArray& bytes) {
    // Precondition: the state is already Loading, set by startLoading or openFile; otherwise every
    // status is ignored and the view never becomes Ready. Focus moves to the new view so keyboard
    // users keep their place.
    const bool focused = _view && _view->hasFocus();
    _releaseViewer();
    _createViewer();
    if (focused) _view->setFocus();
    // The buffer must outlive the document that reads from it, which is why _releaseViewer deletes
    // it last.
    _buffer = new QBuffer(this);
    _buffer->setData(bytes);
    _buffer->open(QIODevice::ReadOnly);
    _document->load(_buffer);
    // Bytes in memory may be read at once, before any status signal reaches us.
    _onDocumentStatus(_document->status());
}

void PdfPageView::_onDocumentStatus(QPdfDocument::Status status) {
    // The guard makes a second report harmless. Once the direct call has reached Ready, the
    // statusChanged signal for the same load finds the state changed and returns. Intermediate
    // statuses fall through both branches.
    if (_state != State::Loading || !_buffer) return;
    if (status == QPdfDocument::Status::Ready) {
        // A document that parses but has no pages counts as a failure, so pageCount is at least 1
        // whenever the state is Ready.
        if (_document->pageCount() <= 0) {
            fail(QStringLiteral("Could not open the PDF"), QStringLiteral("The PDF has no pages."));
            return;
        }
        // Starts at the first page, then jumps to the marked page if a source was set before the
        // file finished loading.
        _view->pageNavigator()->jump(0, QPointF(), 0);
        _setState(State::Ready);
        _revealSource();
    } else if (status == QPdfDocument::Status::Error) {
        fail(QStringLiteral("Could not open the PDF"), openFailure(_document->error()));
    }
}

void PdfPageView::_releaseDocument() {
    // Closing is skipped for a document that has nothing loaded.
    if (_document && _document->status() != QPdfDocument::Status::Null) _document->close();
}

void PdfPageView::fail(const QString& title, const QString& detail) {
    _releaseDocument();
    _failureTitle->setText(title);
    _failureDetail->setText(detail);
    _setState(State::Failed);
}

void PdfPageView::_setState(State state) {
    _state = state;
    // The empty page is the fallback for any state not named here.
    _frameStack->setCurrentWidget(state == State::Loading  ? _loadingView
                                  : state == State::Failed ? _failureView
                                  : state == State::Ready  ? static_cast<QWidget*>(_view)
                                                           : _emptyView);
    _updateToolbar();
    Q_EMIT stateChanged(state);
}

// Zero-based, and 0 when there is no view.
int PdfPageView::currentPage() const { return _view ? _view->pageNavigator()->currentPage() : 0; }

// Zero outside Ready, which disables page navigation in _updateToolbar.
int PdfPageView::pageCount() const { return _state == State::Ready && _document ? _document->pageCount() : 0; }

void PdfPageView::goToPage(int page) {
    if (_state != State::Ready) return;
    // Clamped to the document: with 5 pages, 7 becomes 4 and -1 becomes 0.
    page = qBound(0, page, pageCount() - 1);
    _view->pageNavigator()->jump(page, QPointF(), 0);
    _updateToolbar();
}

void PdfPageView::showSource(int page, const QList<QRectF>& boxes) {
    _sourcePage = page;
    // A negative page clears the boxes and hides the marks. A page set while a document is still
    // loading is kept and revealed once the document is Ready.
    _sourceBoxes = page >= 0 ? boxes : QList<QRectF>();
    _revealSource();
    if (_sourceMarks) _sourceMarks->update();
}

void PdfPageView::_revealSource() {
    // Nothing happens until Ready, or when the page is out of range.
    if (_state != State::Ready || _sourcePage < 0 || _sourcePage >= pageCount()) return;
    _view->pageNavigator()->jump(_sourcePage, QPointF(), 0);
    if (!_sourceBoxes.isEmpty()) {
        // The first box a third of the way down the view, where the eye looks first, and
        // across into view when the page is wider than the view.
        const QRectF first = viewportRectOf(_sourcePage, _sourceBoxes.front());
        auto* bar = _view->verticalScrollBar();
        // Scrolls so the box's top sits a third of the way down. Example: in a viewport 600 high,
        // a box at 450 scrolls the view by 250, leaving the box at 200.
        bar->setValue(bar->value() + qRound(first.top()) - _view->viewport()->height() / 3);
        const int width = _view->viewport()->width();
        // Scrolls across only when the box is partly off-screen, and then centres the box's
        // middle.
        if (first.left() < 0 || first.right() > width) {
            auto* across = _view->horizontalScrollBar();
            across->setValue(across->value() + qRound(first.center().x()) - width / 2);
        }
    }
    _updateToolbar();
}

// Recomputes where the view places a page in document pixels before scrolling. Pages are stacked
// with page spacing between them, and each is centred in the wider of the viewport and the widest
// page plus margins. The result is empty when the state is not Ready or the page is out of range.
QRect PdfPageView::_pageRect(int page) const {
    if (_state != State::Ready || !_document || page < 0 || page >= _document->pageCount()) return {};
    // Pixels per point come from the primary screen's logical DPI, or 96 when there is no screen:
    // 96/72 gives 1.333.
    const qreal resolution =
        (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInch() : 96) / 72.0;
    const QMargins m = _view->documentMargins();
    const int viewportWidth = _view->viewport()->width();
    // In fit-to-width, every page is scaled to the viewport width minus the side margins;
    // otherwise a page takes its natural size times the zoom factor. Example: a 612-point page at
    // 1.333 is 816 pixels wide at zoom 1.
    auto sizeOf = [&](int i) {
        const QSizeF points = _document->pagePointSize(i);
        if (_view->zoomMode() == QPdfView::ZoomMode::Custom)
            return QSizeF(points * resolution * _view->zoomFactor()).toSize();
        QSize size = QSizeF(points * resolution).toSize();
        if (size.width() > 0) size *= qreal(viewportWidth - m.left() - m.right()) / qreal(size.width());
        return size;
    };
    int widest = 0, top = m.top();
    for (int i = 0; i < _document->pageCount(); ++i) {
        const QSize size = sizeOf(i);
        widest = qMax(widest, size.width());
        // Only the pages before the target add their height and spacing to its top, but every page
        // counts toward the widest.
        if (i < page) top += size.height() + _view->pageSpacing();
    }
    const QSize size = sizeOf(page);
    const int left = (qMax(widest + m.left() + m.right(), viewportWidth) - size.width()) / 2;
    return {QPoint(left, top), size};
}

QRectF PdfPageView::viewportRectOf(int page, const QRectF& points) const {
    const QRect r = _pageRect(page);
    const QSizeF pagePoints = _document ? _document->pagePointSize(page) : QSizeF();
    if (r.isEmpty() || pagePoints.width() <= 0) return {};
    // Example: a page drawn 816 pixels wide from 612 points gives scale 1.333, so a box at (72,
    // 144) points lands at (96, 192) from the page's corner, then is shifted by the scroll
    // offsets.
    const qreal scale = r.width() / pagePoints.width();
    const QPointF origin(r.left() - _view->horizontalScrollBar()->value(),
                         r.top() - _view->verticalScrollBar()->value());
    return {origin + points.topLeft() * scale, points.size() * scale};
}

qreal PdfPageView::effectiveZoom() const {
    // In custom mode, or before a document is ready, the view's own factor is the zoom.
    if (_view->zoomMode() == QPdfView::ZoomMode::Custom || _state != State::Ready) return _view->zoomFactor();
    // What the view computes when it fits the page width into the viewport.
    const QSizeF points = _document->pagePointSize(qMax(0, currentPage()));
    const qreal dpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInch() : 96;
    const qreal natural = points.width() * dpi / 72.0;
    const QMargins m = _view->documentMargins();
    // A page of zero width reports 1.0 instead of dividing by zero.
    if (natural <= 0) return 1.0;
    // Example: a viewport 840 wide with 12-unit margins and a 612-point page at 96 DPI (816 pixels
    // natural) gives 816/816 = 1.0, shown as 100%.
    return (_view->viewport()->width() - m.left() - m.right()) / natural;
}

void PdfPageView::_setZoom(qreal factor) {
    // Any explicit zoom leaves fit-to-width, and factors outside the step range are clamped to
    // 0.25 to 4.0.
    _view->setZoomMode(QPdfView::ZoomMode::Custom);
    _view->setZoomFactor(qBound(kZoomSteps.front(), factor, kZoomSteps.back()));
    _updateToolbar();
}

void PdfPageView::zoomIn() {
    if (_state != State::Ready) return;
    const qreal now = effectiveZoom();
    for (qreal step : kZoomSteps) {
        // The 0.001 margin skips a step equal to the current zoom: at 1.0 the next step is 1.1,
        // and a fitted 1.03 also goes to 1.1. At 4.0 no step is larger, so the zoom stays on the
        // top step.
        if (step > now + 0.001) {
            _setZoom(step);
            return;
        }
    }
    _setZoom(kZoomSteps.back());
}

void PdfPageView::zoomOut() {
    if (_state != State::Ready) return;
    const qreal now = effectiveZoom();
    for (auto it = kZoomSteps.rbegin(); it != kZoomSteps.rend(); ++it) {
        // Mirror of zoomIn: at 0.25 or below, the result is the lowest step.
        if (*it < now - 0.001) {
            _setZoom(*it);
            return;
        }
    }
    _setZoom(kZoomSteps.front());
}

void PdfPageView::fitToWidth() {
    if (_state != State::Ready) return;
    // Returns to the mode every new viewer starts in.
    _view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    _updateToolbar();
}

void PdfPageView::_updateToolbar() {
    const bool ready = _state == State::Ready;
    const int count = pageCount();
    // The page is -1 outside Ready, so both arrows turn off.
    const int page = ready ? currentPage() : -1;
    _prev->setEnabled(ready && page > 0);
    _next->setEnabled(ready && page < count - 1);
    _pageField->setEnabled(ready);
    // The field is left alone while it has focus, so a page change doesn't overwrite what the user
    // is typing.
    if (!_pageField->hasFocus()) _pageField->setText(ready ? QString::number(page + 1) : QString());
    const QString total = QStringLiteral("/ %1").arg(count);
    if (_pageTotal->text() != total) {
        _pageTotal->setText(total);
        // A longer total ("/ 200") needs a wider page group: place the header again.
        static_cast<PdfHeader*>(_toolbar->parentWidget())->relayout();
    }
    _zoomIn->setEnabled(ready);
    _zoomOut->setEnabled(ready);
    // The fit button is off while the view already fits the width.
    _fit->setEnabled(ready && _view->zoomMode() != QPdfView::ZoomMode::FitToWidth);
    // An en dash stands for the zoom while no document is shown.
    _zoomLabel->setText(ready ? QStringLiteral("%1%").arg(qRound(effectiveZoom() * 100)) : QStringLiteral("–"));
}

bool PdfPageView::eventFilter(QObject* watched, QEvent* event) {
    if (_view && watched == _view->viewport()) {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Ctrl+wheel zooms one step per event in the wheel's direction and is consumed, so the
            // view doesn't also scroll; plain wheel events pass through.
            if (wheel->modifiers() & Qt::ControlModifier) {
                if (wheel->angleDelta().y() > 0) zoomIn();
                else if (wheel->angleDelta().y() < 0) zoomOut();
                return true;
            }
        } else if (event->type() == QEvent::Resize) {
            // Fitting the width changes the magnification shown.
            _updateToolbar();
            // The marks overlay is resized by hand so it keeps covering the whole viewport.
            if (_sourceMarks) _sourceMarks->setGeometry(_view->viewport()->rect());
        }
    }
    return QWidget::eventFilter(watched, event);
}

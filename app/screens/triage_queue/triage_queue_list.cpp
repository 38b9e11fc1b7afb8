/*
 * Builds the queue column. A list model holds copied rows and the selected filename, a delegate
 * paints each row, and a widget assembles the header, search field, list and "no match" message.
 * The screen pushes data in through setRows and setSelectedFilename and gets user actions back
 * through the rowActivated, refreshRequested and searchChanged signals. Selection is tracked by
 * filename in the model and drawn by the delegate. The view's selection model only has its current
 * index moved.
 */
#include "screens/triage_queue/triage_queue_list.h"

#include "screens/triage_queue/triage_parts.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/kit_builders.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

// ---- TriageQueueModel ----

void TriageQueueModel::setRows(std::vector<TriageRow> rows) {
    // The reset makes attached views drop every index and row they held, because the whole list is
    // replaced.
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

int TriageQueueModel::rowOf(const QString& filename) const {
    // A null name means "no selection" and never matches a row. The search is linear, and with
    // duplicate names the first row wins.
    if (filename.isNull()) return -1;
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].filename == filename) return int(i);
    return -1;
}

void TriageQueueModel::setSelectedFilename(const QString& filename) {
    // Equality alone would treat a null and an empty string as the same, so nullness is compared
    // as well.
    if (filename == _selected && filename.isNull() == _selected.isNull()) return;
    const int before = rowOf(_selected);
    _selected = filename;
    const int after = rowOf(_selected);
    // Only the old and new rows repaint, for SelectedRole alone; a row of −1, meaning none, is
    // skipped.
    for (int r : {before, after})
        if (r >= 0) Q_EMIT dataChanged(index(r), index(r), {SelectedRole});
}

// The model is flat: a valid parent has no children.
int TriageQueueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant TriageQueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_rows.size())) return {};
    const TriageRow& r = _rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return r.filename;
    case Qt::AccessibleTextRole:
        // Screen readers get all three texts joined, e.g. "a.pdf, 12.3 KB, 62%".
        return r.filename + QStringLiteral(", ") + r.sizeText + QStringLiteral(", ") + r.confidenceText;
    case SizeRole: return r.sizeText;
    case ConfidenceRole: return r.confidenceText;
    // Nothing is selected while _selected is null, even for a row whose filename is empty.
    case SelectedRole: return !_selected.isNull() && r.filename == _selected;
    default: return {};
    }
}

// ---- TriageRowDelegate ----

QSize TriageRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Every row is the view's width and a fixed 60 high.
    return {option.rect.width(), kRowHeight};
}

void TriageRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Assumes the index comes from a TriageQueueModel.
    const auto* model = static_cast<const TriageQueueModel*>(index.model());
    const TriageRow& row = model->row(index.row());
    const bool selected = index.data(TriageQueueModel::SelectedRole).toBool();
    const bool hover = option.state & QStyle::State_MouseOver;
    const QRect r = option.rect;

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The selection fill takes precedence over hover.
    if (selected) p->fillRect(r, DesignTokens::surfaceRaised);
    else if (hover) p->fillRect(r, DesignTokens::sidebarItemHover);
    // The separator is one unit high on the row's last pixel line.
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), DesignTokens::surfaceBorder);
    // The focus ring is drawn only while the list itself has focus, so an unfocused list shows no
    // ring on its current row.
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
        p->setPen(QPen(DesignTokens::primary, 1.5));
        p->setBrush(Qt::NoBrush);
        // Inset so the 1.5-unit pen stays within the row.
        p->drawRect(QRectF(r).adjusted(1, 1, -1.5, -1.5));
    }

    const int padH = 16;
    p->setFont(AppFonts::icons(20));
    p->setPen(selected ? DesignTokens::primaryInk : DesignTokens::textMuted);
    const QRect iconRect(r.left() + padH, r.top(), 20, r.height());
    p->drawText(iconRect, Qt::AlignCenter, QString(QChar(KitIcons::kDescription)));

    const int textLeft = iconRect.right() + 13;
    // Example: a row from x 0 to 319 puts the icon at 16..35, the text at 48, and gives a text
    // width of 255.
    const int textWidth = r.right() - padH - textLeft;
    const QFont nameFont = AppFonts::body(13, selected ? QFont::Medium : QFont::Normal);
    const QFontMetrics nameFm(nameFont);
    const QFont subFont = AppFonts::mono(11);
    const QFontMetrics subFm(subFont);
    // The name line, a 4-unit gap and the size line form one block, centred vertically in the row.
    const int block = nameFm.height() + 4 + subFm.height();
    const int top = r.top() + (r.height() - block) / 2;

    p->setFont(nameFont);
    p->setPen(DesignTokens::textPrimary);
    p->drawText(QRect(textLeft, top, textWidth, nameFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                nameFm.elidedText(row.filename, Qt::ElideRight, textWidth));

    const QRect sub(textLeft, top + nameFm.height() + 4, textWidth, subFm.height());
    p->setFont(subFont);
    p->setPen(AppTheme::ink(row.band));
    // Confidence is drawn right-aligned first; the size text gets what remains less an 8-unit gap
    // and is elided so the two never overlap.
    const int confWidth = subFm.horizontalAdvance(row.confidenceText);
    p->drawText(sub, Qt::AlignRight | Qt::AlignVCenter, row.confidenceText);
    p->setPen(DesignTokens::textMuted);
    p->drawText(sub.adjusted(0, 0, -confWidth - 8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                subFm.elidedText(row.sizeText, Qt::ElideRight, sub.width() - confWidth - 8));
    p->restore();
}

// ---- TriageQueueList ----

TriageQueueList::TriageQueueList(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("triage_queue_list"));
    auto* layout = columnLayout(this, 0);
    layout->addWidget(_buildHeader());
    layout->addWidget(_buildSearch());
    layout->addWidget(new Divider(this));
    // The list and the message both take stretch 1, and setRows keeps exactly one of them visible.
    layout->addWidget(_buildView(), 1);

    _noMatch = new ThemedText(QStringLiteral("No matching documents found."), AppFonts::body(13), Ink::Muted,
                              ThemedText::Mode::Elide, this);
    _noMatch->setObjectName(QStringLiteral("triage_no_match"));
    _noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _noMatch->setContentsMargins(0, 24, 0, 0);
    _noMatch->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    _noMatch->hide();
    layout->addWidget(_noMatch, 1);
}

QWidget* TriageQueueList::_buildHeader() {
    auto* header = new QWidget(this);
    auto* row = rowLayout(header, 8, {16, 14, 10, 8});
    // Starts at "0" until setRows supplies the total.
    _count = new ThemedText(QStringLiteral("0"), AppFonts::mono(12), Ink::Muted, ThemedText::Mode::Elide, header);
    _count->setObjectName(QStringLiteral("triage_queue_count"));
    _count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _spinner = new BusySpinner(14, header);
    _spinner->setObjectName(QStringLiteral("triage_refresh_spinner"));
    _spinner->setInk(Ink::Brand);
    _spinner->hide();
    IconButton* refresh = toolButton(KitIcons::kRefresh, QStringLiteral("Refresh Queue"), Ink::Secondary, header);
    refresh->setObjectName(QStringLiteral("triage_refresh_button"));
    // The button only forwards the request; the screen decides how to reload.
    connect(refresh, &QAbstractButton::clicked, this, &TriageQueueList::refreshRequested);
    row->addWidget(roleLabel(QStringLiteral("Triage Queue"), TextRole::TitleMedium, header));
    row->addWidget(_count);
    row->addStretch(1);
    row->addWidget(_spinner);
    row->addWidget(refresh);
    return header;
}

QWidget* TriageQueueList::_buildSearch() {
    auto* searchBox = new QWidget(this);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(16, 4, 16, 12);
    auto* search = new GlyphLineEdit(KitIcons::kSearch, searchBox);
    _search = search;
    _search->setObjectName(QStringLiteral("triage_search_field"));
    _search->setPlaceholderText(QStringLiteral("Search queue"));
    auto* clear = toolButton(KitIcons::kClose, QStringLiteral("Clear search"), Ink::Muted, search);
    clear->setObjectName(QStringLiteral("triage_search_clear"));
    // The clear button never takes focus, so Tab moves from the field straight to the list.
    clear->setFocusPolicy(Qt::NoFocus);
    search->setTrailingButton(clear);
    clear->hide();
    searchRow->addWidget(_search);
    // Clearing emits textChanged, which hides the button and reports the empty query.
    connect(clear, &QAbstractButton::clicked, _search, [this] {
        _search->clear();
        _search->setFocus();
    });
    connect(_search, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
        Q_EMIT searchChanged(text);
    });
    return searchBox;
}

QWidget* TriageQueueList::_buildView() {
    _model = new TriageQueueModel(this);
    _view = new QListView(this);
    setUpRowList(_view, _model, new TriageRowDelegate(_view));
    _view->setObjectName(QStringLiteral("triage_queue_view"));
    _view->setMouseTracking(true);
    // Mouse tracking and WA_Hover set State_MouseOver on the hovered row, which the delegate
    // paints as the hover fill.
    _view->viewport()->setAttribute(Qt::WA_Hover);
    // Activated by a click (or Return on the focused row).
    connect(_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) Q_EMIT rowActivated(_model->row(index.row()).filename);
    });
    connect(_view, &QListView::activated, this, [this](const QModelIndex& index) {
        // With single-click activation the click above has selected it already.
        if (_view->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, _view)) return;
        if (index.isValid()) Q_EMIT rowActivated(_model->row(index.row()).filename);
    });
    return _view;
}

void TriageQueueList::setRows(std::vector<TriageRow> rows, int totalCount) {
    // Emptiness is read before the rows are moved away; the count shows totalCount, the unfiltered
    // size, not the number of rows shown.
    const bool empty = rows.empty();
    _model->setRows(std::move(rows));
    _count->setText(QString::number(totalCount));
    _view->setVisible(!empty);
    _noMatch->setVisible(empty);
}

void TriageQueueList::setSelectedFilename(const QString& filename) {
    _model->setSelectedFilename(filename);
    const int row = _model->rowOf(filename);
    if (row >= 0) {
        const QModelIndex index = _model->index(row);
        _view->scrollTo(index);
        // Keyboard focus follows the selection, so Return and the focus mark agree with it.
        _view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
}

void TriageQueueList::setRefreshing(bool refreshing) { _spinner->setVisible(refreshing); }

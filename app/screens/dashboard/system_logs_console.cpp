/*
 * Implements a collapsible log console. The widget paints a header with an activity dot, a title
 * and an expand hint. Below it sits a body holding a QListView of LogListModel rows drawn by
 * LogLineDelegate, or an empty-state line when there are no rows. setLogs updates the model row by
 * row and stays pinned to the newest line. setExpanded runs a 0-to-1 animation whose value drives
 * _layoutBody, which sets the fixed height and the body's visibility and opacity. A header click
 * only calls _onToggle and emits toggleRequested; expansion changes only through setExpanded.
 */
#include "screens/dashboard/system_logs_console.h"

#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "widgets/kit_builders.h"
#include "widgets/kit_icons.h"

#include <QGraphicsOpacityEffect>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

const QString kTitle = QStringLiteral("System Activity Console");
const QString kEmpty = QStringLiteral("No recent activity logs available.");
constexpr int kPadH = 16;
constexpr int kPadV = 12;
constexpr int kBodyMargin = 12;
constexpr qreal kRadius = 12;
constexpr int kLinePad = 2;

QFont monoFont(bool medium = false) {
    QFont f = AppFonts::mono(12);
    if (medium) f.setWeight(QFont::Medium);
    return f;
}

// Line height 1.4 of the 12-pixel face, 2 above and below.
int rowHeight() { return qRound(12 * 1.4) + 2 * kLinePad; }

class LogLineDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every row gets the same height; the width is nominal.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(100, rowHeight()); }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const AppThemeExtension ext = AppTheme::extensionOrTokens();
        const QString stamp =
            QLatin1Char('[') + index.data(LogListModel::TimestampRole).toString() + QStringLiteral("] ");
        const QString type = index.data(LogListModel::TypeRole).toString();
        const QString tag = QLatin1Char('[') + type + QStringLiteral("] ");
        const QString message = index.data(LogListModel::MessageRole).toString();

        const QFont regular = monoFont();
        const QFont medium = monoFont(true);
        const QRect r = option.rect;
        // Centres the text within the padded row. For example, with ascent 11 and descent 3, the
        // baseline is top + 2 + (17 + 11 - 3) / 2 = top + 14.
        const int baseline =
            r.top() + kLinePad +
            (rowHeight() - 2 * kLinePad + QFontMetrics(regular).ascent() - QFontMetrics(regular).descent()) / 2;
        p->save();
        // Keeps long text inside its own row.
        p->setClipRect(r);
        int x = r.left();
        p->setFont(regular);
        p->setPen(ext.terminalMuted);
        p->drawText(x, baseline, stamp);
        x += QFontMetrics(regular).horizontalAdvance(stamp);
        p->setFont(medium);
        // The tag is coloured by type; any other type uses the terminal text colour.
        p->setPen(SystemLogsConsole::typeColour(type, ext.terminalText));
        p->drawText(x, baseline, tag);
        x += QFontMetrics(medium).horizontalAdvance(tag);
        p->setFont(regular);
        p->setPen(ext.terminalText);
        // The message is elided to the width that is left; qMax keeps that width at 0 when the
        // stamp and tag already fill the row.
        p->drawText(x, baseline, QFontMetrics(regular).elidedText(message, Qt::ElideRight, qMax(0, r.right() - x)));
        p->restore();
    }
};

// The part under the header: the list, or the empty-state line.
class ConsoleBody final : public QWidget {
public:
    ConsoleBody(LogListModel* model, QWidget* parent) : QWidget(parent), _model(model) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // When there are rows, the list draws them, and the body paints nothing itself.
        if (_model->rowCount() > 0) return;
        QPainter p(this);
        p.setFont(monoFont());
        p.setPen(AppTheme::extensionOrTokens().terminalMuted);
        p.drawText(rect().adjusted(kBodyMargin, kBodyMargin, -kBodyMargin, -kBodyMargin), Qt::AlignCenter, kEmpty);
    }

private:
    LogListModel* _model;
};

} // namespace

// ---- LogListModel ----

int LogListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_logs.size()); }

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    // Rows outside the list give an empty variant.
    if (!index.isValid() || index.row() >= _logs.size()) return {};
    const LogEntry& e = _logs.at(index.row());
    switch (role) {
    // The display role is the whole line, as lineText writes it.
    case Qt::DisplayRole: return SystemLogsConsole::lineText(e);
    case TimestampRole: return e.timestamp;
    case TypeRole: return e.type;
    case MessageRole: return e.message;
    default: return {};
    }
}

void LogListModel::setLogs(const QList<LogEntry>& next) {
    const qsizetype oldSize = _logs.size();
    // Find how far the old list slid forward: old[drop..] must be a prefix of next.
    qsizetype drop = -1;
    // For example, old [a,b,c] and next [b,c,d] give drop 1: row a is removed and d is appended.
    // At k = oldSize the kept part is empty, so the loop always ends with a match.
    for (qsizetype k = 0; k <= oldSize; ++k) {
        const qsizetype kept = oldSize - k;
        if (kept > next.size()) continue;
        // The first element is compared before the full range, which rejects most offsets cheaply.
        if (kept == 0 || (_logs.at(k) == next.at(0) && std::equal(_logs.begin() + k, _logs.end(), next.begin()))) {
            drop = k;
            break;
        }
    }
    // When no old row carries over, the model is reset. Starting from an empty model gives drop 0,
    // so its rows are inserted instead.
    if (drop < 0 || (drop == oldSize && oldSize > 0)) {
        beginResetModel();
        _logs = next;
        endResetModel();
        return;
    }
    if (drop > 0) {
        beginRemoveRows({}, 0, int(drop) - 1);
        _logs.remove(0, drop);
        endRemoveRows();
    }
    // Whatever next holds beyond the kept rows is appended as new rows.
    if (next.size() > _logs.size()) {
        beginInsertRows({}, int(_logs.size()), int(next.size()) - 1);
        for (qsizetype i = _logs.size(); i < next.size(); ++i) _logs.append(next.at(i));
        endInsertRows();
    }
}

// ---- SystemLogsConsole ----

SystemLogsConsole::SystemLogsConsole(QWidget* parent)
    : QWidget(parent), _model(new LogListModel(this)), _list(new QListView()), _body(new ConsoleBody(_model, this)),
      _bodyOpacity(new QGraphicsOpacityEffect(_body)), _expandAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("system_logs_console"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true); // the header shows a pointing hand

    _list->setObjectName(QStringLiteral("system_logs_list"));
    setUpRowList(_list, _model, new LogLineDelegate(_list));
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setAttribute(Qt::WA_TranslucentBackground);
    // The list stays hidden until there are rows, so the body's empty-state text shows through.
    _list->setVisible(false);

    auto* layout = new QVBoxLayout(_body);
    layout->setContentsMargins(kBodyMargin, kBodyMargin, kBodyMargin, kBodyMargin);
    layout->addWidget(_list);
    // The opacity effect is switched on only part-way through the animation, by _layoutBody.
    _bodyOpacity->setEnabled(false);
    _body->setGraphicsEffect(_bodyOpacity);
    _body->setVisible(false);

    _expandAnimation->setDuration(kAnimationMs);
    _expandAnimation->setStartValue(0.0);
    _expandAnimation->setEndValue(1.0);
    _expandAnimation->setEasingCurve(QEasingCurve::Linear);
    // Each animation step re-lays out the body. The finished signal runs once more after the state
    // leaves Running, so the final layout follows _isExpanded.
    connect(_expandAnimation, &QVariantAnimation::valueChanged, this, [this] { _layoutBody(); });
    connect(_expandAnimation, &QVariantAnimation::finished, this, [this] { _layoutBody(); });

    // A theme change repaints the header, the body and the rows, since their colours are read at
    // paint time.
    connect(AppTheme::notifier(), &ThemeAnimationNotifier::extensionChanged, this, [this] {
        update();
        _body->update();
        _list->viewport()->update();
    });
    // The widget starts collapsed, with only the header's height.
    _layoutBody();
}

// Types match exactly and are case-sensitive, so "error" gets the plain text colour.
QColor SystemLogsConsole::typeColour(const QString& type, const QColor& terminalText) {
    if (type == QLatin1String("ERROR")) return DesignTokens::error;
    if (type == QLatin1String("WARN")) return DesignTokens::warning;
    if (type == QLatin1String("SUCCESS")) return DesignTokens::success;
    if (type == QLatin1String("AI") || type == QLatin1String("SCAN")) return DesignTokens::primaryInk;
    return terminalText;
}

QString SystemLogsConsole::lineText(const LogEntry& e) {
    return QLatin1Char('[') + e.timestamp + QStringLiteral("] [") + e.type + QStringLiteral("] ") + e.message;
}

int SystemLogsConsole::headerHeight() const {
    const QFontMetrics fm(AppFonts::body(13, QFont::Medium));
    // The text height is at least 16, the size of the arrow glyph, plus 12 above and below.
    return qMax(fm.height(), 16) + 2 * kPadV;
}

void SystemLogsConsole::setActive(bool active) {
    // A repeated value causes no repaint.
    if (_isActive == active) return;
    _isActive = active;
    update();
}

void SystemLogsConsole::setExpanded(bool expanded) {
    if (_isExpanded == expanded) return;
    _isExpanded = expanded;
    _expandAnimation->stop();
    // While hidden, nothing animates; the Show event then lays out the final state directly.
    if (isVisible()) {
        // Runs from wherever the body is now, so a quick second click reverses smoothly.
        _expandAnimation->setDirection(expanded ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        _expandAnimation->start();
    }
    // Opening jumps to the newest line, whatever was scrolled before.
    if (expanded) _scrollToNewest();
    _layoutBody();
    update();
}

void SystemLogsConsole::setLogs(const QList<LogEntry>& logs) {
    QScrollBar* bar = _list->verticalScrollBar();
    // Pinned counts as within 2 pixels of the bottom, or an empty list, before the new rows
    // arrive.
    const bool atNewest = bar->value() >= bar->maximum() - 2 || _model->rowCount() == 0;
    _model->setLogs(logs);
    _list->setVisible(_model->rowCount() > 0);
    _body->update();
    // Keep the newest line in view unless the reader scrolled up into older ones.
    if (atNewest) _scrollToNewest();
}

void SystemLogsConsole::_scrollToNewest() {
    // Both calls are made so the view ends at the scroll bar's maximum.
    _list->scrollToBottom();
    _list->verticalScrollBar()->setValue(_list->verticalScrollBar()->maximum());
}

qreal SystemLogsConsole::_bodyFraction() const {
    // Mid-animation the fraction follows the animation; otherwise it is 0 or 1 according to
    // _isExpanded.
    if (_expandAnimation->state() == QAbstractAnimation::Running) return _expandAnimation->currentValue().toDouble();
    return _isExpanded ? 1.0 : 0.0;
}

void SystemLogsConsole::_layoutBody() {
    const qreal f = _bodyFraction();
    const int header = headerHeight();
    // The body always keeps its full height under the header. The widget's fixed height decides
    // how much of it shows.
    _body->setGeometry(0, header, width(), kBodyHeight);
    _body->setVisible(f > 0);
    // A fully open body is drawn without the opacity effect.
    _bodyOpacity->setEnabled(f > 0 && f < 1);
    _bodyOpacity->setOpacity(f);
    // For example, a 40-pixel header at fraction 0.5 gives 40 plus half of kBodyHeight, rounded.
    const int h = header + qRound(kBodyHeight * f);
    // The fixed height is set only when it differs.
    if (height() != h || minimumHeight() != h) setFixedHeight(h);
    // A fully open body always ends showing the newest line.
    if (f >= 1.0) _scrollToNewest();
}

// The hint follows the same fraction as the fixed height, with a nominal width of 480.
QSize SystemLogsConsole::sizeHint() const { return QSize(480, headerHeight() + qRound(kBodyHeight * _bodyFraction())); }

QSize SystemLogsConsole::minimumSizeHint() const { return QSize(200, sizeHint().height()); }

void SystemLogsConsole::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the body's width follows a resize; its height and offset stay the same.
    _body->setGeometry(0, headerHeight(), width(), kBodyHeight);
}

bool SystemLogsConsole::event(QEvent* event) {
    // Showing applies the current state, since setExpanded does not animate while the widget is
    // hidden.
    if (event->type() == QEvent::Show) _layoutBody();
    return QWidget::event(event);
}

void SystemLogsConsole::mouseMoveEvent(QMouseEvent* event) {
    // The pointing hand appears only over the header strip.
    setCursor(event->position().y() < headerHeight() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void SystemLogsConsole::mouseReleaseEvent(QMouseEvent* event) {
    // The release must be inside the widget too, so a press in the header dragged outside does
    // nothing.
    if (event->button() == Qt::LeftButton && event->position().y() < headerHeight() &&
        rect().contains(event->position().toPoint())) {
        // The callback runs before the signal; neither changes _isExpanded here.
        if (_onToggle) _onToggle();
        Q_EMIT toggleRequested();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SystemLogsConsole::paintEvent(QPaintEvent*) {
    const AppThemeExtension ext = AppTheme::extensionOrTokens();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset places the 1-pixel border on whole pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, kRadius - 0.5, kRadius - 0.5);

    p.fillPath(shape, ext.terminalBackground);
    const int header = headerHeight();
    p.save();
    // The header fill is clipped to the rounded shape, so its top corners follow the frame.
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, width(), header), ext.terminalHeader);
    p.restore();

    // Left: activity dot and title.
    const qreal midY = header / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(_isActive ? DesignTokens::success : DesignTokens::textMuted);
    p.drawEllipse(QPointF(kPadH + 3, midY), 3, 3);
    const QFont titleFont = AppFonts::body(13, QFont::Medium);
    p.setFont(titleFont);
    p.setPen(ext.terminalText);
    // The title starts at 16 + 6 + 8 = 30: the padding, the dot's 6-pixel width, then an 8-pixel
    // gap.
    const int titleX = kPadH + 6 + 8;
    p.drawText(QRectF(titleX, 0, width() - titleX, header), Qt::AlignLeft | Qt::AlignVCenter, kTitle);

    // Right: the expand / collapse hint with its arrow.
    const QString hint = _isExpanded ? QStringLiteral("Collapse") : QStringLiteral("Expand logs");
    const QFont hintFont = AppFonts::body(12);
    // The 16-pixel arrow sits kPadH from the right edge.
    const int arrowX = width() - kPadH - 16;
    p.setFont(AppFonts::icons(16));
    p.setPen(ext.terminalMuted);
    p.drawText(QRectF(arrowX, 0, 16, header), Qt::AlignCenter,
               KitIcons::glyph(_isExpanded ? KitIcons::kKeyboardArrowUp : KitIcons::kKeyboardArrowDown));
    p.setFont(hintFont);
    const int hintWidth = QFontMetrics(hintFont).horizontalAdvance(hint);
    // The hint ends 4 pixels left of the arrow.
    p.drawText(QRectF(arrowX - 4 - hintWidth, 0, hintWidth, header), Qt::AlignRight | Qt::AlignVCenter, hint);

    // The border is drawn last, over both fills.
    p.setPen(QPen(DesignTokens::surfaceBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

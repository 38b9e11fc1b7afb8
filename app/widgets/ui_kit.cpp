#include "widgets/ui_kit.h"

#include "theme/design_tokens.h"
#include "theme/fonts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHash>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTextLayout>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

using AppTheme::withAlpha;

QString KitIcons::glyph(char16_t codePoint) { return QString(QChar(codePoint)); }

namespace {
// Not a glyph: the theme switch's glyph, chosen when painted.
constexpr char16_t kThemeToggle = 0;

// Paints one glyph in an ink at the moment it is drawn: the icon follows the theme.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(char16_t codePoint, Ink ink, int pixelSize) : _codePoint(codePoint), _ink(ink), _pixelSize(pixelSize) {}

    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        p->save();
        p->setRenderHint(QPainter::TextAntialiasing);
        p->setFont(AppFonts::icons(_pixelSize));
        // Disabled buttons keep their glyph, only fainter.
        p->setPen(withAlpha(AppTheme::ink(_ink), mode == QIcon::Disabled ? 0.4 : 1.0));
        const QRect box(rect.center() - QPoint(_pixelSize / 2, _pixelSize / 2), QSize(_pixelSize, _pixelSize));
        char16_t codePoint = _codePoint;
        if (codePoint == kThemeToggle)
            codePoint = DesignTokens::currentMode == ThemeMode::Dark ? KitIcons::kLightMode : KitIcons::kDarkMode;
        p->drawText(box, Qt::AlignCenter, KitIcons::glyph(codePoint));
        p->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` is in device pixels already; the painter works in logical ones.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const qreal dpr = scale > 0 ? scale : 1.0;
        QPixmap pm(size);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), (QSizeF(size) / dpr).toSize()), mode, state);
        return pm;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new GlyphIconEngine(_codePoint, _ink, _pixelSize); }

private:
    char16_t _codePoint;
    Ink _ink;
    int _pixelSize;
};
} // namespace

QIcon KitIcons::icon(char16_t codePoint, Ink ink, int pixelSize) {
    static QHash<quint64, QIcon> made;
    const quint64 key = quint64(codePoint) | (quint64(ink) << 16) | (quint64(pixelSize) << 24);
    auto it = made.find(key);
    if (it == made.end()) it = made.insert(key, QIcon(new GlyphIconEngine(codePoint, ink, pixelSize)));
    return *it;
}

QIcon KitIcons::themeToggle(Ink ink, int pixelSize) { return icon(kThemeToggle, ink, pixelSize); }

void paintFocusRing(QPainter& p, const QWidget* w, qreal radius) {
    if (!w->hasFocus() || !w->window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    const auto& in = AppTheme::current().input;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(in.focusBorder, in.focusBorderWidth));
    p.setBrush(Qt::NoBrush);
    const qreal inset = in.focusBorderWidth / 2;
    p.drawRoundedRect(QRectF(w->rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    p.restore();
}

Divider::Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void Divider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), DesignTokens::surfaceBorder); }

KitDialog::KitDialog(QWidget* parent) : QDialog(parent) {}

void KitDialog::layOutConfirmation(QWidget* title, const QString& text, QPushButton* confirm,
                                   const QString& textName, const QString& cancelName) {
    setMinimumWidth(420);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(12);
    auto* body = new QLabel(text, this);
    body->setObjectName(textName);
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    AppTheme::setTextRole(body, TextRole::BodyLarge);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(cancelName);
    AppTheme::setButtonKind(cancel, ButtonKind::Text);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    col->addWidget(title);
    col->addWidget(body);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    // In the order they are seen, whichever was made first.
    setTabOrder(cancel, confirm);
    cancel->setFocus();
}

void KitDialog::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), DesignTokens::surface); }

RoundedPanel::RoundedPanel(ColorFn fill, ColorFn border, qreal radius, QWidget* parent)
    : QFrame(parent), _fill(std::move(fill)), _border(std::move(border)), _radius(radius) {
    setAttribute(Qt::WA_StyledBackground, false);
}

void RoundedPanel::setColors(ColorFn fill, ColorFn border) {
    _fill = std::move(fill);
    _border = std::move(border);
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(_border ? QPen(_border(), 1) : QPen(Qt::NoPen));
    p.setBrush(_fill ? QBrush(_fill()) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(r, _radius, _radius);
}

TintBadge::TintBadge(QWidget* parent) : QLabel(parent) {
    setFont(AppFonts::body(11, QFont::Medium));
    setAlignment(Qt::AlignCenter);
    setContentsMargins(8, 2, 8, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TintBadge::setTint(Ink ink) {
    _tint = ink;
    AppTheme::setInk(this, ink);
    update();
}

QSize TintBadge::sizeHint() const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(text()) + m.left() + m.right() + 2, fm.height() + m.top() + m.bottom() + 2};
}

void TintBadge::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tint = AppTheme::ink(_tint);
        p.setPen(QPen(withAlpha(tint, 0.30), 1));
        p.setBrush(withAlpha(tint, 0.10));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(r, 6, 6);
    }
    QLabel::paintEvent(event);
}

GlyphLabel::GlyphLabel(char16_t codePoint, int pixelSize, QWidget* parent) : QLabel(parent) {
    setFont(AppFonts::icons(pixelSize));
    setAlignment(Qt::AlignCenter);
    setFixedSize(pixelSize + 2, pixelSize + 2);
    setGlyph(codePoint);
}

GlyphLabel::GlyphLabel(char16_t codePoint, int pixelSize, Ink ink, QWidget* parent) : GlyphLabel(codePoint, pixelSize, parent) {
    setInk(ink);
}

void GlyphLabel::setGlyph(char16_t codePoint) { setText(KitIcons::glyph(codePoint)); }

void GlyphLabel::setInk(Ink ink) { AppTheme::setInk(this, ink); }

BusySpinner::BusySpinner(int diameter, QWidget* parent) : QWidget(parent), _diameter(diameter) {
    setFixedSize(diameter, diameter);
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(360.0);
    _animation->setDuration(900);
    _animation->setLoopCount(-1);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void BusySpinner::setInk(Ink ink) {
    _ink = ink;
    update();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, _diameter / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen / 2 + 0.5, pen / 2 + 0.5, -pen / 2 - 0.5, -pen / 2 - 0.5);
    const QColor color = AppTheme::ink(_ink);
    p.setPen(QPen(withAlpha(color, 0.2), pen));
    p.drawEllipse(r);
    QPen arc(color, pen);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    const int start = int(-_animation->currentValue().toDouble() * 16);
    p.drawArc(r, start, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _animation->start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _animation->stop();
}

LineProgressBar::LineProgressBar(int height, QWidget* parent) : QWidget(parent), _height(height) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setDuration(1400);
    _animation->setLoopCount(-1);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void LineProgressBar::setValue(std::optional<double> value) {
    if (value) value = std::clamp(*value, 0.0, 1.0);
    _value = value;
    _syncAnimation();
    update();
}

void LineProgressBar::setInk(Ink ink) {
    _ink = ink;
    update();
}

void LineProgressBar::_syncAnimation() {
    const bool run = !_value && isVisible();
    if (run && _animation->state() != QAbstractAnimation::Running) _animation->start();
    if (!run) _animation->stop();
}

void LineProgressBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _syncAnimation();
}

void LineProgressBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _animation->stop();
}

void LineProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0, 0, width(), height());
    const qreal radius = height() / 2.0;
    p.setBrush(DesignTokens::surfaceRaised);
    p.drawRoundedRect(track, radius, radius);
    p.setBrush(AppTheme::ink(_ink));
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    p.setClipPath(clip);
    if (_value) {
        p.drawRoundedRect(QRectF(0, 0, width() * *_value, height()), radius, radius);
    } else {
        // A segment a third of the width sliding across.
        // Phase-shifted so the segment is on the track from the first frame.
        const qreal t = std::fmod(_animation->currentValue().toDouble() + 0.4, 1.0);
        const qreal seg = width() / 3.0;
        const qreal x = -seg + t * (width() + seg);
        p.drawRoundedRect(QRectF(x, 0, seg, height()), radius, radius);
    }
}

ClickableRow::ClickableRow(QWidget* parent) : QFrame(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The style draws the focus ring around the row.
    setProperty("focusRing", true);
}

void ClickableRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
    QFrame::mouseReleaseEvent(event);
}

void ClickableRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

ButtonSpinner::ButtonSpinner(QAbstractButton* button, int pixelSize)
    : QObject(button), _button(button), _pixelSize(pixelSize) {
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(360.0);
    _animation->setDuration(900);
    _animation->setLoopCount(-1);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _paintFrame(v.toDouble()); });
}

void ButtonSpinner::_paintFrame(qreal angle) {
    const qreal dpr = 2.0;
    QPixmap pm(QSize(_pixelSize, _pixelSize) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = std::max(1.5, _pixelSize / 7.0);
    const QRectF r(w / 2 + 0.5, w / 2 + 0.5, _pixelSize - w - 1, _pixelSize - w - 1);
    const QColor color = AppTheme::ink(_ink);
    p.setPen(QPen(withAlpha(color, 0.25), w));
    p.drawEllipse(r);
    QPen arc(color, w);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    p.drawArc(r, int(-angle * 16), 100 * 16);
    p.end();
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Disabled);
    _button->setIcon(icon);
}

void ButtonSpinner::start(Ink ink) {
    _ink = ink;
    if (_animation->state() != QAbstractAnimation::Running) {
        _paintFrame(0); // visible before the first animation frame
        _animation->start();
    }
}

void ButtonSpinner::stop() { _animation->stop(); }

bool ButtonSpinner::isRunning() const { return _animation->state() == QAbstractAnimation::Running; }

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent) : QWidget(parent), _maxLines(maxLines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    updateGeometry();
    update();
}

void ClampedLabel::setInk(Ink ink) { AppTheme::setInk(this, ink); }

QStringList ClampedLabel::_lines(int width, bool* cut) const {
    QStringList lines;
    if (cut) *cut = false;
    if (_text.isEmpty() || width <= 0) return lines;
    QTextLayout layout(_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == _maxLines - 1) {
            // The last allowed line takes the rest of the text, elided.
            const QString rest = _text.mid(line.textStart());
            const QString elided = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
            if (cut) *cut = elided != rest;
            lines << elided;
            break;
        }
        lines << _text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int ClampedLabel::heightForWidth(int width) const {
    const int n = std::max<int>(1, _lines(width, nullptr).size());
    return QFontMetrics(font()).lineSpacing() * n;
}

QSize ClampedLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const int w = std::min(fm.horizontalAdvance(_text) + 2, 420);
    return {w, heightForWidth(w)};
}

QSize ClampedLabel::minimumSizeHint() const { return {40, QFontMetrics(font()).lineSpacing()}; }

void ClampedLabel::paintEvent(QPaintEvent*) {
    bool cut = false;
    const QStringList lines = _lines(width(), &cut);
    setToolTip(cut ? _text : QString());
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    int y = 0;
    for (const QString& line : lines) {
        // Unclipped: some faces draw the underscore below their line spacing.
        p.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, line);
        y += fm.lineSpacing();
    }
}

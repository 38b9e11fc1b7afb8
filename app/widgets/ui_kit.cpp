/*
 * Implements the shared widget kit: icon helpers, factories for labels, layouts and buttons,
 * painting helpers, and small self-painted widgets such as dots, panels, badges, spinners,
 * progress bars, clickable rows, wrapped or elided text and icon buttons. Colours come from
 * AppTheme inks and DesignTokens, looked up while painting, so these widgets follow a theme switch
 * at their next repaint. Animated widgets use a looping QVariantAnimation whose value changes only
 * call update(), and paintEvent reads the current value. ThemedText caches its line layout for one
 * width and drops that cache through _changed whenever the text, font, line height or line limit
 * change.
 */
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
#include <QScrollArea>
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
    GlyphIconEngine(char16_t codePoint, Ink ink, int pixelSize)
        : _codePoint(codePoint), _ink(ink), _pixelSize(pixelSize) {}

    // Draws the glyph centred in a pixelSize square at the centre of the given rect, so a larger
    // rect adds margins instead of scaling the glyph.
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        p->save();
        p->setRenderHint(QPainter::TextAntialiasing);
        p->setFont(AppFonts::icons(_pixelSize));
        // Disabled buttons keep their glyph, only fainter.
        p->setPen(withAlpha(AppTheme::ink(_ink), mode == QIcon::Disabled ? 0.4 : 1.0));
        const QRect box(rect.center() - QPoint(_pixelSize / 2, _pixelSize / 2), QSize(_pixelSize, _pixelSize));
        char16_t codePoint = _codePoint;
        // Resolved at each paint, so a cached icon switches between the light-mode and dark-mode
        // glyph as soon as the theme mode changes.
        if (codePoint == kThemeToggle) codePoint = KitIcons::themeToggleGlyph();
        p->drawText(box, Qt::AlignCenter, KitIcons::glyph(codePoint));
        p->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` is in device pixels already; the painter works in logical ones.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // A non-positive scale falls back to 1. Example: size 36 by 36 with scale 2 gives a pixmap
        // of 36 by 36 device pixels, painted through an 18 by 18 logical rect.
        const qreal dpr = scale > 0 ? scale : 1.0;
        QPixmap pm(size);
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), (QSizeF(size) / dpr).toSize()), mode, state);
        return pm;
    }
    // Every requested size is reported as available, since a glyph can be drawn at any size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // A copy keeps the code point, ink and size, so a copied QIcon paints the same.
    QIconEngine* clone() const override { return new GlyphIconEngine(_codePoint, _ink, _pixelSize); }

private:
    char16_t _codePoint;
    Ink _ink;
    int _pixelSize;
};
} // namespace

QIcon KitIcons::icon(char16_t codePoint, Ink ink, int pixelSize) {
    // Icons are kept for the life of the process, one for each code point, ink and size, so
    // repeated calls return the same QIcon.
    static QHash<quint64, QIcon> made;
    // The code point fills the low 16 bits, the ink starts at bit 16 and the size at bit 24. With
    // ink 2 and size 18 the key is the code point plus 2 << 16 plus 18 << 24.
    const quint64 key = quint64(codePoint) | (quint64(ink) << 16) | (quint64(pixelSize) << 24);
    auto it = made.find(key);
    if (it == made.end()) it = made.insert(key, QIcon(new GlyphIconEngine(codePoint, ink, pixelSize)));
    return *it;
}

// The zero code point makes the engine choose the toggle glyph each time it paints.
QIcon KitIcons::themeToggle(Ink ink, int pixelSize) { return icon(kThemeToggle, ink, pixelSize); }

char16_t KitIcons::themeToggleGlyph() {
    // Shows the other mode: the light-mode glyph in dark mode, the dark-mode glyph otherwise.
    return DesignTokens::currentMode == ThemeMode::Dark ? KitIcons::kLightMode : KitIcons::kDarkMode;
}

QLabel* kitLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    AppTheme::setInk(label, ink);
    return label;
}

QLabel* wrappedLabel(const QString& text, const QFont& font, Ink ink, QWidget* parent) {
    QLabel* label = kitLabel(text, font, ink, parent);
    label->setWordWrap(true);
    return label;
}

QVBoxLayout* columnLayout(QWidget* owner, int spacing, const QMargins& margins) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* rowLayout(QWidget* owner, int spacing, const QMargins& margins) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton* kitButton(const QString& text, const QString& name, ButtonKind kind, QWidget* parent, char16_t glyph,
                       Ink glyphInk, int iconSize) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    AppTheme::setButtonKind(button, kind);
    // A zero glyph sets no icon and leaves the button text-only.
    if (glyph) button->setIcon(KitIcons::icon(glyph, glyphInk, iconSize));
    return button;
}

QPushButton* accentButton(const QString& text, const QString& name, QWidget* parent) {
    QPushButton* button = kitButton(text, name, ButtonKind::Text, parent);
    AppTheme::setInk(button, Ink::Accent);
    button->setFont(AppFonts::body(13, QFont::Medium));
    return button;
}

// Counts from 0 to end over ms milliseconds and repeats forever, because the loop count is -1.
// Each value change repaints the owner. The animation is the owner's child and nothing starts it
// here.
QVariantAnimation* loopAnimation(QWidget* owner, int ms, qreal end) {
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(end);
    animation->setDuration(ms);
    animation->setLoopCount(-1);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
    return animation;
}

// Insetting by half a pixel puts the 1-pixel pen on whole pixels, so the border is sharp and is
// not clipped at the widget edge.
void paintRoundedBox(QPainter& p, const QWidget* widget, const QColor& fill, const QColor& border, qreal radius) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void paintFocusRing(QPainter& p, const QWidget* w, qreal radius) {
    // Drawn only when the widget has focus and its window has seen keyboard focus movement, so
    // focus gained by a mouse click shows no ring.
    if (!w->hasFocus() || !w->window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    const auto& in = AppTheme::current().input;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(in.focusBorder, in.focusBorderWidth));
    p.setBrush(Qt::NoBrush);
    const qreal inset = in.focusBorderWidth / 2;
    // Insetting by half the pen width keeps the whole ring inside the widget.
    p.drawRoundedRect(QRectF(w->rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    p.restore();
}

// Makes the area borderless, without a horizontal scroll bar and see-through; the content is
// resized to fit the viewport.
void makeTransparentScrollArea(QScrollArea* area, QWidget* content) {
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on
}

QScrollArea* transparentScrollArea(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    makeTransparentScrollArea(area, content);
    return area;
}

Divider::Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

// Fills its single-pixel height with the current border colour at each paint.
void Divider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), DesignTokens::surfaceBorder); }

KitDialog::KitDialog(QWidget* parent) : QDialog(parent) {}

KitDialog::KitDialog(QWidget* parent, const char* name, const QString& title, int width) : QDialog(parent) {
    setObjectName(QLatin1String(name));
    setWindowTitle(title);
    setModal(true);
    // A width of zero or less leaves the dialog's width free.
    if (width > 0) setFixedWidth(width);
}

QLabel* KitDialog::addTitle(QBoxLayout* column, char16_t glyph, const QString& text) {
    auto* title = kitLabel(text, AppFonts::heading(18, QFont::Medium), Ink::Primary, this);
    title->setObjectName(QStringLiteral("dialog_title"));
    addTitleRow(column, glyph, title);
    return title;
}

// Lays this dialog out as a title, a plain-text body, then Cancel and the given confirm button at
// the right. Cancel rejects and confirm accepts. Focus starts on Cancel, so a key press made
// before the user moves focus lands on Cancel, not on the confirm button.
void KitDialog::layOutConfirmation(QWidget* title, const QString& text, QPushButton* confirm, const QString& textName,
                                   const QString& cancelName) {
    setMinimumWidth(420);
    auto* col = columnLayout(this, 12, {24, 20, 24, 20});
    auto* body = new QLabel(text, this);
    body->setObjectName(textName);
    body->setWordWrap(true);
    // Plain text keeps markup characters in the message from being read as markup.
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

void KitDialog::addTitleRow(QBoxLayout* column, char16_t glyph, QWidget* title) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    // The glyph gets the title's parent, so it lives in the same widget as the title.
    row->addWidget(new GlyphLabel(glyph, 22, Ink::Accent, title->parentWidget()));
    row->addWidget(title, 1);
    column->addLayout(row);
}

// Fills the whole dialog with the surface colour on every paint, so the dialog follows the theme.
void KitDialog::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), DesignTokens::surface); }

ColorDot::ColorDot(int diameter, Ink ink, QWidget* parent) : QWidget(parent), _ink(ink) {
    setFixedSize(diameter, diameter);
}

void ColorDot::setInk(Ink ink) {
    _ink = ink;
    update();
}

void ColorDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color());
    p.drawEllipse(QRectF(rect()));
}

RoundedPanel::RoundedPanel(ColorFn fill, ColorFn border, qreal radius, QWidget* parent)
    : QFrame(parent), _fill(std::move(fill)), _border(std::move(border)), _radius(radius) {
    // With the styled background off, only paintEvent draws the panel.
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
    // A missing fill or border callback draws no fill or no border. Set callbacks are called on
    // every paint, so the colours follow the theme.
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
    // Stores the ink for the tinted box and gives the text the same ink.
    _tint = ink;
    AppTheme::setInk(this, ink);
    update();
}

QSize TintBadge::sizeHint() const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    // Example: text 40 wide, font 14 high and margins 8, 2, 8, 2 give 40 + 16 + 2 = 58 by 14 + 4 +
    // 2 = 20.
    return {fm.horizontalAdvance(text()) + m.left() + m.right() + 2, fm.height() + m.top() + m.bottom() + 2};
}

void TintBadge::paintEvent(QPaintEvent* event) {
    {
        // The painter is closed in its own scope before QLabel paints the text on top, so two
        // painters are never open on the widget at once.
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
    // The box is fixed at two pixels more than the glyph size: 22 gives 24 by 24.
    setFixedSize(pixelSize + 2, pixelSize + 2);
    setGlyph(codePoint);
}

GlyphLabel::GlyphLabel(char16_t codePoint, int pixelSize, Ink ink, QWidget* parent)
    : GlyphLabel(codePoint, pixelSize, parent) {
    setInk(ink);
}

void GlyphLabel::setGlyph(char16_t codePoint) { setText(KitIcons::glyph(codePoint)); }

void GlyphLabel::setInk(Ink ink) { AppTheme::setInk(this, ink); }

BusySpinner::BusySpinner(int diameter, QWidget* parent) : QWidget(parent), _diameter(diameter) {
    setFixedSize(diameter, diameter);
    _animation = loopAnimation(this, 900, 360);
}

void BusySpinner::setInk(Ink ink) {
    _ink = ink;
    update();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen width is an eighth of the diameter, at least 1.5: 16 gives 2 and 8 gives 1.5. The
    // rect is inset by half the pen plus half a pixel, so the stroke stays inside the widget.
    const qreal pen = std::max(1.5, _diameter / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen / 2 + 0.5, pen / 2 + 0.5, -pen / 2 - 0.5, -pen / 2 - 0.5);
    const QColor color = AppTheme::ink(_ink);
    // A faint full ring at 20 % alpha is the track; a 100-degree arc on top of it turns clockwise
    // with the animation's angle.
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
    // The animation runs only while the spinner is shown. Because hiding stops it, the next show
    // starts again from 0 degrees.
    _animation->start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _animation->stop();
}

LineProgressBar::LineProgressBar(int height, QWidget* parent) : QWidget(parent), _height(height) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _animation = loopAnimation(this, 1400);
}

void LineProgressBar::setValue(std::optional<double> value) {
    // Values are clamped into 0..1. nullopt means indeterminate, which starts the sliding
    // animation if the bar is visible.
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
    // Runs only when the bar is indeterminate and visible. Starting only when not already running
    // keeps a running slide from jumping back to its start.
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
    // Clipping to the rounded track keeps the sliding segment's ends inside the track.
    p.setClipPath(clip);
    if (_value) {
        p.drawRoundedRect(QRectF(0, 0, width() * *_value, height()), radius, radius);
    } else {
        // A segment a third of the width sliding across.
        // Phase-shifted so the segment is on the track from the first frame.
        const qreal t = std::fmod(_animation->currentValue().toDouble() + 0.4, 1.0);
        const qreal seg = width() / 3.0;
        // The segment's left edge moves from -seg at t = 0 to the full width at t = 1. Width 300
        // gives seg 100, and t = 0.4 gives x = -100 + 0.4 * 400 = 60.
        const qreal x = -seg + t * (width() + seg);
        p.drawRoundedRect(QRectF(x, 0, seg, height()), radius, radius);
    }
}

ClickableRow::ClickableRow(QWidget* parent) : QFrame(parent) {
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets both Tab and clicks focus the row, so its key handler can fire.
    setFocusPolicy(Qt::StrongFocus);
    // The style draws the focus ring around the row.
    setProperty("focusRing", true);
}

void ClickableRow::mouseReleaseEvent(QMouseEvent* event) {
    // Emits only when the left button is released inside the row, so dragging out before release
    // cancels the click. The event is still passed on to QFrame.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
    QFrame::mouseReleaseEvent(event);
}

void ClickableRow::keyPressEvent(QKeyEvent* event) {
    // Space, Return and Enter emit clicked and are consumed; other keys go to QFrame.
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
    // Each frame is drawn at twice the pixel size whatever the screen's ratio.
    const qreal dpr = 2.0;
    QPixmap pm(QSize(_pixelSize, _pixelSize) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is a seventh of the size, at least 1.5: 14 gives 2. The rect is inset by half the
    // pen plus half a pixel on each side.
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
    // The same frame is used for the Disabled mode, so a disabled button shows the spinner without
    // fading.
    icon.addPixmap(pm, QIcon::Disabled);
    _button->setIcon(icon);
}

void ButtonSpinner::start(Ink ink) {
    _ink = ink;
    // A call made while the spinner is already running only changes the ink, which the next frame
    // uses.
    if (_animation->state() != QAbstractAnimation::Running) {
        _paintFrame(0); // visible before the first animation frame
        _animation->start();
    }
}

void ButtonSpinner::stop() { _animation->stop(); }

void ButtonSpinner::stop(const QIcon& icon) {
    // Stops and puts back the given icon. Plain stop() leaves the last spinner frame on the
    // button.
    stop();
    _button->setIcon(icon);
}

bool ButtonSpinner::isRunning() const { return _animation->state() == QAbstractAnimation::Running; }

// ---- ThemedText ----

ThemedText::ThemedText(const QString& text, const QFont& font, Ink ink, Mode mode, QWidget* parent)
    : QWidget(parent), _text(text), _ink(ink), _mode(mode),
      _alignment(Qt::AlignLeft | (mode == Mode::Elide ? Qt::AlignVCenter : Qt::AlignTop)) {
    setFont(font);
    AppTheme::setInk(this, ink);
    // Elide mode is one line, centred vertically, with a fixed height. The other modes align to
    // the top and report a height for each width.
    QSizePolicy policy(QSizePolicy::Preferred, mode == Mode::Elide ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    policy.setHeightForWidth(mode != Mode::Elide);
    setSizePolicy(policy);
}

void ThemedText::_changed() {
    // -1 matches no width, so the next _lines call lays the text out again.
    _cachedWidth = -1;
    updateGeometry();
    update();
    _syncToolTip();
}

void ThemedText::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    _changed();
}

void ThemedText::setInk(Ink ink) {
    _ink = ink;
    AppTheme::setInk(this, ink);
    update();
}

void ThemedText::setAlignment(Qt::Alignment alignment) {
    // Missing parts keep the current vertical alignment and default to left.
    if (!(alignment & Qt::AlignVertical_Mask)) alignment |= _alignment & Qt::AlignVertical_Mask;
    if (!(alignment & Qt::AlignHorizontal_Mask)) alignment |= Qt::AlignLeft;
    _alignment = alignment;
    update();
}

void ThemedText::setLineHeight(qreal factor) {
    _lineHeight = factor;
    _changed();
}

void ThemedText::setWrapWidth(int width) {
    if (width == _wrapWidth) return;
    _wrapWidth = width;
    // Only the size hint depends on the wrap width, so the cached lines stay valid.
    updateGeometry();
}

void ThemedText::setMaxLines(int lines) {
    // Fewer than one line is raised to one.
    _maxLines = std::max(1, lines);
    _changed();
}

const ThemedText::Lines& ThemedText::_lines(int width) const {
    // Only the layout for the last width asked for is cached; the cache is updated from const
    // methods.
    if (width == _cachedWidth) return _cached;
    _cachedWidth = width;
    Lines out;
    const QFontMetricsF fm(font());
    if (_mode == Mode::Elide) {
        // Elide mode keeps one line, cut at the right with an ellipsis, and records in cut whether
        // anything was dropped.
        const QString shown = QFontMetrics(font()).elidedText(_text, Qt::ElideRight, width);
        out.cut = shown != _text;
        out.lines.append({shown, 0, fm.horizontalAdvance(shown)});
        out.height = QFontMetrics(font()).height();
        _cached = out;
        return _cached;
    }
    // Lines stand on whole pixels, so n lines are as tall as n lines of the font anywhere else.
    const int base = QFontMetrics(font()).lineSpacing();
    // Example: line spacing 17 with factor 1.5 gives step 26 (25.5 rounded) and lead 4.5, half of
    // the extra space above each line and half below.
    const qreal step = std::round(base * _lineHeight);
    const qreal lead = (step - base) / 2;
    // -1 never equals a line count, so Wrap mode never clamps. Clamp mode stops at index maxLines
    // - 1.
    const int lastLine = _mode == Mode::Clamp ? _maxLines - 1 : -1;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal y = lead;
    // Each newline starts a new paragraph, which is laid out separately.
    const QStringList paragraphs = _text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const QString& paragraph = paragraphs.at(i);
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        bool last = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            if (out.lines.size() == lastLine) {
                // The last allowed line takes the rest of the text, elided.
                QStringList rest{paragraph.mid(line.textStart())};
                // With maxLines 2 and three paragraphs, if the first paragraph wraps past its
                // first line, the second line takes the rest of that paragraph plus paragraphs 2
                // and 3, joined by spaces and elided to the width.
                rest += paragraphs.mid(i + 1);
                const QString whole = rest.join(QLatin1Char(' '));
                const QString shown = QFontMetrics(font()).elidedText(whole, Qt::ElideRight, std::max(1, width));
                // Later paragraphs run on in this line: their breaks are lost, so it is cut too.
                out.cut = shown != whole || i + 1 < paragraphs.size();
                out.lines.append({shown, y, fm.horizontalAdvance(shown)});
                y += step;
                last = true;
                break;
            }
            out.lines.append({paragraph.mid(line.textStart(), line.textLength()), y, line.naturalTextWidth()});
            y += step;
        }
        layout.endLayout();
        if (last) break;
    }
    // The height leaves out the lead before the first line but keeps the one after the last. Two
    // lines with step 26 and lead 4.5 give ceil(56.5 - 4.5) = 52.
    out.height = int(std::ceil(y - lead));
    _cached = out;
    return _cached;
}

bool ThemedText::isCut() const { return _lines(width()).cut; }

int ThemedText::heightForWidth(int width) const { return _lines(width).height; }

QSize ThemedText::sizeHint() const {
    const QFontMetrics fm(font());
    const int natural = fm.horizontalAdvance(_text) + 2;
    if (_mode == Mode::Elide) return {natural, fm.height()};
    // Wrapping modes ask for the natural width, capped at the wrap width, and for the height of
    // the text wrapped to that width.
    const int width = std::min(natural, _wrapWidth);
    return {width, heightForWidth(width)};
}

QSize ThemedText::minimumSizeHint() const {
    const QFontMetrics fm(font());
    const int natural = fm.horizontalAdvance(_text) + 2;
    // The minimums let the text shrink to 40 pixels wide (elided) or 60 pixels wide, one line
    // tall.
    if (_mode == Mode::Elide) return {std::min(natural, 40), fm.height()};
    return {std::min(natural, 60), fm.lineSpacing()};
}

void ThemedText::_syncToolTip() {
    // A tooltip set from outside stays.
    if (toolTip() != _ownTip) return;
    // _ownTip remembers the tip this widget set, so it can be told apart from one set by others.
    // The tip is the full text only while the text is cut, and empty otherwise.
    _ownTip = isCut() ? _text : QString();
    setToolTip(_ownTip);
}

void ThemedText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can change whether the text is cut, so the tooltip is checked again.
    _syncToolTip();
}

void ThemedText::changeEvent(QEvent* event) {
    // A font change drops the cached lines and updates the size hint.
    if (event->type() == QEvent::FontChange) _changed();
    QWidget::changeEvent(event);
}

void ThemedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    // The colour is taken from the palette's window text, not from _ink directly.
    p.setPen(palette().color(QPalette::WindowText));
    const Lines& shown = _lines(width());
    if (_mode == Mode::Elide) {
        p.drawText(rect(), int(_alignment) | Qt::TextSingleLine, shown.lines.constFirst().text);
        return;
    }
    qreal top = 0;
    // Vertical alignment moves the whole block of lines; horizontal alignment is worked out for
    // each line from that line's own width.
    if (_alignment & Qt::AlignVCenter) top = (height() - shown.height) / 2.0;
    else if (_alignment & Qt::AlignBottom) top = height() - shown.height;
    const qreal ascent = QFontMetricsF(font()).ascent();
    for (const Line& line : shown.lines) {
        qreal x = 0;
        if (_alignment & Qt::AlignHCenter) x = (width() - line.width) / 2;
        else if (_alignment & Qt::AlignRight) x = width() - line.width;
        // Each line's y is the top of its line box, so the ascent is added to reach the baseline.
        p.drawText(QPointF(x, top + line.y + ascent), line.text);
    }
}

// ---- IconButton ----

IconButton::IconButton(char16_t glyph, int pixelSize, Ink ink, QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph), _pixelSize(pixelSize), _ink(ink) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // The box is 12 pixels larger than the glyph: 20 gives 32 by 32.
    setFixedSize(pixelSize + 12, pixelSize + 12);
}

// A zero glyph shows the theme toggle glyph, chosen at each call.
char16_t IconButton::glyph() const { return _glyph ? _glyph : KitIcons::themeToggleGlyph(); }

void IconButton::setGlyph(char16_t glyph) {
    if (_glyph == glyph) return;
    _glyph = glyph;
    update();
}

void IconButton::setInk(Ink ink) {
    if (_ink == ink) return;
    _ink = ink;
    update();
}

void IconButton::setHoverInk(Ink ink) {
    _hoverInk = ink;
    update();
}

void IconButton::setHover(Hover hover) {
    _hover = hover;
    update();
}

void IconButton::setRadius(qreal radius) {
    _radius = radius;
    update();
}

void IconButton::setFramed(bool framed, bool raised) {
    _framed = framed;
    _raised = raised;
    update();
}

void IconButton::setTip(const QString& tip) {
    setToolTip(tip);
    // The tip also becomes the accessible name, which names an icon-only button for screen
    // readers.
    setAccessibleName(tip);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hovered = isEnabled() && underMouse();
    // The hover ink is used only while the button is enabled and hovered and only when one is set.
    const QColor ink = AppTheme::ink(hovered && _hoverInk ? *_hoverInk : _ink);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (_framed) {
        p.setPen(QPen(DesignTokens::surfaceBorder, 1));
        p.setBrush(_raised ? QBrush(DesignTokens::surfaceRaised) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(frame, _radius, _radius);
    }
    // The hover or pressed fill: Tinted uses the button's ink at 10 %, or 18 % when pressed, and
    // otherwise the sidebar hover colour. Unframed buttons inset it by one pixel.
    if (isEnabled() && (hovered || isDown())) {
        p.setPen(Qt::NoPen);
        if (_hover == Hover::Tinted) p.setBrush(withAlpha(AppTheme::ink(_ink), isDown() ? 0.18 : 0.10));
        else p.setBrush(DesignTokens::sidebarItemHover);
        p.drawRoundedRect(_framed ? frame : QRectF(rect()).adjusted(1, 1, -1, -1), _radius, _radius);
    }
    paintFocusRing(p, this, _radius);
    p.setFont(AppFonts::icons(_pixelSize));
    // Disabled glyphs are drawn at 40 % alpha.
    p.setPen(withAlpha(ink, isEnabled() ? 1.0 : 0.4));
    p.drawText(rect(), Qt::AlignCenter, KitIcons::glyph(glyph()));
}

#pragma once

#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;
class TriageQueueScreen;
class TriagePdfPanel;
class TriageText;
class TonedButton;
class TriageGlyphButton;
class TwoPagePager;

// The metadata editor of the item under review: confidence badge, share, one field per
// editable value with its remove button, "Add field", the shortcut hints and the actions.
// It reads and edits the screen's state; the screen tells it what changed.
class TriageMetadataPanel final : public QWidget {
    Q_OBJECT
public:
    explicit TriageMetadataPanel(TriageQueueScreen* screen, QWidget* parent = nullptr);

    // The selected item changed (badge, fields).
    void showSelection();
    // The stored item was replaced by a refresh: only the badge may differ.
    void refreshBadge();
    // The set of fields changed (a field was added or removed): rebuild the rows.
    void rebuildFields();
    void setSubmitting(bool submitting);
    // Puts the keyboard on the first field; false when no field can take it.
    bool focusFirstField();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TriageQueueScreen* _screen;
    QWidget* _badge;
    TriageText* _unreadableNote;
    QWidget* _fieldsBox;
    QVBoxLayout* _fieldsLayout;
    QScrollArea* _scroll;
    TonedButton* _close;
    TonedButton* _reject;
    TonedButton* _approve;
};

// The narrow-window review: a top bar (back, file name, share), the PDF and the metadata
// on two pages of a pager, and the swipe hint with its chevrons.
class TriageDetailView final : public QWidget {
    Q_OBJECT
public:
    explicit TriageDetailView(TriageQueueScreen* screen, QWidget* parent = nullptr);

    // Puts the two panels on the pager's pages.
    void adopt(QWidget* pdfPanel, QWidget* metadataPanel);
    void setTitle(const QString& filename);
    TwoPagePager* pager() const { return _pager; }

private:
    TriageText* _title;
    TwoPagePager* _pager;
    TriageGlyphButton* _left;
    TriageGlyphButton* _right;
};

#pragma once

#include <QWidget>

// A keyboard key label ("Ctrl", "Enter", "Esc"...) in a small raised box.
class KeycapBadge final : public QWidget {
    Q_OBJECT
public:
    explicit KeycapBadge(QString label, QWidget* parent = nullptr);

    QString label() const { return _label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont _font() const;
    QString _label;
};

#pragma once

// The Command Center's search field, its four filter dropdowns and "Reset Filters".

#include "screens/dashboard/dashboard_parts.h"
#include "screens/dashboard/dashboard_state.h"

#include <QList>
#include <QStringList>

class QAction;
class QComboBox;
class QLineEdit;

// One dropdown chip of the toolbar: icon, "Label: " and a dense drop-down.
class DropdownFilter final : public QFrame {
    Q_OBJECT
public:
    DropdownFilter(char16_t icon, QWidget* parent = nullptr);
    // `current` is shown when it is among `choices`, else "All"; the chip is marked as
    // set when the shown value is not "All".
    void setState(const QString& label, const QStringList& choices, const QString& current);
    QString shownValue() const;
    bool isMarked() const { return _marked; }
    QComboBox* combo() const { return _combo; }

Q_SIGNALS:
    void chosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    char16_t _icon;
    QString _label;
    QStringList _choices;
    bool _marked = false;
    QComboBox* _combo;
    QWidget* _lead;
};

// Search field, the four dropdowns and "Reset Filters".
class FilterToolbar final : public RoundedPanel {
    Q_OBJECT
public:
    explicit FilterToolbar(QWidget* parent = nullptr);
    void setState(const DashboardState& state, const QStringList& propertyChoices, const QStringList& clientChoices);
    QLineEdit* searchField() const { return _search; }
    DropdownFilter* filter(int index) const { return _filters[index]; }
    QPushButton* resetButton() const { return _reset; }

Q_SIGNALS:
    void searchEdited(const QString& text);
    void propertyChosen(const QString& value);
    void clientChosen(const QString& value);
    void statusChosen(const QString& value);
    void confidenceChosen(const QString& value);
    void resetRequested();

private:
    void _setIcons();
    QLineEdit* _search;
    QAction* _clearAction;
    QAction* _searchIcon;
    QList<DropdownFilter*> _filters;
    QPushButton* _reset;
};

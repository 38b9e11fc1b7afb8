#pragma once

#include "widgets/ui_kit.h"

class QLineEdit;
class QPushButton;

// "Monitored Directory": asks for the folder the watcher monitors, with the native
// folder picker and two presets. Accepted with "Apply Directory"; path() is then the
// field's text, trimmed.
class DirectoryDialog final : public KitDialog {
    Q_OBJECT
public:
    explicit DirectoryDialog(const QString& current, QWidget* parent = nullptr);

    QString path() const;
    QLineEdit* field() const { return _field; }
    // Opens the native folder picker; a non-empty answer replaces the field's text.
    void browse();

private:
    QLineEdit* _field;
};

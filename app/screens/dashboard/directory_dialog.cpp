/*
 * Builds a modal form for one folder path: a text field seeded with the current value, two ways
 * into the native folder picker, preset chips that overwrite the field, and an Apply button that
 * accepts the dialog. Every control writes only into the field, so the caller reads the result
 * from path() once the dialog has been accepted. Nothing is validated here, so an empty or
 * non-existent path comes back as typed.
 */
#include "screens/dashboard/directory_dialog.h"

#include "theme/fonts.h"
#include "widgets/dialog_seam.h"
#include "widgets/kit_builders.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DirectoryDialog::DirectoryDialog(const QString& current, QWidget* parent)
    : KitDialog(parent, "monitored_directory_dialog", QStringLiteral("Monitored Directory")) {
    setMinimumWidth(500);
    auto* layout = columnLayout(this, 12, {24, 22, 24, 20});
    addTitleRow(
        layout, KitIcons::kFolderOpen,
        kitLabel(QStringLiteral("Monitored Directory"), AppFonts::heading(15, QFont::Medium), Ink::Primary, this));

    auto* intro = kitLabel(QStringLiteral("Specify the folder path Vellumar AI monitors recursively:"),
                           AppFonts::body(10.5), Ink::Secondary, this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    layout->addWidget(kitLabel(QStringLiteral("Folder path"), AppFonts::body(9.5, QFont::Medium), Ink::Muted, this));
    // The field starts with the caller's current path, so accepting without edits returns it
    // unchanged apart from trimming.
    _field = new QLineEdit(current, this);
    _field->setObjectName(QStringLiteral("monitored_directory_field"));
    _field->setAccessibleName(QStringLiteral("Folder path"));
    _field->setPlaceholderText(QStringLiteral("./Incoming"));
    _field->setFont(AppFonts::mono(10.5));
    _field->setMinimumHeight(36);
    _field->addAction(KitIcons::icon(KitIcons::kFolder, Ink::Secondary, 18), QLineEdit::LeadingPosition);
    // The trailing icon and the "Browse computer" button below both run browse(), so the two entry
    // points behave the same.
    QAction* browseAction =
        _field->addAction(KitIcons::icon(KitIcons::kFolderOpen, Ink::Accent, 18), QLineEdit::TrailingPosition);
    browseAction->setToolTip(QStringLiteral("Browse Folder"));
    connect(browseAction, &QAction::triggered, this, &DirectoryDialog::browse);
    layout->addWidget(_field);

    auto* browseButton = kitButton(QStringLiteral("Browse computer"), QStringLiteral("browse_computer_button"),
                                   ButtonKind::Outlined, this);
    browseButton->setIcon(KitIcons::icon(KitIcons::kFolderOpen, Ink::Primary, 16));
    connect(browseButton, &QPushButton::clicked, this, &DirectoryDialog::browse);
    layout->addWidget(browseButton, 0, Qt::AlignLeft);

    layout->addWidget(kitLabel(QStringLiteral("Quick presets"), AppFonts::body(9.5, QFont::Medium), Ink::Muted, this));
    auto* presets = new QHBoxLayout();
    presets->setSpacing(8);
    for (const QString& preset : {QStringLiteral("./Incoming"), QStringLiteral("./Temp_Uploads")}) {
        // The object name strips "./" from a copy, since preset itself is const: "./Temp_Uploads"
        // gives "preset_Temp_Uploads".
        auto* chip = kitButton(preset, QStringLiteral("preset_") + QString(preset).remove(QStringLiteral("./")),
                               ButtonKind::Outlined, this);
        chip->setFont(AppFonts::mono(9.5));
        // A chip only fills the field; the user still has to apply it.
        connect(chip, &QPushButton::clicked, this, [this, preset] { _field->setText(preset); });
        presets->addWidget(chip);
    }
    presets->addStretch(1);
    layout->addLayout(presets);

    layout->addSpacing(6);
    auto* apply = kitButton(QStringLiteral("Apply Directory"), QStringLiteral("apply_directory_button"),
                            ButtonKind::Filled, this);
    apply->setIcon(KitIcons::icon(KitIcons::kCheck, Ink::OnPrimary, 16));
    // As the default button, Return in the field accepts the dialog with whatever it holds.
    apply->setDefault(true);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    addDialogActions(layout, this, QStringLiteral("Cancel"), QStringLiteral("cancel_directory_button"), apply);

    _field->setFocus();
}

// Surrounding whitespace is dropped, so "  ./Incoming " yields "./Incoming"; a blank field yields
// an empty string.
QString DirectoryDialog::path() const { return _field->text().trimmed(); }

void DirectoryDialog::browse() {
    // The picker opens at the field's current text; a cancelled picker returns an empty string,
    // which leaves the field as it was.
    const QString chosen =
        DialogSeam::getExistingDirectory(this, QStringLiteral("Select Monitored Directory"), _field->text().trimmed());
    if (!chosen.isEmpty()) _field->setText(chosen);
}

#include "screens/dashboard/directory_dialog.h"

#include "theme/fonts.h"
#include "widgets/dialog_seam.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DirectoryDialog::DirectoryDialog(const QString& current, QWidget* parent) : KitDialog(parent) {
    setObjectName(QStringLiteral("monitored_directory_dialog"));
    setWindowTitle(QStringLiteral("Monitored Directory"));
    setModal(true);
    setMinimumWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(10);
    auto* icon = new GlyphLabel(KitIcons::kFolderOpen, 22, this);
    icon->setInk(Ink::Accent);
    auto* title = new QLabel(QStringLiteral("Monitored Directory"), this);
    title->setFont(AppFonts::heading(15, QFont::Medium));
    AppTheme::setInk(title, Ink::Primary);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    auto* intro = new QLabel(QStringLiteral("Specify the folder path Vellumar AI monitors recursively:"), this);
    intro->setWordWrap(true);
    intro->setFont(AppFonts::body(10.5));
    AppTheme::setInk(intro, Ink::Secondary);
    layout->addWidget(intro);

    auto* fieldLabel = new QLabel(QStringLiteral("Folder path"), this);
    fieldLabel->setFont(AppFonts::body(9.5, QFont::Medium));
    AppTheme::setInk(fieldLabel, Ink::Muted);
    layout->addWidget(fieldLabel);
    _field = new QLineEdit(current, this);
    _field->setObjectName(QStringLiteral("monitored_directory_field"));
    _field->setAccessibleName(QStringLiteral("Folder path"));
    _field->setPlaceholderText(QStringLiteral("./Incoming"));
    _field->setFont(AppFonts::mono(10.5));
    _field->setMinimumHeight(36);
    _field->addAction(KitIcons::icon(KitIcons::kFolder, Ink::Secondary, 18), QLineEdit::LeadingPosition);
    QAction* browseAction =
        _field->addAction(KitIcons::icon(KitIcons::kFolderOpen, Ink::Accent, 18), QLineEdit::TrailingPosition);
    browseAction->setToolTip(QStringLiteral("Browse Folder"));
    connect(browseAction, &QAction::triggered, this, &DirectoryDialog::browse);
    layout->addWidget(_field);

    auto* browseButton = new QPushButton(QStringLiteral("Browse computer"), this);
    browseButton->setObjectName(QStringLiteral("browse_computer_button"));
    AppTheme::setButtonKind(browseButton, ButtonKind::Outlined);
    browseButton->setIcon(KitIcons::icon(KitIcons::kFolderOpen, Ink::Primary, 16));
    connect(browseButton, &QPushButton::clicked, this, &DirectoryDialog::browse);
    layout->addWidget(browseButton, 0, Qt::AlignLeft);

    auto* presetsCaption = new QLabel(QStringLiteral("Quick presets"), this);
    presetsCaption->setFont(AppFonts::body(9.5, QFont::Medium));
    AppTheme::setInk(presetsCaption, Ink::Muted);
    layout->addWidget(presetsCaption);
    auto* presets = new QHBoxLayout();
    presets->setSpacing(8);
    for (const QString& preset : {QStringLiteral("./Incoming"), QStringLiteral("./Temp_Uploads")}) {
        auto* chip = new QPushButton(preset, this);
        chip->setObjectName(QStringLiteral("preset_") + QString(preset).remove(QStringLiteral("./")));
        AppTheme::setButtonKind(chip, ButtonKind::Outlined);
        chip->setFont(AppFonts::mono(9.5));
        connect(chip, &QPushButton::clicked, this, [this, preset] { _field->setText(preset); });
        presets->addWidget(chip);
    }
    presets->addStretch(1);
    layout->addLayout(presets);

    layout->addSpacing(6);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel_directory_button"));
    AppTheme::setButtonKind(cancel, ButtonKind::Text);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* apply = new QPushButton(QStringLiteral("Apply Directory"), this);
    apply->setObjectName(QStringLiteral("apply_directory_button"));
    AppTheme::setButtonKind(apply, ButtonKind::Filled);
    apply->setIcon(KitIcons::icon(KitIcons::kCheck, Ink::OnPrimary, 16));
    apply->setDefault(true);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(cancel);
    actions->addWidget(apply);
    layout->addLayout(actions);

    _field->setFocus();
}

QString DirectoryDialog::path() const { return _field->text().trimmed(); }

void DirectoryDialog::browse() {
    const QString chosen =
        DialogSeam::getExistingDirectory(this, QStringLiteral("Select Monitored Directory"), _field->text().trimmed());
    if (!chosen.isEmpty()) _field->setText(chosen);
}

/*
 * Lets the user edit the extraction schema: the industry, the monitored folder, the
 * folder-structure pattern and a list of field rows. The user can also apply built-in or backend
 * presets, save the schema to the backend, or copy it to the clipboard as JSON. A QStackedWidget
 * switches between loading, error and editor pages. Every state change ends in _rebuild, which
 * brings the page, the dropdown, the preset chips, the row locks and the save spinner into line
 * with the current flags. _fetchSchema requests the schema and the presets together and uses a
 * generation counter, so only the newest load is applied. Field rows are created and released
 * dynamically, and the tab order is rebuilt whenever the row list changes.
 */
#include "screens/schema_builder/schema_builder_screen.h"

#include "screens/schema_builder/learned_senders_card.h"

#include "services/api_client.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_builders.h"
#include "widgets/notices.h"
#include "widgets/ui_kit.h"

#include <QClipboard>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

using nlohmann::ordered_json;
using SchemaRules::FieldText;
using namespace std::chrono_literals;

namespace {

// Every load failure shows this one sentence; the actual cause goes only to the debug log.
const QString kLoadFailure =
    QStringLiteral("Could not load configuration. Ensure the Vellumar engine is running at http://127.0.0.1:8000.");
const QString kLockTooltip = QStringLiteral("System field required for automatic routing threshold checks.");

// A refused save in plain words: the backend's `detail` (which says what to change), else
// a plain sentence. No "Exception: " before it: the person saving is not debugging.
QString refusalText(const ApiReply& reply) {
    // Used when the reply has no usable detail: no JSON, not an object, no "detail" key, or a null
    // detail.
    QString detail = QStringLiteral("Failed to save schema");
    if (const auto body = reply.json(); body && body->is_object()) {
        const auto it = body->find("detail");
        // A detail that is not a string, such as a list of validation errors, is shown as its
        // compact JSON text.
        if (it != body->end() && !it->is_null())
            detail =
                it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
    }
    return detail;
}

// A field with its label above it and, when given, an explanatory line beneath.
QWidget* labelledField(const QString& label, QWidget* field, const QString& helper, QWidget* parent,
                       QWidget* trailing = nullptr) {
    auto* box = new QWidget(parent);
    auto* column = columnLayout(box, 6);
    column->addWidget(roleLabel(label, TextRole::BodyMedium, box));
    // An optional trailing widget, such as a browse button, sits to the right of the field, and
    // the field takes the remaining width with stretch 1.
    if (trailing) {
        auto* row = rowLayout(nullptr, 8);
        row->addWidget(field, 1);
        row->addWidget(trailing);
        column->addLayout(row);
    } else {
        column->addWidget(field);
    }
    // The label doubles as the accessible name, so screen readers announce the field by its
    // visible caption.
    field->setAccessibleName(label);
    if (!helper.isEmpty()) {
        auto* line = roleLabel(helper, TextRole::Label, box);
        line->setWordWrap(true);
        column->addWidget(line);
    }
    return box;
}

QLineEdit* textField(const QString& objectName, const QString& hint, QWidget* parent, bool mono = false) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    // A minimum height of 38 matches the 38-pixel glyph buttons placed beside these fields.
    field->setMinimumHeight(38);
    field->setTextMargins(4, 0, 4, 0);
    if (mono) field->setFont(AppFonts::mono(13));
    return field;
}

// A drop-down that lets the wheel scroll the page unless the user has put focus in it:
// scrolling past it must not change the industry.
class PageComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override {
        // Ignoring the event passes it to the parent scroll area, so the page scrolls instead of
        // the selection changing.
        if (hasFocus()) QComboBox::wheelEvent(event);
        else event->ignore();
    }
};

// A borderless button of one glyph (20 px, in `ink`) as tall as the text fields.
QToolButton* glyphToolButton(const QString& objectName, const QString& tip, char16_t glyph, Ink ink, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setIcon(KitIcons::icon(glyph, ink, 20));
    button->setIconSize(QSize(20, 20));
    // A fixed 38×38 size lines the button up with the 38-pixel text fields next to it.
    button->setFixedSize(38, 38);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame* card(QWidget* parent) {
    auto* frame = new QFrame(parent);
    AppTheme::makeCard(frame);
    return frame;
}

// A settings card with its title; the caller fills the returned column.
QVBoxLayout* titledCard(QWidget* parent, const QString& objectName, const QString& title, int spacing) {
    // The frame is not returned. Callers reach it through the returned layout's parentWidget().
    QFrame* frame = card(parent);
    frame->setObjectName(objectName);
    auto* column = columnLayout(frame, spacing, {20, 18, 20, 20});
    column->addWidget(roleLabel(title, TextRole::TitleMedium, frame));
    return column;
}

} // namespace

SchemaBuilderScreen::SchemaBuilderScreen(QWidget* parent)
    : QWidget(parent), _presets(SchemaRules::builtInPresets()), _industries(SchemaRules::builtInIndustries()) {
    setObjectName(QStringLiteral("schema_builder_screen"));
    _buildUi();
    connect(&AppConstants::backendReadyRevision(), &ObservableBase::changed, this,
            &SchemaBuilderScreen::_onBackendReady);
    // The first _rebuild happens before the fetch, so the widgets reflect the initial state right
    // away.
    _rebuild();
    _fetchSchema();
}

// The row widgets and both setting fields are children of this screen: Qt releases them.
SchemaBuilderScreen::~SchemaBuilderScreen() = default;

// ---------------------------------------------------------------------------------------
// State

QList<FieldText> SchemaBuilderScreen::fieldTexts() const {
    QList<FieldText> rows;
    rows.reserve(_fieldRows.size());
    // Reads the live text of each row in display order, untrimmed. Saving and export filter these
    // texts through SchemaRules.
    for (const FieldRow& row : _fieldRows) rows.append({row.key->text(), row.description->text()});
    return rows;
}

QLineEdit* SchemaBuilderScreen::keyField(int index) const {
    // An out-of-range index gives nullptr (false for isRowLocked) instead of failing.
    return index >= 0 && index < _fieldRows.size() ? _fieldRows[index].key : nullptr;
}

QLineEdit* SchemaBuilderScreen::descriptionField(int index) const {
    return index >= 0 && index < _fieldRows.size() ? _fieldRows[index].description : nullptr;
}

QWidget* SchemaBuilderScreen::fieldRowCard(int index) const {
    return index >= 0 && index < _fieldRows.size() ? _fieldRows[index].card : nullptr;
}

bool SchemaBuilderScreen::isRowLocked(int index) const {
    return index >= 0 && index < _fieldRows.size() && _fieldRows[index].locked;
}

int SchemaBuilderScreen::_rowIndexOf(const QWidget* card) const {
    // Rows are found by their card at click time, because removing a row shifts the indices of the
    // rows after it. The result is -1 when the card is gone, and _removeField ignores -1.
    for (int i = 0; i < _fieldRows.size(); ++i) {
        if (_fieldRows[i].card == card) return i;
    }
    return -1;
}

void SchemaBuilderScreen::_onBackendReady() {
    // The schema is reloaded only after a failed or empty load, so a backend restart does not
    // discard edits that have not been saved.
    if (_loadError || _fieldRows.isEmpty()) _fetchSchema();
}

QCoro::Task<> SchemaBuilderScreen::_fetchSchema() {
    QPointer<SchemaBuilderScreen> self(this);
    // A later load replaces whatever an earlier one would still bring.
    const int generation = ++_loadGeneration;
    _isLoading = true;
    // Clearing the error and setting _isLoading makes _rebuild show the spinner page during the
    // reload.
    _loadError.reset();
    _rebuild();

    // Both requests leave now. A presets request that gets no 200 changes nothing.
    auto schemaRequest = ApiClient::call("GET", QStringLiteral("/api/schema"), std::nullopt, ApiClient::kNoTimeLimit);
    // Both requests are started before either is awaited, so they run at the same time. Neither
    // has a time limit.
    auto presetsRequest =
        ApiClient::call("GET", QStringLiteral("/api/schema/presets"), std::nullopt, ApiClient::kNoTimeLimit);
    const ApiReply schema = co_await std::move(schemaRequest);
    // Only destruction is checked between the two awaits. The generation is compared once both
    // replies have arrived.
    if (!self) co_return;
    const ApiReply presets = co_await std::move(presetsRequest);
    if (!self || generation != _loadGeneration) co_return;

    std::optional<QString> failure;
    // A presets reply that is not 200 is ignored. A 200 with a non-object body fails the whole
    // load. An object that readPresets rejects keeps the current presets without any error.
    if (presets.ok()) {
        const auto body = presets.json();
        if (!body || !body->is_object()) {
            failure = QStringLiteral("presets answer is not a JSON object");
        } else if (auto list = SchemaRules::readPresets(*body)) {
            _presets = std::move(*list);
            // Marks the chips for rebuilding on the next _rebuild, which otherwise leaves them
            // untouched.
            _presetsChanged = true;
        }
    }

    std::optional<SchemaRules::EditorContent> content;
    if (!schema.ok()) {
        failure = schema.errorText;
    } else if (const auto body = schema.json(); !body || !(content = SchemaRules::readSchema(*body))) {
        failure = QStringLiteral("schema answer is not a schema object");
    }

    // A presets failure blocks the editor even when the schema itself loaded fine.
    if (failure || !content) {
        qDebug() << "Schema builder: load failed:" << failure.value_or(QString());
        _loadError = kLoadFailure;
        _isLoading = false;
        _rebuild();
        co_return;
    }
    // A loaded schema replaces the monitored folder too, unlike a preset.
    _setEditorContent(*content, true);
    _isLoading = false;
    _rebuild();
}

void SchemaBuilderScreen::_setEditorContent(const SchemaRules::EditorContent& content, bool withIncomingDir) {
    _useIndustry(content.industry);
    // Presets pass false here, so applying one keeps the folder path the user already has.
    if (withIncomingDir) _incomingDirController->setText(content.incomingDir);
    _folderStructureController->setText(content.folderStructure);
    _replaceRows(content.fields);
}

void SchemaBuilderScreen::_useIndustry(const QString& industry) {
    _industry = industry;
    // An industry the built-in list lacks is appended once, so the dropdown can show it.
    // Duplicates are never added.
    if (!_industries.contains(industry)) _industries.append(industry);
}

void SchemaBuilderScreen::_applyPreset(const ordered_json& preset) {
    // Applying a preset only changes the editor. Nothing reaches the backend until the user saves,
    // as the notice says.
    _setEditorContent(SchemaRules::readPreset(preset), false);
    _rebuild();
    showNotice(this,
               QStringLiteral("Applied \"") + SchemaRules::presetLabel(preset) +
                   QStringLiteral("\" preset \u2014 click Save Configuration to activate."),
               DesignTokens::primary);
}

void SchemaBuilderScreen::_addField() {
    _appendRow({});
    // The tab chain is rebuilt so the new row's widgets sit between Add Field and Save.
    _rebuildTabOrder();
    _rebuild();
}

void SchemaBuilderScreen::_removeField(int index) {
    // A stale index, such as -1 from _rowIndexOf, is ignored.
    if (index < 0 || index >= _fieldRows.size()) return;
    _releaseRow(_fieldRows.takeAt(index));
    _rebuildTabOrder();
    _rebuild();
}

QCoro::Task<> SchemaBuilderScreen::_saveSchema() {
    // A second click while a save is pending does nothing. _rebuild also disables the button while
    // _isSaving is set.
    if (_isSaving) co_return;
    const QString folderStructure = _folderStructureController->text().trimmed();
    if (folderStructure.isEmpty()) {
        showNotice(this, QStringLiteral("Folder structure cannot be empty"), DesignTokens::error);
        co_return;
    }
    // If fieldsForSave leaves nothing from the rows, the save is refused before any request is
    // sent.
    const ordered_json fields = SchemaRules::fieldsForSave(fieldTexts());
    if (fields.empty()) {
        showNotice(this, QStringLiteral("Must have at least one field to extract defined"), DesignTokens::error);
        co_return;
    }
    QString incomingDir = _incomingDirController->text().trimmed();
    // An empty or blank folder falls back to SchemaRules' default folder.
    if (incomingDir.isEmpty()) incomingDir = SchemaRules::kDefaultIncomingDir;
    const ordered_json body = SchemaRules::schemaBody(_industry, incomingDir, fields, folderStructure);

    QPointer<SchemaBuilderScreen> self(this);
    _isSaving = true;
    _rebuild();
    const ApiReply reply =
        co_await ApiClient::call("POST", QStringLiteral("/api/schema"), body, ApiClient::kNoTimeLimit);
    // Only the status counts: a 200 saved the schema whatever its body says.
    std::optional<QString> failure;
    // A transport failure uses the client's error text. Any other non-200 status uses the
    // backend's detail through refusalText.
    if (reply.transportFailure) failure = reply.errorText;
    else if (!reply.ok()) failure = refusalText(reply);
    // The reply is checked before self, but no member is touched until self has been confirmed
    // alive.
    if (!self) co_return;
    if (failure) {
        showNotice(this, QStringLiteral("Error saving schema: ") + *failure, DesignTokens::error);
    } else {
        // The editor keeps what the user typed; rows the save dropped stay until the next load.
        showNotice(this, QStringLiteral("Configuration saved and reloaded"), DesignTokens::success);
    }
    // The flag is reset on both outcomes, so the button is enabled again after an error.
    _isSaving = false;
    _rebuild();
}

void SchemaBuilderScreen::_exportSchemaJson() {
    // The export uses the raw, untrimmed texts, the export filtering of the fields and no
    // validation, so an incomplete schema can still be copied.
    const ordered_json body =
        SchemaRules::schemaBody(_industry, _incomingDirController->text(), SchemaRules::fieldsForExport(fieldTexts()),
                                _folderStructureController->text());
    // dump() without an indent gives single-line JSON.
    QGuiApplication::clipboard()->setText(QString::fromStdString(body.dump()));
    showNotice(this, QStringLiteral("Schema JSON copied to clipboard"), DesignTokens::success);
}

void SchemaBuilderScreen::_browseFolder() {
    QPointer<SchemaBuilderScreen> self(this);
    // Start in the typed folder when it is an existing absolute one; a relative path means
    // the backend's data folder, which this program cannot see.
    const QString typed = _incomingDirController->text().trimmed();
    // An empty start lets the dialog choose its own starting folder.
    const QString start = QDir::isAbsolutePath(typed) && QFileInfo(typed).isDir() ? typed : QString();
    const QString chosen = DialogSeam::getExistingDirectory(this, QStringLiteral("Select Monitored Directory"), start);
    // An empty result means the user cancelled. The QPointer check covers the screen being
    // destroyed while the modal dialog was open.
    if (!self || chosen.isEmpty()) return;
    _incomingDirController->setText(chosen);
    _rebuild();
}

// ---------------------------------------------------------------------------------------
// Rows

void SchemaBuilderScreen::_replaceRows(const QList<FieldText>& rows) {
    // All old rows are released before the new ones are added, and the tab order is rebuilt once
    // at the end rather than per row.
    for (const FieldRow& row : _fieldRows) _releaseRow(row);
    _fieldRows.clear();
    for (const FieldText& text : rows) _appendRow(text);
    _rebuildTabOrder();
}

void SchemaBuilderScreen::_appendRow(const FieldText& text) {
    FieldRow row;
    // The card is parented to the rows box, so Qt owns it together with the fields and buttons
    // inside it.
    row.card = card(_rowsLayout->parentWidget());
    row.card->setObjectName(QStringLiteral("field_row"));
    auto* layout = rowLayout(row.card, 12, {16, 12, 12, 12});

    row.key = textField(QStringLiteral("field_key"), QStringLiteral("invoice_number"), row.card);
    row.key->setText(text.key);
    row.description =
        textField(QStringLiteral("field_description"), QStringLiteral("The invoice identification number"), row.card);
    row.description->setText(text.description);
    layout->addWidget(labelledField(QStringLiteral("Field key (lowercase, underscores)"), row.key, QString(), row.card),
                      3);
    layout->addWidget(
        labelledField(QStringLiteral("Semantic instructions for LLM"), row.description, QString(), row.card), 5);

    row.remove = glyphToolButton(QStringLiteral("remove_field_button"), QStringLiteral("Remove field"),
                                 KitIcons::kDelete, Ink::Error, row.card);
    QWidget* rowCard = row.card;
    // Captures the card rather than an index, because the index may change before the button is
    // clicked.
    connect(row.remove, &QAbstractButton::clicked, this, [this, rowCard] { _removeField(_rowIndexOf(rowCard)); });
    row.lock = new GlyphLabel(KitIcons::kLock, 20, row.card);
    row.lock->setObjectName(QStringLiteral("field_lock"));
    row.lock->setToolTip(kLockTooltip);
    row.lock->setFixedSize(38, 38);
    row.lock->setAlignment(Qt::AlignCenter);
    row.lock->setInk(Ink::Muted);
    // The lock glyph stays hidden until _rebuildRow finds the confidence key in this row.
    row.lock->hide();
    layout->addWidget(row.remove, 0, Qt::AlignBottom);
    layout->addWidget(row.lock, 0, Qt::AlignBottom);

    _rowsLayout->addWidget(row.card);
    // Shown now rather than on the layout's next pass, so the row is complete at once.
    row.card->show();
    _fieldRows.append(row);
}

void SchemaBuilderScreen::_releaseRow(const FieldRow& row) {
    // Later, not now: the row's own remove button may be the one being clicked.
    row.card->hide();
    // Removing the card from the layout frees its space at once, before the deferred delete.
    _rowsLayout->removeWidget(row.card);
    row.card->deleteLater();
}

// ---------------------------------------------------------------------------------------
// Drawing

void SchemaBuilderScreen::_buildUi() {
    _pages = new QStackedWidget(this);
    // In the order of Page.
    _pages->addWidget(_buildLoadingView());
    _pages->addWidget(_buildErrorView());
    _pages->addWidget(_buildEditor());
    // _rebuild switches pages by casting Page to an index, so the insertion order above must match
    // Page's values.
    columnLayout(this, 0)->addWidget(_pages);
}

QWidget* SchemaBuilderScreen::_buildLoadingView() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("schema_loading"));
    auto* spinner = new BusySpinner(36, view);
    spinner->setInk(Ink::Brand);
    (new QVBoxLayout(view))->addWidget(spinner, 0, Qt::AlignCenter);
    return view;
}

QWidget* SchemaBuilderScreen::_buildErrorView() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("schema_error_view"));
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    outer->addWidget(new GlyphLabel(KitIcons::kSettings, 64, Ink::Warning, view), 0, Qt::AlignHCenter);
    outer->addSpacing(16);
    auto* title = kitLabel(QStringLiteral("Failed to Load Configuration"), AppFonts::heading(18, QFont::Medium),
                           Ink::Warning, view);
    title->setObjectName(QStringLiteral("schema_error_title"));
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
    outer->addSpacing(8);
    _errorText = roleLabel(QString(), TextRole::BodyMedium, view);
    _errorText->setObjectName(QStringLiteral("schema_error_text"));
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setWordWrap(true);
    // The error text is selectable, so the user can copy the engine address or message.
    _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(_errorText);
    outer->addSpacing(24);
    auto* tryAgain = kitButton(QStringLiteral("Try Again"), QStringLiteral("schema_try_again_button"),
                               ButtonKind::Filled, view, KitIcons::kRefresh, Ink::OnPrimary);
    // Try Again reruns the full load, which shows the spinner page again.
    connect(tryAgain, &QPushButton::clicked, this, [this] { _fetchSchema(); });
    outer->addWidget(tryAgain, 0, Qt::AlignHCenter);
    outer->addStretch(2);
    return view;
}

QWidget* SchemaBuilderScreen::_buildEditor() {
    auto* editor = new QScrollArea(this);
    editor->setObjectName(QStringLiteral("schema_editor"));
    // A resizable scroll area makes the page follow the viewport's width. With the horizontal bar
    // turned off, long content wraps instead of scrolling sideways.
    editor->setWidgetResizable(true);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(editor);
    page->setObjectName(QStringLiteral("schema_page"));
    auto* column = new QVBoxLayout(page);
    // The bottom margin keeps the save button clear of the shell's floating feedback button.
    column->setContentsMargins(32, 28, 32, 88);
    column->setSpacing(20);

    column->addWidget(_buildHeader(page));
    column->addWidget(_buildPresetsCard(page));
    column->addWidget(_buildCoreSettingsCard(page));
    column->addSpacing(4);
    column->addWidget(_buildFieldsHeading(page));

    auto* rowsBox = new QWidget(page);
    rowsBox->setObjectName(QStringLiteral("field_rows"));
    // The field rows live in this box. _appendRow and _releaseRow reach it through _rowsLayout.
    _rowsLayout = columnLayout(rowsBox, 12);
    column->addWidget(rowsBox);

    auto* saveRow = new QHBoxLayout();
    saveRow->addStretch(1);
    _saveButton = kitButton(QStringLiteral("Save && Apply Rules"), QStringLiteral("save_schema_button"),
                            ButtonKind::Filled, page, KitIcons::kSave, Ink::OnPrimary);
    _saveButton->setMinimumHeight(40);
    // The spinner is attached to the save button and is started and stopped by _rebuild according
    // to _isSaving.
    _saveSpinner = new ButtonSpinner(_saveButton, 14);
    connect(_saveButton, &QPushButton::clicked, this, [this] { _saveSchema(); });
    saveRow->addWidget(_saveButton);
    column->addSpacing(4);
    column->addLayout(saveRow);
    column->addSpacing(12);
    // The learned-senders card is a child of the page, so it is created and destroyed with this
    // screen and loads its own data.
    _learnedSenders = new LearnedSendersCard(page);
    column->addWidget(_learnedSenders);
    column->addStretch(1);

    editor->setWidget(page);
    return editor;
}

QWidget* SchemaBuilderScreen::_buildHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = rowLayout(header, 16);
    row->addLayout(titleBlock(QStringLiteral("Schema Builder"), QStringLiteral("schema_title"),
                              QStringLiteral("Define extraction fields and deterministic archive folders"), header),
                   1);
    _exportButton = kitButton(QStringLiteral("Export Schema JSON"), QStringLiteral("export_schema_button"),
                              ButtonKind::Outlined, header, KitIcons::kShare);
    connect(_exportButton, &QPushButton::clicked, this, &SchemaBuilderScreen::_exportSchemaJson);
    row->addWidget(_exportButton, 0, Qt::AlignTop);
    return header;
}

QWidget* SchemaBuilderScreen::_buildPresetsCard(QWidget* parent) {
    QVBoxLayout* column =
        titledCard(parent, QStringLiteral("presets_card"), QStringLiteral("Quick industry presets"), 6);
    QWidget* frame = column->parentWidget();
    auto* line = roleLabel(
        QStringLiteral("Load industry extraction rules and folder templates while keeping your incoming path."),
        TextRole::BodyMedium, frame);
    line->setWordWrap(true);
    column->addWidget(line);
    column->addSpacing(8);
    auto* chipsBox = new QWidget(frame);
    chipsBox->setObjectName(QStringLiteral("preset_chips"));
    // The chips are added by _rebuildPresetChips and wrap onto new lines when the card is narrow.
    _chipsLayout = new FlowLayout(chipsBox, 8, 8);
    column->addWidget(chipsBox);
    return frame;
}

QWidget* SchemaBuilderScreen::_buildCoreSettingsCard(QWidget* parent) {
    QVBoxLayout* column = titledCard(parent, QStringLiteral("core_settings_card"), QStringLiteral("Core settings"), 16);
    QWidget* frame = column->parentWidget();

    _industryDropdown = new PageComboBox(frame);
    _industryDropdown->setObjectName(QStringLiteral("industry_dropdown"));
    // StrongFocus, unlike wheel focus, means a wheel turn never gives the dropdown focus, which
    // PageComboBox relies on.
    _industryDropdown->setFocusPolicy(Qt::StrongFocus);
    _industryDropdown->setMinimumHeight(38);
    // activated fires only on user choices, never on the programmatic index changes made in
    // _rebuildIndustries.
    connect(_industryDropdown, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= _industries.size()) return;
        _industry = _industries[index];
        _rebuild();
    });
    column->addWidget(labelledField(QStringLiteral("Target industry context"), _industryDropdown, QString(), frame));

    _incomingDirController = textField(QStringLiteral("incoming_dir_field"), QString(), frame, true);
    QToolButton* browse =
        glyphToolButton(QStringLiteral("browse_folder_button"), QStringLiteral("Browse Native Folder"),
                        KitIcons::kFolderOpen, Ink::Secondary, frame);
    connect(browse, &QAbstractButton::clicked, this, &SchemaBuilderScreen::_browseFolder);
    column->addWidget(labelledField(QStringLiteral("Monitored directory path (Incoming)"), _incomingDirController,
                                    QStringLiteral("Directory scanned continuously for incoming PDF files (e.g. "
                                                   "./Incoming)"),
                                    frame, browse));

    _folderStructureController = textField(QStringLiteral("folder_structure_field"), QString(), frame, true);
    column->addWidget(labelledField(
        QStringLiteral("Automated folder structure pattern"), _folderStructureController,
        QStringLiteral("Template fields in braces, e.g. ./Organized_Archives/{document_type}/{property_address}/"),
        frame));
    return frame;
}

QWidget* SchemaBuilderScreen::_buildFieldsHeading(QWidget* parent) {
    auto* heading = new QWidget(parent);
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(roleLabel(QStringLiteral("Fields to Extract"), TextRole::TitleLarge, heading), 1);
    _addFieldButton = kitButton(QStringLiteral("Add Field"), QStringLiteral("add_field_button"), ButtonKind::Outlined,
                                heading, KitIcons::kAdd);
    connect(_addFieldButton, &QPushButton::clicked, this, &SchemaBuilderScreen::_addField);
    row->addWidget(_addFieldButton);
    return heading;
}

void SchemaBuilderScreen::_rebuild() {
    // Loading takes precedence over an error, and an error over the editor.
    const Page page = _isLoading ? Page::Loading : _loadError ? Page::Error : Page::Editor;
    if (_pages->currentIndex() != int(page)) _pages->setCurrentIndex(int(page));
    // The error text is refreshed even when its page is hidden, so it is already current when that
    // page appears.
    _errorText->setText(_loadError.value_or(QString()));

    _rebuildIndustries();
    // Chips are rebuilt only when the preset list has changed, which avoids recreating them on
    // every redraw.
    if (_presetsChanged) _rebuildPresetChips();
    for (FieldRow& row : _fieldRows) _rebuildRow(row);

    _saveButton->setEnabled(!_isSaving);
    if (_isSaving) {
        if (!_saveSpinner->isRunning()) _saveSpinner->start(Ink::OnPrimary);
    } else if (_saveSpinner->isRunning()) {
        _saveSpinner->stop();
        // The save icon is restored after the spinner stops.
        _saveButton->setIcon(KitIcons::icon(KitIcons::kSave, Ink::OnPrimary, 16));
    }
}

void SchemaBuilderScreen::_rebuildIndustries() {
    QStringList shown;
    for (int i = 0; i < _industryDropdown->count(); ++i) shown.append(_industryDropdown->itemText(i));
    const QSignalBlocker block(_industryDropdown);
    // The list is compared first, so the dropdown is cleared and refilled only when the industry
    // list has actually changed.
    if (shown != _industries) {
        _industryDropdown->clear();
        _industryDropdown->addItems(_industries);
    }
    // If _industry is not in the list, indexOf gives -1 and the dropdown shows no selection.
    const int index = static_cast<int>(_industries.indexOf(_industry));
    if (_industryDropdown->currentIndex() != index) _industryDropdown->setCurrentIndex(index);
}

void SchemaBuilderScreen::_rebuildPresetChips() {
    _presetsChanged = false;
    // Old chips are hidden and deleted later, because one of them may be the chip whose click led
    // here.
    for (QPushButton* chip : _chips) {
        _chipsLayout->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    _chips.clear();
    for (int i = 0; i < _presets.size(); ++i) {
        auto* chip =
            new QPushButton(SchemaRules::presetLabel(_presets[i]).replace(QLatin1Char('&'), QStringLiteral("&&")),
                            _chipsLayout->parentWidget());
        chip->setObjectName(QStringLiteral("preset_chip"));
        AppTheme::setButtonKind(chip, ButtonKind::Outlined);
        chip->setCursor(Qt::PointingHandCursor);
        // The preset is copied: a later presets answer does not change what this chip applies.
        connect(chip, &QPushButton::clicked, this, [this, preset = _presets[i]] { _applyPreset(preset); });
        _chipsLayout->addWidget(chip);
        _chips.append(chip);
    }
    // Tab order runs from Export through each chip to the industry dropdown. With no chips, Export
    // leads straight to the dropdown.
    QWidget::setTabOrder(_exportButton, _chips.isEmpty() ? static_cast<QWidget*>(_industryDropdown) : _chips.first());
    for (int i = 1; i < _chips.size(); ++i) QWidget::setTabOrder(_chips[i - 1], _chips[i]);
    if (!_chips.isEmpty()) QWidget::setTabOrder(_chips.last(), _industryDropdown);
}

void SchemaBuilderScreen::_rebuildRow(FieldRow& row) {
    // Locking follows the key as it is at this redraw, not at every keystroke.
    const bool locked = row.key->text() == SchemaRules::kConfidenceKey;
    // Returning when the state is unchanged skips the restyling below on every redraw.
    if (locked == row.locked) return;
    row.locked = locked;
    // Once a row is locked its key field is disabled, so the user cannot type it out of the locked
    // state. Only replacing the rows changes it.
    row.key->setEnabled(!locked);
    row.description->setEnabled(!locked);
    row.key->setProperty(VellumarStyle::kInputOnBackgroundProperty, locked);
    // The style depends on the dynamic property, so the field is repainted to pick up the new
    // look.
    row.key->update();
    row.remove->setVisible(!locked);
    row.lock->setVisible(locked);
}

void SchemaBuilderScreen::_rebuildTabOrder() {
    // The chain runs from Add Field through each row's key, description and remove button to Save.
    // The lock glyph is never in it.
    QWidget* previous = _addFieldButton;
    for (const FieldRow& row : _fieldRows) {
        for (QWidget* w : {static_cast<QWidget*>(row.key), static_cast<QWidget*>(row.description),
                           static_cast<QWidget*>(row.remove)}) {
            QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    QWidget::setTabOrder(previous, _saveButton);
}

#pragma once

#include "screens/schema_builder/schema_rules.h"

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <nlohmann/json.hpp>

#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ButtonSpinner;
class FlowLayout;
class GlyphLabel;
class LearnedSendersCard;

// Workspace "Schema Settings": edits the backend's one active extraction schema (fields
// to extract, monitored folder, industry, archive folder template), with industry presets,
// a JSON export to the clipboard, and saving back to the backend.
class SchemaBuilderScreen final : public QWidget {
    Q_OBJECT
public:
    explicit SchemaBuilderScreen(QWidget* parent = nullptr);
    ~SchemaBuilderScreen() override;

    // Loads the schema and the presets together.
    QCoro::Task<> _fetchSchema();
    // Copies a preset into the editor; nothing is sent and the monitored folder stays.
    void _applyPreset(const nlohmann::ordered_json& preset);
    void _addField();
    void _removeField(int index);
    // Validates and sends the schema.
    QCoro::Task<> _saveSchema();
    // Copies the editor's content as compact JSON to the clipboard (no validation).
    void _exportSchemaJson();

    // Read-only view of the state, for tests and previews.
    bool isLoading() const { return _isLoading; }
    bool isSaving() const { return _isSaving; }
    const std::optional<QString>& loadError() const { return _loadError; }
    const QString& industry() const { return _industry; }
    const QStringList& industries() const { return _industries; }
    const QList<nlohmann::ordered_json>& presets() const { return _presets; }
    QList<SchemaRules::FieldText> fieldTexts() const;
    int fieldRowCount() const { return static_cast<int>(_fieldRows.size()); }
    // The widgets of row `index` (tests type into them).
    QLineEdit* keyField(int index) const;
    QLineEdit* descriptionField(int index) const;
    QWidget* fieldRowCard(int index) const;
    // Whether row `index` was shown locked at the last redraw.
    bool isRowLocked(int index) const;
    LearnedSendersCard* learnedSenders() const { return _learnedSenders; }

private:
    struct FieldRow {
        QFrame* card = nullptr;
        QLineEdit* key = nullptr;
        QLineEdit* description = nullptr;
        QToolButton* remove = nullptr;
        GlyphLabel* lock = nullptr;
        bool locked = false;
    };

    void _onBackendReady();
    void _browseFolder();
    void _setEditorContent(const SchemaRules::EditorContent& content, bool withIncomingDir);
    void _useIndustry(const QString& industry);
    void _replaceRows(const QList<SchemaRules::FieldText>& rows);
    void _appendRow(const SchemaRules::FieldText& text);
    void _releaseRow(const FieldRow& row);
    int _rowIndexOf(const QWidget* card) const;

    // Drawing: widgets are made once; _rebuild() brings what depends on the state up to
    // date. Colours and icons follow the theme by themselves.
    void _buildUi();
    QWidget* _buildLoadingView();
    QWidget* _buildErrorView();
    QWidget* _buildEditor();
    QWidget* _buildHeader(QWidget* parent);
    QWidget* _buildPresetsCard(QWidget* parent);
    QWidget* _buildCoreSettingsCard(QWidget* parent);
    QWidget* _buildFieldsHeading(QWidget* parent);
    void _rebuild();
    void _rebuildIndustries();
    void _rebuildPresetChips();
    void _rebuildRow(FieldRow& row);
    void _rebuildTabOrder();

    // State
    bool _isLoading = true;
    bool _isSaving = false;
    std::optional<QString> _loadError;
    QString _industry = SchemaRules::kDefaultIndustry;
    QList<FieldRow> _fieldRows;
    QList<nlohmann::ordered_json> _presets;
    QStringList _industries;
    int _loadGeneration = 0;
    bool _presetsChanged = true;

    // Widgets, kept where a redraw or the tab order needs them
    enum class Page { Loading, Error, Editor };
    QStackedWidget* _pages = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _exportButton = nullptr;
    FlowLayout* _chipsLayout = nullptr; // on the box of preset chips
    QList<QPushButton*> _chips;
    QComboBox* _industryDropdown = nullptr;
    QLineEdit* _incomingDirController = nullptr;
    QLineEdit* _folderStructureController = nullptr;
    QPushButton* _addFieldButton = nullptr;
    QVBoxLayout* _rowsLayout = nullptr; // on the box of field rows
    QPushButton* _saveButton = nullptr;
    ButtonSpinner* _saveSpinner = nullptr;
    LearnedSendersCard* _learnedSenders = nullptr;
};

/*
 * Runs the triage review screen. It loads the queue and the extraction schema, shows one of four
 * stacked views (loading, error, clear or working), and in the working view pairs the queue list
 * with a PDF panel and a metadata panel for the selected item. Items are raw JSON held in _items;
 * the selection is a copy in _selectedItem, matched to rows by filename, and the editable fields
 * are key/text pairs in _controllers, which approval and the summary read. _fetchQueue is the only
 * loader: a generation counter drops stale answers and _reloadPending chains one follow-up load.
 * Above kNarrowWidth the panels sit side by side; at or below it they move into a pager.
 */
#include "screens/triage_queue/triage_queue_screen.h"

#include "screens/triage_queue/triage_parts.h"
#include "screens/triage_queue/triage_pdf_panel.h"
#include "screens/triage_queue/triage_queue_list.h"
#include "screens/triage_queue/triage_review_panels.h"
#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/constants.h"
#include "utils/field_text.h"
#include "widgets/dialog_seam.h"
#include "widgets/kit_builders.h"
#include "widgets/notices.h"
#include "widgets/ui_kit.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;
using Json = TriageQueueScreen::Json;

namespace {

const QString kLoadError = QStringLiteral("Could not load triage queue. Verify the Vellumar engine is running.");

// A missing or null filename gives a null string, which matches no row.
QString filenameOf(const Json& item) {
    const auto it = item.find("filename");
    if (it == item.end() || it->is_null()) return QString();
    return FieldText::jsonText(*it);
}

// Bytes shown in KB with one decimal: 12595 bytes gives "12.3 KB"; a missing or non-numeric size
// gives "0.0 KB".
QString sizeText(const Json& item) {
    double bytes = 0;
    const auto it = item.find("file_size");
    if (it != item.end() && it->is_number()) bytes = it->get<double>();
    return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

QWidget* centredColumn(QWidget* parent, const char* name) {
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromLatin1(name));
    // The leading stretch, together with the closing stretch callers add, centres the content
    // vertically.
    columnLayout(view, 10, {32, 32, 32, 32})->addStretch(1);
    return view;
}

// Ends a centred column with `button` under the message.
void addClosingButton(QVBoxLayout* col, QWidget* button) {
    col->addSpacing(8);
    col->addWidget(button, 0, Qt::AlignHCenter);
    col->addStretch(1);
}

// A centred message in `view`'s column: the glyph, a title in `role` and a wrapped line of
// body text. Returns the column for what follows.
QVBoxLayout* addMessage(QWidget* view, char16_t glyph, int glyphSize, Ink ink, const QString& title, TextRole role,
                        const QString& text) {
    // Relies on `view` having the QVBoxLayout that centredColumn installs.
    auto* col = static_cast<QVBoxLayout*>(view->layout());
    col->addWidget(new GlyphLabel(glyph, glyphSize, ink, view), 0, Qt::AlignHCenter);
    col->addWidget(roleLabel(title, role, view), 0, Qt::AlignHCenter);
    QLabel* body = roleLabel(text, TextRole::BodyMedium, view);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignCenter);
    col->addWidget(body);
    return col;
}

QWidget* verticalRule(QWidget* parent) {
    auto* line = new Divider(parent);
    // A horizontal Divider becomes a full-height vertical rule once its height limits are lifted
    // and its width is fixed at 1.
    line->setMinimumHeight(0);
    line->setMaximumHeight(QWIDGETSIZE_MAX);
    line->setFixedWidth(1);
    return line;
}

} // namespace

TriageQueueScreen::TriageQueueScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("triage_queue_screen"));
    _buildUi();
    connect(&AppConstants::backendReadyRevision(), &ObservableBase::changed, this, &TriageQueueScreen::_onBackendReady);
    connect(&AppConstants::documentsChangedRevision(), &ObservableBase::changed, this,
            &TriageQueueScreen::_onDocumentsChanged);
    // The queue is read when the screen is shown (showEvent), not while it sits hidden
    // behind another workspace: what it would read now is stale by then.
}

TriageQueueScreen::~TriageQueueScreen() { _clearControllers(); }

// ---- state helpers ----

QString TriageQueueScreen::selectedFilename() const { return _selectedItem ? filenameOf(*_selectedItem) : QString(); }

// Checks run in the same order of precedence as _showView.
QString TriageQueueScreen::currentView() const {
    if (_isLoading) return QStringLiteral("loading");
    if (_loadError) return QStringLiteral("error");
    if (_items.empty()) return QStringLiteral("clear");
    return QStringLiteral("working");
}

// Returns the raw value, which may be a number or text; a missing metadata object, a missing score
// or a null score all give 0.
Json TriageQueueScreen::storedConfidence(const Json& item) {
    const auto meta = item.find("metadata");
    if (meta == item.end() || !meta->is_object()) return 0;
    const auto score = meta->find("confidence_score");
    if (score == meta->end() || score->is_null()) return 0;
    return *score;
}

QString TriageQueueScreen::confidenceText(const Json& item) { return FieldText::jsonText(storedConfidence(item)); }

Ink TriageQueueScreen::confidenceBand(const Json& value) {
    // An unparsable score counts as 0. Example: "62" falls in the Warning band, 49 is Error and 75
    // is Success.
    const long long score = FieldText::parseWholeNumber(FieldText::jsonText(value)).value_or(0);
    if (score < 50) return Ink::Error;
    if (score < 75) return Ink::Warning;
    return Ink::Success;
}

QColor TriageQueueScreen::_getConfidenceColor(const Json& value) { return AppTheme::ink(confidenceBand(value)); }

std::vector<Json> TriageQueueScreen::_filteredQueue() const {
    // Matching is a case-insensitive substring of the filename with the query trimmed; an empty
    // query returns a copy of every item.
    const QString query = _searchQuery.trimmed().toLower();
    if (query.isEmpty()) return _items;
    std::vector<Json> out;
    for (const Json& item : _items)
        if (filenameOf(item).toLower().contains(query)) out.push_back(item);
    return out;
}

// Builds the approve request: every field is trimmed, total_amount is sent as a number ("12.50"
// gives 12.5, while text or an infinite value gives 0.0), and all other fields are sent as
// strings.
Json TriageQueueScreen::approvalBody(const QString& filename, const Controllers& controllers) {
    Json metadata = Json::object();
    for (const auto& [key, text] : controllers) {
        const QString value = text.trimmed();
        if (key == QLatin1String("confidence_score")) {
            metadata[key.toStdString()] = 100;
        } else if (key == QLatin1String("total_amount")) {
            bool ok = false;
            const double amount = value.toDouble(&ok);
            metadata[key.toStdString()] = ok && std::isfinite(amount) ? amount : 0.0;
        } else {
            metadata[key.toStdString()] = value.toStdString();
        }
    }
    // Approved by a person: always sent with full confidence.
    metadata["confidence_score"] = 100;
    Json body = Json::object();
    body["filename"] = filename.toStdString();
    body["metadata"] = std::move(metadata);
    return body;
}

QString TriageQueueScreen::summaryText(const Json& item, const Controllers& controllers) {
    QString name = filenameOf(item);
    // contains is tested first, so the const operator[] only reads a key that exists; a missing or
    // null name is printed as "document.pdf".
    if (!item.contains("filename") || item["filename"].is_null()) name = QStringLiteral("document.pdf");
    QString text = QStringLiteral("Vellumar AI - Triage Summary\n");
    text += QStringLiteral("Document: ") + name + QLatin1Char('\n');
    text += QStringLiteral("Confidence Score: ") + confidenceText(item) + QStringLiteral("%\n");
    text += QStringLiteral("--- Extracted Fields ---\n");
    for (const auto& [key, value] : controllers) {
        if (key == QLatin1String("confidence_score")) continue;
        // The confidence field is left out because the header line already reports the score.
        text += FieldText::formatFieldName(key) + QStringLiteral(": ") + value + QLatin1Char('\n');
    }
    return text;
}

std::optional<TriageQueueScreen::FieldSource> TriageQueueScreen::fieldSource(const Json& item, const QString& key) {
    const std::string k = key.toStdString();
    // No field_sources object, or no entry for `key`, gives nullopt.
    if (!item.is_object() || !item.contains("field_sources") || !item["field_sources"].is_object()) return std::nullopt;
    const Json& sources = item["field_sources"];
    if (!sources.contains(k)) return std::nullopt;
    const Json& s = sources[k];
    FieldSource out;
    // A learned value returns at once, with neither page nor boxes set.
    if (s.is_object() && s.contains("learned") && s["learned"] == true) {
        out.learned = true;
        return out;
    }
    // An entry without an integer page returns FieldSource with its default page and no boxes.
    if (!s.is_object() || !s.contains("page") || !s["page"].is_number_integer()) return out; // not in the document
    // The stored page is 1-based and the panel's is 0-based: page 3 becomes 2.
    out.page = s["page"].get<int>() - 1;
    if (s.contains("boxes") && s["boxes"].is_array()) {
        for (const Json& b : s["boxes"]) {
            if (!b.is_array() || b.size() != 4 ||
                !std::all_of(b.begin(), b.end(), [](const Json& v) { return v.is_number(); }))
                continue;
            // Each box is read as two corners [x1, y1, x2, y2]; isValid drops boxes with zero or
            // negative width or height, for example corners given in reverse.
            const QRectF r(QPointF(b[0].get<double>(), b[1].get<double>()),
                           QPointF(b[2].get<double>(), b[3].get<double>()));
            if (r.isValid()) out.boxes.append(r);
        }
    }
    return out;
}

void TriageQueueScreen::_showFieldSource(const QString& key) {
    if (!_pdfPanel) return;
    const auto source = _selectedItem ? fieldSource(*_selectedItem, key) : std::nullopt;
    // Highlighting needs a page of 0 or more; anything else clears an earlier highlight.
    if (source && source->page >= 0) _pdfPanel->showSource(source->page, source->boxes);
    else _pdfPanel->clearSource();
}

void TriageQueueScreen::_clearControllers() { _controllers.clear(); }

// ---- loading ----

void TriageQueueScreen::_onBackendReady() {
    // A screen that shows items without an error is left alone; a hidden one loads when shown.
    if (isVisible() && (_loadError || _items.empty())) _fetchQueue();
}

void TriageQueueScreen::_onDocumentsChanged() {
    // Hidden: the next showEvent loads anyway.
    if (!isVisible()) return;
    // A burst of changes while a load runs costs one more load after it, which reads the
    // queue as it is then.
    if (_fetchRunning) _reloadPending = true;
    else _fetchQueue(true);
}

void TriageQueueScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, not from the app switching to this screen.
    if (event->spontaneous()) return; // the window coming back from minimised
    // The first show loads with the full-screen spinner; later ones refresh behind the list.
    _fetchQueue(!_isLoading);
}

QCoro::Task<> TriageQueueScreen::_fetchQueue(bool silent) {
    QPointer<TriageQueueScreen> self(this);
    // Any older load still awaiting sees a different generation and drops its answer.
    const int generation = ++_fetchGeneration;
    _fetchRunning = true;
    _reloadPending = false;
    // A silent load, or one that already has items, keeps the list visible behind the small
    // spinner; only a first load with nothing to show switches to the full-screen loading view.
    if (silent || !_items.empty()) _isRefreshing = true;
    else _isLoading = true;
    // Clearing the error before the requests lets the error view give way right away.
    _loadError.reset();
    _showView();

    // Both requests are in flight before either is awaited.
    auto queueCall = ApiClient::call("GET", QStringLiteral("/api/triage/queue"), std::nullopt, ApiClient::kNoTimeLimit);
    auto schemaCall = ApiClient::call("GET", QStringLiteral("/api/schema"), std::nullopt, ApiClient::kNoTimeLimit);
    const ApiReply queue = co_await std::move(queueCall);
    const ApiReply schema = co_await std::move(schemaCall);
    if (!self) co_return;
    // A newer load owns the screen now.
    if (generation != _fetchGeneration) co_return;
    // Only the current generation clears the flag; a dropped answer leaves it to the newer load.
    _fetchRunning = false;
    // The queue changed while this load was out: its answer may already be stale, so one
    // more load follows once this answer is shown.
    struct FollowUp {
        QPointer<TriageQueueScreen> screen;
        ~FollowUp() {
            if (screen && screen->_reloadPending) screen->_fetchQueue(true);
        }
    } followUp{self};

    // Only a schema call that got no response at all fails the load; an HTTP error from it keeps
    // the previous _fieldsToExtract and still shows the queue.
    bool failed = schema.statusCode == 0;
    if (schema.ok()) {
        const auto body = schema.json();
        if (!body || !body->is_object()) {
            failed = true;
        } else {
            const auto fields = body->find("fields_to_extract");
            // A missing or null field list means no schema fields; any other non-object is a
            // failure.
            if (fields == body->end() || fields->is_null()) _fieldsToExtract = Json::object();
            else if (fields->is_object()) _fieldsToExtract = *fields;
            else failed = true;
        }
    }
    std::vector<Json> items;
    if (!queue.ok()) {
        failed = true;
    } else if (const auto body = queue.json(); !body || !body->is_object()) {
        failed = true;
    } else if (const auto list = body->find("queue"); list != body->end() && !list->is_null()) {
        if (!list->is_array()) failed = true;
        else
            for (const Json& item : *list) {
                // One non-object entry fails the whole load rather than showing a partial queue.
                if (!item.is_object()) {
                    failed = true;
                    break;
                }
                items.push_back(item);
            }
    }

    _isLoading = false;
    _isRefreshing = false;
    // _loadError outranks items in _showView, so the error view shows even with old items kept.
    if (failed) {
        // Items and selection stay for when a later load succeeds.
        _loadError = kLoadError;
        _showView();
        co_return;
    }
    _items = std::move(items);
    std::optional<Json> reselected;
    // The selection is matched by filename against the fresh items.
    if (_selectedItem) {
        const QString name = selectedFilename();
        for (const Json& item : _items)
            if (filenameOf(item) == name) {
                reselected = item;
                break;
            }
    }
    if (_selectedItem && reselected) {
        // Same document: edits in progress survive the refresh.
        _selectedItem = std::move(reselected);
        _refreshList();
        _showView();
        _metadataPanel->refreshBadge();
    } else {
        // Edits are dropped only when there was a selection that is now gone.
        if (_selectedItem) _clearControllers();
        _setSelection(std::nullopt);
        _refreshList();
        _showView();
    }
    // Runs after every successful load, because the finished item may leave the queue only on a
    // later load.
    _selectNextAfterDone();
}

// ---- selection ----

void TriageQueueScreen::_selectItem(const Json& item) {
    _clearControllers();
    // A manual selection cancels any pending advance after approve or reject.
    _advanceFrom.reset();
    Json metadata = Json::object();
    if (const auto meta = item.find("metadata"); meta != item.end() && meta->is_object()) metadata = *meta;
    // Flags are not fields, and a file that could not be read offers empty fields rather
    // than its marker, so the marker can never be approved as a value.
    Controllers fields = FieldText::editableFields(metadata, &_selectedUnreadable);
    auto has = [&fields](const QString& key) {
        return std::any_of(fields.begin(), fields.end(), [&key](const auto& f) { return f.first == key; });
    };
    // Schema fields missing from the metadata are added empty, after the metadata's own fields;
    // flag keys are skipped.
    for (const auto& [key, _] : _fieldsToExtract.items()) {
        const QString k = QString::fromStdString(key);
        if (!FieldText::isFlagKey(k) && !has(k)) fields.emplace_back(k, QString());
    }
    // With no metadata and no schema, four default fields are offered.
    if (fields.empty())
        fields = {{QStringLiteral("document_type"), QString()},
                  {QStringLiteral("property_address"), QString()},
                  {QStringLiteral("date"), QString()},
                  {QStringLiteral("total_amount"), QStringLiteral("0.0")}};
    _controllers = std::move(fields);
    _setSelection(item);
}

void TriageQueueScreen::_rememberPlaceForNext() {
    // Index in the filtered list as shown; a selection that is filtered out records index 0.
    const std::vector<Json> list = _filteredQueue();
    const QString name = selectedFilename();
    for (size_t i = 0; i < list.size(); ++i)
        if (filenameOf(list[i]) == name) {
            _advanceFrom = std::make_pair(name, int(i));
            return;
        }
    _advanceFrom = std::make_pair(name, 0);
}

void TriageQueueScreen::_selectNextAfterDone() {
    // Once the approved or rejected document is gone, the one that took its place in the
    // list comes up for review, as the next in line.
    if (!_advanceFrom) return;
    const auto [name, index] = *_advanceFrom;
    for (const Json& item : _items)
        if (filenameOf(item) == name) return; // not gone yet: a later load decides
    _advanceFrom.reset();
    // The keyboard flag is consumed on this call whatever follows.
    const bool keyboardHere = std::exchange(_focusNextAfterDone, false);
    // A different item selected in the meantime keeps that selection; approval leaves the
    // selection set, and the load that drops the item clears it first.
    if (_selectedItem && selectedFilename() != name) return; // the user moved on meanwhile
    const std::vector<Json> list = _filteredQueue();
    // Picks the item now at the old position. Example: index 4 of 5 approved, 4 items left, so
    // index 3, the new last, is chosen.
    if (!list.empty()) _selectItem(list[std::min<size_t>(size_t(index), list.size() - 1)]);
    // The keyboard follows the review: to the next item's first field, else to the first
    // control the screen now shows (the list, or the clear queue's refresh).
    if (!keyboardHere || !isVisible()) return;
    if (_selectedItem && _metadataPanel->focusFirstField()) return;
    // Walks the focus chain for the first visible, enabled, tab-focusable widget inside this
    // screen.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

// True only when the focused widget lies inside this screen.
bool TriageQueueScreen::_keyboardIsHere() const { return isAncestorOf(QApplication::focusWidget()); }

void TriageQueueScreen::_setSelection(std::optional<Json> item) {
    _selectedItem = std::move(item);
    _refreshSelection();
}

void TriageQueueScreen::_selectRelativeItem(int delta) {
    const std::vector<Json> list = _filteredQueue();
    if (list.empty()) return;
    const QString name = selectedFilename();
    int index = -1;
    if (_selectedItem)
        for (size_t i = 0; i < list.size(); ++i)
            if (filenameOf(list[i]) == name) {
                index = int(i);
                break;
            }
    // With no selection, or a selection filtered out, the first row is chosen.
    if (index < 0) {
        _selectItem(list.front());
        return;
    }
    // Clamped at both ends, so Alt+Up on the first row does nothing.
    const int next = qBound(0, index + delta, int(list.size()) - 1);
    if (next != index) _selectItem(list[size_t(next)]);
}

void TriageQueueScreen::_closeReview() {
    if (!_selectedItem) return;
    // The editable values stay until the next selection.
    _setSelection(std::nullopt);
}

void TriageQueueScreen::_setSearchQuery(const QString& query) {
    // setText emits textChanged, which calls back here with the same query; the equality check
    // below ends that second call.
    if (_list->searchField()->text() != query) _list->searchField()->setText(query); // comes back here
    if (_searchQuery == query) return;
    _searchQuery = query;
    _refreshList();
}

// ---- editing ----

void TriageQueueScreen::_setControllerText(const QString& key, const QString& text) {
    // Only the text changes, so the panel needs no rebuild.
    for (auto& [k, value] : _controllers)
        if (k == key) value = text;
}

void TriageQueueScreen::_removeField(const QString& key) {
    const auto it =
        std::find_if(_controllers.begin(), _controllers.end(), [&](const auto& e) { return e.first == key; });
    if (it == _controllers.end()) return;
    // Erases the first entry with the key and rebuilds the field editors.
    _controllers.erase(it);
    _metadataPanel->rebuildFields();
}

bool TriageQueueScreen::_appendField(const QString& typed) {
    // Normalises the typed name: " Vendor Name " becomes "vendor_name"; only spaces become
    // underscores.
    const QString key = typed.trimmed().toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    // An empty or existing key returns false and adds nothing.
    if (key.isEmpty()) return false;
    for (const auto& entry : _controllers)
        if (entry.first == key) return false;
    _controllers.emplace_back(key, QString());
    _metadataPanel->rebuildFields();
    return true;
}

void TriageQueueScreen::_addCustomField() {
    KitDialog dialog(this);
    dialog.setObjectName(QStringLiteral("add_field_dialog"));
    dialog.setWindowTitle(QStringLiteral("Add Custom Field"));
    dialog.setMinimumWidth(380);
    auto* col = new QVBoxLayout(&dialog);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Add Custom Field"), &dialog);
    AppTheme::setTextRole(title, TextRole::TitleLarge);
    auto* label = new QLabel(QStringLiteral("Field name (e.g. vendor_name, account_no)"), &dialog);
    AppTheme::setTextRole(label, TextRole::Label);
    auto* input = new QLineEdit(&dialog);
    input->setObjectName(QStringLiteral("add_field_input"));
    input->setPlaceholderText(QStringLiteral("enter_field_name"));
    label->setBuddy(input);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("add_field_cancel"));
    AppTheme::setButtonKind(cancel, ButtonKind::Text);
    auto* add = new QPushButton(QStringLiteral("Add Field"), &dialog);
    add->setObjectName(QStringLiteral("add_field_confirm"));
    AppTheme::setButtonKind(add, ButtonKind::Filled);
    add->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    col->addWidget(title);
    col->addWidget(label);
    col->addWidget(input);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(add, &QPushButton::clicked, &dialog, &QDialog::accept);
    input->setFocus();

    QPointer<TriageQueueScreen> self(this);
    const int result = DialogSeam::execDialog(&dialog);
    // The screen may be destroyed while the dialog runs, hence the guard; `input` is still valid
    // because the dialog is a local.
    if (!self || result != QDialog::Accepted) return;
    // An empty or present key adds nothing, without a message.
    _appendField(input->text());
}

void TriageQueueScreen::_copySummaryToClipboard() {
    if (!_selectedItem) return;
    // The summary uses the current edited values, not the stored metadata.
    QApplication::clipboard()->setText(summaryText(*_selectedItem, _controllers));
    showNotice(this, QStringLiteral("Triage summary copied to clipboard"), DesignTokens::success, 2000);
}

// ---- actions ----

QCoro::Task<> TriageQueueScreen::_approveAndRoute() {
    // _isSubmitting allows only one approve or reject request at a time.
    if (!_selectedItem || _isSubmitting) co_return;
    QPointer<TriageQueueScreen> self(this);
    _isSubmitting = true;
    _refreshSubmitting();
    const QString filename = selectedFilename();
    // Captured before awaiting, while the focus still shows where the user was working.
    const bool keyboardHere = _keyboardIsHere();
    const ApiReply reply = co_await ApiClient::call("POST", QStringLiteral("/api/triage/approve"),
                                                    approvalBody(filename, _controllers), ApiClient::kNoTimeLimit);
    if (!self) co_return;
    if (reply.ok()) {
        showNotice(this,
                   QStringLiteral("Successfully routed ") + filename + QStringLiteral(" to final organized location."),
                   DesignTokens::success);
        // Advancing is armed only if the approved file is still selected when the reply arrives.
        if (selectedFilename() == filename) {
            _rememberPlaceForNext();
            _focusNextAfterDone = keyboardHere;
        }
        // Awaiting the load keeps the actions disabled until the refreshed queue is shown.
        co_await _fetchQueue(true);
        if (!self) co_return;
    } else {
        // Selection and edits stay for another try.
        showNotice(this,
                   QStringLiteral("Error approving triage: ") + reply.failureText(QStringLiteral("Routing failed")),
                   DesignTokens::error);
    }
    _isSubmitting = false;
    _refreshSubmitting();
}

QCoro::Task<> TriageQueueScreen::_rejectAndDelete() {
    if (!_selectedItem || _isSubmitting) co_return;
    const QString filename = selectedFilename();
    if (filename.isEmpty()) co_return;
    QPointer<TriageQueueScreen> self(this);
    // Captured before the dialog takes focus away from the screen.
    const bool keyboardHere = _keyboardIsHere();

    KitDialog dialog(this);
    dialog.setObjectName(QStringLiteral("reject_dialog"));
    dialog.setWindowTitle(QStringLiteral("Reject & Delete PDF?"));
    auto* title = new ThemedText(QStringLiteral("Reject & Delete PDF?"), AppFonts::heading(18), Ink::Error,
                                 ThemedText::Mode::Elide, &dialog);
    auto* confirm = new TonedButton(QStringLiteral("Delete File"), 0, TonedButton::Kind::Filled, Ink::Error, &dialog);
    confirm->setObjectName(QStringLiteral("reject_confirm_button"));
    dialog.layOutConfirmation(title,
                              QStringLiteral("Permanently delete \"") + filename +
                                  QStringLiteral("\" from Manual Review and the archive index?"),
                              confirm, QStringLiteral("reject_dialog_text"), QStringLiteral("reject_cancel_button"));

    const int answer = DialogSeam::execDialog(&dialog);
    if (!self || answer != QDialog::Accepted) co_return;
    // Checked again because another action may have started while the dialog was open.
    if (_isSubmitting) co_return;
    _isSubmitting = true;
    _refreshSubmitting();
    const ApiReply reply =
        co_await ApiClient::call("DELETE", QStringLiteral("/api/triage/reject/") + FieldText::uriComponent(filename),
                                 std::nullopt, ApiClient::kNoTimeLimit);
    if (!self) co_return;
    if (reply.ok()) {
        showNotice(this, QStringLiteral("Deleted \"") + filename + QStringLiteral("\" from triage queue."),
                   DesignTokens::success);
        if (selectedFilename() == filename) {
            // The place is recorded before the selection is cleared, since _rememberPlaceForNext
            // reads the selected filename.
            _rememberPlaceForNext();
            _focusNextAfterDone = keyboardHere;
        }
        _clearControllers();
        // Dropping the selection now keeps the deleted document off screen while the queue
        // reloads.
        _setSelection(std::nullopt);
        co_await _fetchQueue(true);
        if (!self) co_return;
    } else {
        showNotice(this, QStringLiteral("Error deleting file: ") + reply.failureText(QStringLiteral("Reject failed")),
                   DesignTokens::error);
    }
    _isSubmitting = false;
    _refreshSubmitting();
}

// ---- layout ----

void TriageQueueScreen::_buildUi() {
    _stack = new QStackedWidget(this);
    columnLayout(this, 0)->addWidget(_stack);
    // In the order of View.
    for (QWidget* view : {_buildLoadingView(), _buildErrorView(), _buildClearView(), _buildWorkingLayout()})
        _stack->addWidget(view);
    // Set before _showView so the first _applyLayout uses the current width.
    _narrow = width() <= kNarrowWidth;
    _showView();
}

QWidget* TriageQueueScreen::_buildLoadingView() {
    QWidget* view = centredColumn(this, "triage_loading_view");
    auto* col = static_cast<QVBoxLayout*>(view->layout());
    auto* spinner = new BusySpinner(32, view);
    spinner->setInk(Ink::Brand);
    col->addWidget(spinner, 0, Qt::AlignHCenter);
    col->addWidget(roleLabel(QStringLiteral("Loading Triage Queue..."), TextRole::BodyMedium, view), 0,
                   Qt::AlignHCenter);
    col->addStretch(1);
    return view;
}

QWidget* TriageQueueScreen::_buildErrorView() {
    QWidget* view = centredColumn(this, "triage_error_view");
    auto* col = static_cast<QVBoxLayout*>(view->layout());
    col->addWidget(new GlyphLabel(KitIcons::kRateReview, 48, Ink::Warning, view), 0, Qt::AlignHCenter);
    auto* title = new ThemedText(QStringLiteral("Triage Connection Error"), AppFonts::heading(18), Ink::Warning,
                                 ThemedText::Mode::Elide, view);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    _errorText = new QLabel(view);
    _errorText->setObjectName(QStringLiteral("triage_error_text"));
    _errorText->setWordWrap(true);
    _errorText->setAlignment(Qt::AlignCenter);
    AppTheme::setTextRole(_errorText, TextRole::BodyMedium);
    col->addWidget(_errorText);
    auto* retry = kitButton(QStringLiteral("Retry Connection"), QStringLiteral("retry_connection_button"),
                            ButtonKind::Filled, view, KitIcons::kRefresh, Ink::OnPrimary, 18);
    addClosingButton(col, retry);
    // Retry and the clear view's refresh call _fetchQueue with its default argument; the list's
    // refresh passes true.
    connect(retry, &QPushButton::clicked, this, [this] { _fetchQueue(); });
    return view;
}

QWidget* TriageQueueScreen::_buildClearView() {
    QWidget* view = centredColumn(this, "triage_clear_view");
    auto* col =
        addMessage(view, KitIcons::kVerified, 48, Ink::Success, QStringLiteral("Triage queue clear"),
                   TextRole::TitleLarge, QStringLiteral("All incoming documents have been categorized and routed"));
    auto* refresh = new TonedButton(QStringLiteral("Refresh Queue"), KitIcons::kRefresh, TonedButton::Kind::Outlined,
                                    Ink::Primary, view);
    refresh->setObjectName(QStringLiteral("refresh_queue_button"));
    addClosingButton(col, refresh);
    connect(refresh, &QPushButton::clicked, this, [this] { _fetchQueue(); });
    return view;
}

QWidget* TriageQueueScreen::_buildEmptySelectionState() {
    QWidget* view = centredColumn(this, "triage_empty_selection");
    addMessage(view, KitIcons::kDescription, 64, Ink::Muted, QStringLiteral("Select a document to begin review"),
               TextRole::TitleMedium,
               QStringLiteral("Review extracted metadata fields, correct values, and route to destination."))
        ->addStretch(1);
    return view;
}

QWidget* TriageQueueScreen::_buildWorkingLayout() {
    auto* working = new QWidget(this);
    working->setObjectName(QStringLiteral("triage_working_layout"));
    auto* row = rowLayout(working, 0);

    _list = new TriageQueueList(working);
    row->addWidget(_list);
    _listDivider = verticalRule(working);
    row->addWidget(_listDivider);

    _reviewArea = new QStackedWidget(working);
    _reviewArea->setObjectName(QStringLiteral("triage_review_area"));
    _emptySelection = _buildEmptySelectionState();
    _reviewSplit = new QWidget(_reviewArea);
    rowLayout(_reviewSplit, 0);
    _pdfPanel = new TriagePdfPanel(_reviewSplit);
    // The PDF and metadata panels are only parented to the split here; _applyLayout puts them into
    // its layout or into the pager.
    _metadataPanel = new TriageMetadataPanel(this, _reviewSplit);
    _reviewDivider = verticalRule(_reviewSplit);
    _reviewArea->addWidget(_emptySelection);
    _reviewArea->addWidget(_reviewSplit);
    row->addWidget(_reviewArea, 1);

    _detailView = new TriageDetailView(this, working);
    row->addWidget(_detailView, 1);

    connect(_list, &TriageQueueList::refreshRequested, this, [this] { _fetchQueue(true); });
    connect(_list, &TriageQueueList::searchChanged, this, &TriageQueueScreen::_setSearchQuery);
    connect(_list, &TriageQueueList::rowActivated, this, [this](const QString& filename) {
        // Uses the first item with that filename; activating the row already selected rebuilds its
        // fields from stored metadata, dropping edits.
        for (const Json& item : _items)
            if (filenameOf(item) == filename) {
                _selectItem(item);
                return;
            }
    });
    _installShortcuts(working);
    return working;
}

void TriageQueueScreen::_installShortcuts(QWidget* scope) {
    auto add = [this, scope](const QKeySequence& keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(keys, scope);
        // The shortcuts work only while focus is inside the working layout, and auto-repeat lets a
        // held Alt+Down step through rows.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    auto approve = [this] {
        // Both the Return and the keypad Enter shortcut start approval.
        if (_selectedItem && !_isSubmitting) _approveAndRoute();
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Return), approve);
    add(QKeySequence(Qt::CTRL | Qt::Key_Enter), approve);
    add(QKeySequence(Qt::ALT | Qt::Key_Down), [this] { _selectRelativeItem(+1); });
    add(QKeySequence(Qt::ALT | Qt::Key_Up), [this] { _selectRelativeItem(-1); });
    add(QKeySequence(Qt::Key_Escape), [this] { _closeReview(); });
}

void TriageQueueScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = width() <= kNarrowWidth;
    // The layout is rebuilt only when the width crosses kNarrowWidth.
    if (narrow != _narrow) {
        _narrow = narrow;
        _applyLayout();
    }
}

void TriageQueueScreen::_showView() {
    _list->setRefreshing(_isRefreshing);
    if (_loadError) _errorText->setText(*_loadError);
    // Precedence is loading, then error, then clear, then working: a failed refresh with items
    // kept shows the error view.
    const View view = _isLoading       ? View::Loading
                      : _loadError     ? View::Error
                      : _items.empty() ? View::Clear
                                       : View::Working;
    if (_stack->currentIndex() != int(view)) _stack->setCurrentIndex(int(view));
    // Only the working view has a layout that depends on width and selection.
    if (view == View::Working) _applyLayout();
}

void TriageQueueScreen::_refreshList() {
    std::vector<TriageRow> rows;
    const QString query = _searchQuery.trimmed().toLower();
    rows.reserve(_items.size());
    for (const Json& item : _items) {
        const QString name = filenameOf(item);
        // Applies the same filter as _filteredQueue, so row indexes match those used for next and
        // relative selection.
        if (!query.isEmpty() && !name.toLower().contains(query)) continue;
        const Json score = storedConfidence(item);
        // A stored score of 62 shows as "62%" in the band colour confidenceBand picks.
        rows.push_back({name, sizeText(item), FieldText::jsonText(score) + QStringLiteral("%"), confidenceBand(score)});
    }
    // The count in the header is the whole queue, not the filtered rows.
    _list->setRows(std::move(rows), int(_items.size()));
    _list->setSelectedFilename(_selectedItem ? selectedFilename() : QString());
}

void TriageQueueScreen::_refreshSelection() {
    const QString name = _selectedItem ? selectedFilename() : QString();
    _list->setSelectedFilename(_selectedItem ? name : QString());
    // With no selection the panels keep their last content; _applyLayout hides them.
    if (_selectedItem) {
        _pdfPanel->setFilename(name);
        _detailView->setTitle(name);
        _metadataPanel->showSelection();
        _metadataPanel->setSubmitting(_isSubmitting);
    }
    _applyLayout();
}

void TriageQueueScreen::_refreshSubmitting() { _metadataPanel->setSubmitting(_isSubmitting); }

void TriageQueueScreen::_applyLayout() {
    const bool selected = _selectedItem.has_value();
    auto* split = static_cast<QHBoxLayout*>(_reviewSplit->layout());
    if (_narrow) {
        // The panels move into the detail pager once; their parent shows whether the move has
        // already happened. The width limits set by the wide layout are then removed.
        if (selected && _pdfPanel->parentWidget() != _detailView->pager()) {
            split->removeWidget(_pdfPanel);
            split->removeWidget(_metadataPanel);
            _detailView->adopt(_pdfPanel, _metadataPanel);
            _metadataPanel->setMinimumWidth(0);
            _metadataPanel->setMaximumWidth(QWIDGETSIZE_MAX);
            _pdfPanel->setMinimumWidth(0);
        }
        _list->setVisible(!selected);
        _listDivider->setVisible(false);
        _reviewArea->setVisible(false);
        _detailView->setVisible(selected);
        // Closing a review in the narrow layout resets the pager to the first page without a
        // slide.
        if (!selected) _detailView->pager()->setCurrentPage(0, false);
    } else {
        // indexOf below 0 means the panels are in the pager; they are added back in PDF, divider,
        // metadata order.
        if (split->indexOf(_pdfPanel) < 0) {
            // Back from the pager: the panels return beside each other.
            split->addWidget(_pdfPanel, 1);
            split->addWidget(_reviewDivider);
            split->addWidget(_metadataPanel);
            _pdfPanel->show();
            _metadataPanel->show();
        }
        _metadataPanel->setFixedWidth(400);
        _list->setFixedWidth(320);
        // The PDF takes what is left, and may be narrower than its own content needs, so the
        // wide layout never needs more than the narrow threshold: a window made smaller turns
        // the screen narrow instead of being held wide (and out of a small screen) by it.
        _pdfPanel->setMinimumWidth(kWidePdfMinWidth);
        _list->setVisible(true);
        _listDivider->setVisible(true);
        _detailView->setVisible(false);
        _reviewArea->setVisible(true);
        _reviewArea->setCurrentWidget(selected ? _reviewSplit : _emptySelection);
    }
    if (_narrow) {
        // The fixed 320 width set by the wide layout is removed so the list fills a narrow screen.
        _list->setMinimumWidth(0);
        _list->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

/*
 * Shows the sender profiles the backend has learned and lets the user forget one or all of them.
 * The card reads GET /api/senders each time it is shown and each time the backend-ready revision
 * changes. readSenders turns the reply into Sender rows, and detailLine formats each row's second
 * line. _rebuild refreshes the status text and button enablement from the shared flags
 * (_isLoading, _isBusy, _loadError). _rebuildRows redraws the whole row list, and only after a
 * load has finished. Each forget asks for confirmation in a modal dialog, sends a DELETE request
 * and then reloads the list, so the rows always come from the backend's answer.
 */
#include "screens/schema_builder/learned_senders_card.h"

#include "services/api_client.h"
#include "theme/app_theme.h"
#include "theme/design_tokens.h"
#include "theme/fonts.h"
#include "utils/constants.h"
#include "widgets/dialog_seam.h"
#include "widgets/kit_builders.h"
#include "widgets/notices.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

using nlohmann::ordered_json;

namespace {

// Gives an empty QString when the key is missing or its value is not a JSON string, so optional
// fields never throw.
QString textOf(const ordered_json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The backend's "YYYY-MM-DD HH:MM:SS" (local time) as a person says it; any other text as it is.
QString whenText(const QString& stamp, const QDateTime& now) {
    // A stamp in any other format, or an empty one, gives an invalid QDateTime and is returned
    // unchanged.
    const QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid()) return stamp;
    const QString time = when.toString(QStringLiteral("HH:mm"));
    // For example, "…10:00:00" dated on now's day gives "today, 10:00", and one dated the day
    // before gives "yesterday, 10:00".
    if (when.date() == now.date()) return QStringLiteral("today, ") + time;
    if (when.date() == now.date().addDays(-1)) return QStringLiteral("yesterday, ") + time;
    // Older stamps drop the time. The C locale keeps month names in English whatever the system
    // language is.
    return QLocale::c().toString(when.date(), QStringLiteral("d MMM yyyy"));
}

} // namespace

LearnedSendersCard::LearnedSendersCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("learned_senders_card"));
    AppTheme::makeCard(this);
    auto* column = columnLayout(this, 10, {20, 18, 20, 20});

    auto* heading = new QHBoxLayout();
    heading->addWidget(roleLabel(QStringLiteral("Learned senders"), TextRole::TitleMedium, this), 1);
    _forgetAllButton = kitButton(QStringLiteral("Forget all"), QStringLiteral("forget_all_senders_button"),
                                 ButtonKind::Outlined, this, KitIcons::kDelete, Ink::Error);
    connect(_forgetAllButton, &QPushButton::clicked, this, [this] { _forgetAll(); });
    heading->addWidget(_forgetAllButton);
    column->addLayout(heading);

    auto* line = roleLabel(QStringLiteral("Approving a document teaches its sender: the next document with the same "
                                          "letterhead, numbers and addresses gets the name and type you confirmed. "
                                          "Everything stays on this computer."),
                           TextRole::BodyMedium, this);
    line->setWordWrap(true);
    column->addWidget(line);

    _status = roleLabel(QString(), TextRole::BodyMedium, this);
    _status->setObjectName(QStringLiteral("learned_senders_status"));
    _status->setWordWrap(true);
    AppTheme::setInk(_status, Ink::Muted);
    column->addWidget(_status);

    auto* rowsBox = new QWidget(this);
    rowsBox->setObjectName(QStringLiteral("learned_sender_rows"));
    _rowsLayout = columnLayout(rowsBox, 0);
    column->addWidget(rowsBox);

    // The card reloads whenever the backend becomes ready again, for example after a restart.
    connect(&AppConstants::backendReadyRevision(), &ObservableBase::changed, this, [this] { _fetchSenders(); });
    // Nothing has been loaded at this point and _isLoading is false, so the status reads "Nothing
    // learned yet" until the first fetch starts.
    _rebuild();
}

void LearnedSendersCard::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // What was learned changes with every approval elsewhere: read it again when shown.
    _fetchSenders();
}

std::optional<QList<LearnedSendersCard::Sender>> LearnedSendersCard::readSenders(const ordered_json& body) {
    // A missing or non-array "senders" key counts as a malformed answer. An empty array is valid
    // and gives an empty list.
    if (!body.is_object() || !body.contains("senders") || !body["senders"].is_array()) return std::nullopt;
    QList<Sender> out;
    for (const auto& s : body["senders"]) {
        // Entries without an integer id are skipped, because forgetting needs the id. The other
        // fields are optional and default to empty text or zero.
        if (!s.is_object() || !s.contains("id") || !s["id"].is_number_integer()) continue;
        Sender sender;
        sender.id = s["id"].get<qint64>();
        sender.name = textOf(s, "name");
        sender.documentType = textOf(s, "document_type");
        if (s.contains("documents") && s["documents"].is_number_integer())
            sender.documents = s["documents"].get<qint64>();
        sender.lastUsed = textOf(s, "last_used");
        out.append(sender);
    }
    return out;
}

QString LearnedSendersCard::detailLine(const Sender& sender, const QDateTime& now) {
    QStringList parts;
    if (!sender.documentType.isEmpty()) parts << sender.documentType;
    // Only exactly 1 takes the singular: 0 gives "0 documents" and 3 gives "3 documents".
    parts << (sender.documents == 1 ? QStringLiteral("1 document")
                                    : QString::number(sender.documents) + QStringLiteral(" documents"));
    if (!sender.lastUsed.isEmpty()) parts << QStringLiteral("last used ") + whenText(sender.lastUsed, now);
    // Parts are joined with a middle dot. For example, an empty type, 1 document and no last-used
    // time give just "1 document".
    return parts.join(QStringLiteral(" \u00b7 "));
}

QCoro::Task<> LearnedSendersCard::_fetchSenders() {
    QPointer<LearnedSendersCard> self(this);
    // Each call takes a new generation number. An earlier fetch that finishes later sees a
    // mismatch and leaves every field alone, so only the newest answer is applied.
    const int generation = ++_loadGeneration;
    _isLoading = true;
    _rebuild();
    const ApiReply reply = co_await ApiClient::call("GET", QStringLiteral("/api/senders"));
    // The QPointer check covers the card being destroyed while the request was pending. Touching
    // members after that would use freed memory.
    if (!self || generation != _loadGeneration) co_return;
    _isLoading = false;
    std::optional<QList<Sender>> list;
    if (reply.ok())
        if (const auto body = reply.json()) list = readSenders(*body);
    // A failed or malformed load keeps the previous _senders but records the error, and the status
    // line then shows it instead of the empty-list text.
    if (list) {
        _senders = std::move(*list);
        _loadError.reset();
    } else {
        _loadError = reply.ok() ? QStringLiteral("The backend's answer was not a list of senders.") : reply.errorText;
    }
    _rebuild();
    // Rows are redrawn only here, after a finished load. The other _rebuild calls only toggle
    // enablement.
    _rebuildRows();
}

bool LearnedSendersCard::_confirm(const QString& title, const QString& text, const QString& confirmText) {
    // The dialog lives on the stack. It is run modally through DialogSeam, and only Accepted
    // counts as a yes.
    KitDialog dialog(this);
    dialog.setObjectName(QStringLiteral("forget_sender_dialog"));
    dialog.setWindowTitle(title);
    auto* heading = kitLabel(title, AppFonts::heading(18), Ink::Error, &dialog);
    auto* confirm = new QPushButton(confirmText, &dialog);
    confirm->setObjectName(QStringLiteral("forget_sender_confirm_button"));
    AppTheme::setButtonKind(confirm, ButtonKind::Filled);
    dialog.layOutConfirmation(heading, text, confirm, QStringLiteral("forget_sender_dialog_text"),
                              QStringLiteral("forget_sender_cancel_button"));
    return DialogSeam::execDialog(&dialog) == QDialog::Accepted;
}

QCoro::Task<> LearnedSendersCard::_forgetSender(qint64 id) {
    if (_isBusy) co_return;
    QString name;
    // Looks up the display name for the dialog and the notice. If no row has this id, the name
    // stays empty.
    for (const Sender& s : _senders)
        if (s.id == id) name = s.name;
    QPointer<LearnedSendersCard> self(this);
    if (!_confirm(QStringLiteral("Forget this sender?"),
                  QStringLiteral("Documents from \"") + name +
                      QStringLiteral("\" will no longer be recognised until you approve one again. Documents already "
                                     "filed stay where they are."),
                  QStringLiteral("Forget")))
        co_return;
    // The modal dialog runs a nested event loop. The card may have been destroyed, or another
    // forget may have started, before it returns, so both are checked again.
    if (!self || _isBusy) co_return;
    // _isBusy makes later clicks return early and, through _rebuild, disables every Forget button
    // until the request finishes.
    _isBusy = true;
    _rebuild();
    const ApiReply reply = co_await ApiClient::call("DELETE", QStringLiteral("/api/senders/") + QString::number(id));
    if (!self) co_return;
    _isBusy = false;
    if (reply.ok()) showNotice(this, QStringLiteral("Forgot \"") + name + QStringLiteral("\""), DesignTokens::success);
    else showNotice(this, QStringLiteral("Could not forget the sender: ") + reply.errorText, DesignTokens::error);
    // The list is reloaded whether the delete succeeded or not, so the rows match what the backend
    // now holds.
    co_await _fetchSenders();
}

QCoro::Task<> LearnedSendersCard::_forgetAll() {
    // With no senders there is nothing to forget. _rebuild also keeps this button disabled in that
    // case.
    if (_isBusy || _senders.isEmpty()) co_return;
    QPointer<LearnedSendersCard> self(this);
    if (!_confirm(QStringLiteral("Forget all learned senders?"),
                  QStringLiteral("Every sender learned from your approvals (") + QString::number(_senders.size()) +
                      QStringLiteral(") is forgotten. Documents already filed stay where they are."),
                  QStringLiteral("Forget all")))
        co_return;
    // As in _forgetSender, the state is checked again after the nested dialog loop.
    if (!self || _isBusy) co_return;
    _isBusy = true;
    _rebuild();
    const ApiReply reply = co_await ApiClient::call("DELETE", QStringLiteral("/api/senders"));
    if (!self) co_return;
    _isBusy = false;
    if (reply.ok()) showNotice(this, QStringLiteral("Forgot every learned sender"), DesignTokens::success);
    else showNotice(this, QStringLiteral("Could not forget the senders: ") + reply.errorText, DesignTokens::error);
    co_await _fetchSenders();
}

void LearnedSendersCard::_rebuild() {
    QString status;
    // A load error takes precedence. The empty-list hint appears only once a load has finished
    // without senders, never during loading.
    if (_loadError) status = QStringLiteral("Could not load learned senders: ") + *_loadError;
    else if (_senders.isEmpty() && !_isLoading)
        status = QStringLiteral("Nothing learned yet. Approve a document in the Triage Queue to teach its sender.");
    _status->setText(status);
    _status->setVisible(!status.isEmpty());
    _forgetAllButton->setEnabled(!_isBusy && !_senders.isEmpty());
    // Finds the Forget buttons through the rows box rather than keeping a list, so rows drawn by
    // _rebuildRows are covered without extra bookkeeping.
    for (auto* button : _rowsLayout->parentWidget()->findChildren<QPushButton*>()) button->setEnabled(!_isBusy);
}

void LearnedSendersCard::_rebuildRows() {
    // A short list, redrawn whole when it is read again.
    while (QLayoutItem* item = _rowsLayout->takeAt(0)) {
        // Widgets are hidden at once and deleted later by the event loop, so the old rows
        // disappear now without being destroyed mid-event.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* rowsBox = _rowsLayout->parentWidget();
    for (int i = 0; i < _senders.size(); ++i) {
        const Sender& s = _senders[i];
        // Dividers go only between rows: n senders give n-1 dividers.
        if (i > 0) _rowsLayout->addWidget(new Divider(rowsBox));
        auto* row = new QWidget(rowsBox);
        row->setObjectName(QStringLiteral("learned_sender_row"));
        auto* layout = rowLayout(row, 12, {0, 10, 0, 10});
        auto* texts = columnLayout(nullptr, 2);
        auto* name = roleLabel(s.name, TextRole::TitleSmall, row);
        name->setObjectName(QStringLiteral("learned_sender_name"));
        // Plain text, so a sender name that contains markup is shown literally.
        name->setTextFormat(Qt::PlainText);
        texts->addWidget(name);
        auto* detail = roleLabel(detailLine(s), TextRole::Label, row);
        detail->setObjectName(QStringLiteral("learned_sender_detail"));
        detail->setTextFormat(Qt::PlainText);
        texts->addWidget(detail);
        layout->addLayout(texts, 1);
        QPushButton* forget = kitButton(QStringLiteral("Forget"), QStringLiteral("forget_sender_button"),
                                        ButtonKind::Text, row, KitIcons::kDelete, Ink::Error);
        forget->setAccessibleName(QStringLiteral("Forget ") + s.name);
        forget->setEnabled(!_isBusy);
        // The lambda captures the sender id, not the row index, so the click still targets the
        // right sender even if the list changes before the handler runs.
        connect(forget, &QPushButton::clicked, this, [this, id = s.id] { _forgetSender(id); });
        layout->addWidget(forget, 0, Qt::AlignVCenter);
        _rowsLayout->addWidget(row);
    }
}

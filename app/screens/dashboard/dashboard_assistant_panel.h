#pragma once

#include "screens/dashboard/dashboard_state.h"
#include "screens/dashboard/log_entry.h"
#include "theme/app_theme.h"
#include "widgets/assistant_chat.h"
#include "widgets/status_line.h"

#include <QList>
#include <QStringList>
#include <QWidget>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class ChatInputBar;
class ChatList;
class QStackedWidget;
class ThemedText;

// The narrow assistant docked at the right of the Command Center: the same local chat as
// the AI Assistant workspace, plus a glance at what the watcher is doing and at the
// latest pipeline event (with a preview of the archive folder a filed document went to).
//
// The dashboard creates it while its assistant toggle is on and deletes it when the panel
// closes (the conversation goes with it). The panel draws its own 440-wide strip with the
// line on its left. On every redraw the dashboard hands it its state (see
// DashboardScreen::_rebuild): watcher state, newest log entry, industry and its file list.
// Files and citations open through the open-file action as file entries; without one the
// panel shows them in its own citation details dialog.
class DashboardAssistantPanel final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString watcherStatus;             // "paused", "scanning", "processing", ...
        QString currentFile;               // the file being extracted, or empty
        std::optional<LogEntry> latestLog; // newest system log entry, none when the log is empty
        QString industry;                  // of the active schema
        bool operator==(const Inputs&) const = default;
    };

    // What the latest event tells about a filed document.
    struct EventPreview {
        QString message;
        QString time;
        bool organized = false;           // the message holds "Successfully organized"
        std::optional<QString> subfolder; // from "... -> .../<subfolder>/<file>"
        std::optional<QString> fileName;
        QList<FileEntry> matches; // entries of that folder, a "Just now" one first when missing
        bool operator==(const EventPreview&) const = default;
    };

    static constexpr int kWidth = 440;

    explicit DashboardAssistantPanel(QWidget* parent = nullptr);

    void setOnClose(std::function<void()> onClose) { _onClose = std::move(onClose); }
    void setOnOpenFile(std::function<void(const FileEntry&)> onOpenFile) { _onOpenFile = std::move(onOpenFile); }

    // `files` is the dashboard's full, unfiltered file list.
    void setInputs(const Inputs& inputs, const QList<FileEntry>& files);

    // The header's status line for a watcher state (exact, case-sensitive comparisons).
    static QString statusText(const QString& watcherStatus, const QString& currentFile);
    static Ink statusInk(const QString& watcherStatus);
    static QStringList suggestedPrompts(const QString& industry);
    // The message, time and folder of an event; matches are left to the caller.
    static EventPreview analyseEvent(const LogEntry& log);
    // The entry handed to the open-file action for a cited document.
    static FileEntry entryForCitation(const nlohmann::ordered_json& citation);
    // What the citation details dialog shows for an entry (without a details dialog of the dashboard).
    static nlohmann::ordered_json citationForEntry(const FileEntry& entry);

    QCoro::Task<> _sendMessage(QString query);

    const QList<ChatMessage>& messages() const { return _messages; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& errorMessage() const { return _errorMessage; }
    const Inputs& inputs() const { return _inputs; }
    const EventPreview& preview() const { return _preview; }
    ChatList* conversationList() const { return _list; }
    ChatInputBar* inputBar() const { return _input; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void _completePreview(EventPreview& preview);
    void _apply(const Inputs& inputs, EventPreview preview);
    void _openFile(const FileEntry& entry);
    void _scrollToBottom();
    void _refreshHeader();
    void _refreshPrompts();
    void _refreshEventCard();
    void _refreshError();

    QWidget* _buildHeader();
    QWidget* _buildWelcomeState();
    QWidget* _buildEventCard();
    QWidget* _buildFolderPreview(QWidget* card);

    std::function<void()> _onClose;
    std::function<void(const FileEntry&)> _onOpenFile;
    Inputs _inputs;
    EventPreview _preview;
    QStringList _prompts;

    QList<ChatMessage> _messages;
    bool _isLoading = false;
    std::optional<QString> _errorMessage;

    StatusLine _status;
    QStackedWidget* _body = nullptr;
    QWidget* _eventSlot = nullptr;
    QWidget* _eventCard = nullptr;
    QWidget* _promptBox = nullptr;
    ChatList* _list = nullptr;
    ThemedText* _errorLabel = nullptr;
    QWidget* _errorBox = nullptr;
    ChatInputBar* _input = nullptr;
};

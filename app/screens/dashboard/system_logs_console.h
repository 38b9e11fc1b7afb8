#pragma once

#include "screens/dashboard/log_entry.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;
class QListView;
class QVariantAnimation;
struct AppThemeExtension;

// The lines of the console, oldest first. setLogs() turns a list that only
// grew or slid forward (the usual case) into row inserts and removals.
class LogListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TimestampRole = Qt::UserRole + 1, TypeRole, MessageRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void setLogs(const QList<LogEntry>& logs);
    const QList<LogEntry>& logs() const { return _logs; }

private:
    QList<LogEntry> _logs;
};

// The terminal-style panel of system log lines with a clickable header that
// expands and collapses it. The owner keeps `isExpanded` and flips it in the
// toggle action. Handles thousands of lines: rows are painted on demand.
class SystemLogsConsole final : public QWidget {
    Q_OBJECT
public:
    explicit SystemLogsConsole(QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return _isActive; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return _isExpanded; }
    void setLogs(const QList<LogEntry>& logs);
    void setOnToggle(std::function<void()> onToggle) { _onToggle = std::move(onToggle); }

    // "ERROR" error, "WARN" warning, "SUCCESS" success, "AI"/"SCAN" primaryInk,
    // anything else (case-sensitive) the terminal text colour.
    static QColor typeColour(const QString& type, const QColor& terminalText);
    // The plain text of one row: "[timestamp] [TYPE] message".
    static QString lineText(const LogEntry& entry);

    LogListModel* model() const { return _model; }
    QListView* listView() const { return _list; }
    int headerHeight() const;

    static constexpr int kBodyHeight = 180;
    static constexpr int kAnimationMs = 180;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _layoutBody();
    void _scrollToNewest();
    qreal _bodyFraction() const;

    bool _isActive = false;
    bool _isExpanded = false;
    std::function<void()> _onToggle;
    LogListModel* _model;
    QListView* _list;
    QWidget* _body;
    QGraphicsOpacityEffect* _bodyOpacity;
    QVariantAnimation* _expandAnimation;
};

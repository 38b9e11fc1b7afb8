#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// Schema Settings' "Learned senders": the sender profiles the backend learned from what the
// user approved, each with its name, type, how many documents it matched and when it was
// last used; "Forget" removes one and "Forget all" every one, each after a confirmation.
class LearnedSendersCard final : public QFrame {
    Q_OBJECT
public:
    struct Sender {
        qint64 id = 0;
        QString name;
        QString documentType;
        qint64 documents = 0;
        QString lastUsed;
    };

    explicit LearnedSendersCard(QWidget* parent = nullptr);

    QCoro::Task<> _fetchSenders();
    QCoro::Task<> _forgetSender(qint64 id);
    QCoro::Task<> _forgetAll();

    // The GET /api/senders body as rows; nullopt when it is not that shape.
    static std::optional<QList<Sender>> readSenders(const nlohmann::ordered_json& body);
    // "Receipt · 3 documents · last used today, 10:00" ("yesterday, 10:00", "1 May 2024"),
    // `now` in the backend's local time.
    static QString detailLine(const Sender& sender, const QDateTime& now = QDateTime::currentDateTime());

    const QList<Sender>& senders() const { return _senders; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& loadError() const { return _loadError; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool _confirm(const QString& title, const QString& text, const QString& confirmText);
    void _rebuild();
    void _rebuildRows();

    QList<Sender> _senders;
    bool _isLoading = false;
    bool _isBusy = false;
    std::optional<QString> _loadError;
    int _loadGeneration = 0;

    QLabel* _status = nullptr;
    QPushButton* _forgetAllButton = nullptr;
    QVBoxLayout* _rowsLayout = nullptr; // on the box of sender rows
};

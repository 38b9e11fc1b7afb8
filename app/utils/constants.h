#pragma once

#include "utils/observable.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// Process-wide backend state shared by the supervisor and the screens.
class AppConstants final {
public:
    AppConstants() = delete;

    // The product always talks to 127.0.0.1:8000; tests point it at a fake.
    static QString baseUrl();
    static void setBaseUrlForTesting(const QString& url);

    static std::optional<QString> apiToken;

    static Observable<int>& backendReadyRevision();
    static Observable<std::optional<QString>>& backendError();
    static Observable<bool>& isBackendStarting();
    static Observable<int>& backendRetryRequest();
    // Raised each time the backend announces that documents were filed, moved or removed
    // (the event stream's "documents_changed"); screens that list documents reload on it.
    static Observable<int>& documentsChangedRevision();

    // Content type first when `json`, then the token when one is set and non-empty.
    static HeaderList authHeaders(bool json = false);

    static void notifyBackendReady();
    static void requestBackendRetry();
    static void notifyDocumentsChanged();

    // Puts every shared value back to its initial state (tests only).
    static void resetForTesting();
};

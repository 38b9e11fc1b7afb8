/*
 * Holds process-wide backend state: the base URL with a test override, the optional API token, and
 * observables that are created on first use and watched by screens. The revision and retry values
 * are counters raised by one on each event, so a listener reacts to every change rather than to a
 * particular value.
 */
#include "utils/constants.h"

namespace {
const QString kBaseUrl = QStringLiteral("http://127.0.0.1:8000");
// A function-local static, so a test override outlives the call that set it; empty means no
// override.
QString& baseUrlOverride() {
    static QString url;
    return url;
}
} // namespace

std::optional<QString> AppConstants::apiToken;

QString AppConstants::baseUrl() {
    const QString& o = baseUrlOverride();
    // An empty override falls back to the default, so setBaseUrlForTesting({}) restores it.
    return o.isEmpty() ? kBaseUrl : o;
}

void AppConstants::setBaseUrlForTesting(const QString& url) { baseUrlOverride() = url; }

Observable<int>& AppConstants::backendReadyRevision() {
    static Observable<int> v(0);
    return v;
}

Observable<std::optional<QString>>& AppConstants::backendError() {
    static Observable<std::optional<QString>> v(std::nullopt);
    return v;
}

Observable<bool>& AppConstants::isBackendStarting() {
    static Observable<bool> v(false);
    return v;
}

Observable<int>& AppConstants::backendRetryRequest() {
    static Observable<int> v(0);
    return v;
}

Observable<int>& AppConstants::documentsChangedRevision() {
    static Observable<int> v(0);
    return v;
}

HeaderList AppConstants::authHeaders(bool json) {
    HeaderList headers;
    if (json) headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    // A token that is set but empty adds no header, just as when no token is set.
    if (apiToken && !apiToken->isEmpty()) headers.append(qMakePair(QByteArray("X-Vellumar-Token"), apiToken->toUtf8()));
    return headers;
}

// The starting flag and the error are cleared before the revision rises, so listeners on the
// revision already see a settled state.
void AppConstants::notifyBackendReady() {
    isBackendStarting().set(false);
    backendError().set(std::nullopt);
    backendReadyRevision().set(backendReadyRevision().value() + 1);
}

void AppConstants::requestBackendRetry() { backendRetryRequest().set(backendRetryRequest().value() + 1); }

void AppConstants::notifyDocumentsChanged() { documentsChangedRevision().set(documentsChangedRevision().value() + 1); }

void AppConstants::resetForTesting() {
    apiToken.reset();
    setBaseUrlForTesting({});
    isBackendStarting().set(false);
    // Only the token, the URL, the starting flag and the error go back to their start values here.
    backendError().set(std::nullopt);
    // Counters only rise in the product; tests read them relative to their start.
}

#pragma once

// Waits for answers to arrive through the app's one network manager instead of sleeping:
//
//     ReplyWaiter replies;            // counts from here on
//     ... let a request go out ...
//     QVERIFY(replies.wait(1));       // its answer has arrived and was handled
//
// The awaiting coroutine resumes on the reply's own `finished`, before the manager
// reports it, so by the time wait() returns the answer has had its effect.

#include "services/api_client.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSignalSpy>

class ReplyWaiter final {
public:
    ReplyWaiter() : _spy(&ApiClient::network(), &QNetworkAccessManager::finished) {}

    // True once `count` replies have finished since construction (or the last wait).
    bool wait(int count = 1, int timeoutMs = 5000) {
        while (_spy.size() < count) {
            if (!_spy.wait(timeoutMs)) return false;
        }
        _spy.clear();
        // Deferred deletions of the finished replies.
        QCoreApplication::processEvents();
        return true;
    }

private:
    QSignalSpy _spy;
};

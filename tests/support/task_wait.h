#pragma once

// Runs a QCoro task to completion in a nested event loop and hands back its result or
// rethrows its exception (QCoro::waitFor would lose the exception and never return).
//
//   const ApiReply reply = waitForTask(ApiClient::call("GET", "/api/schema"));
//   QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitForTask(taskThatThrows()));
//
// A task that has not finished after `timeoutMs` aborts the test program: returning
// would leave the coroutine pointing into this stack frame.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

template <typename T>
T waitForTask(QCoro::Task<T> task, int timeoutMs = 60000) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, [&] {
            if (!done) qFatal("waitForTask: the task did not finish in %d ms", timeoutMs);
        });
        loop.exec();
    }
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

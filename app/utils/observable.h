#pragma once

#include <QObject>
#include <utility>

// A value that tells its listeners synchronously, in connection order, each time
// it is set to a different value. Setting the same value again notifies nobody.
// Listeners connect to `changed` with a context object so they go away with it.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void changed();
};

template <typename T>
class Observable final : public ObservableBase {
public:
    explicit Observable(T initial = T{}) : _value(std::move(initial)) {}

    const T& value() const { return _value; }

    void set(T next) {
        if (next == _value) return;
        _value = std::move(next);
        Q_EMIT changed();
    }

private:
    T _value;
};

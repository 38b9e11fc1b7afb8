#pragma once

#include <QWidget>
#include <memory>

class VellumarApp;

// The one top-level window: holds the app's root view and closes the program
// once the app's exit hook has run.
class HostWindow final : public QWidget {
    Q_OBJECT
public:
    explicit HostWindow(std::unique_ptr<VellumarApp> app);
    ~HostWindow() override;

    VellumarApp* app() const { return _app; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    VellumarApp* _app = nullptr;
};

#pragma once

#include <QWidget>

// Route "/": follows the backend's start-up (placeholder until the start-up screens land).
class LandingScreen final : public QWidget {
    Q_OBJECT
public:
    explicit LandingScreen(QWidget* parent = nullptr);
};

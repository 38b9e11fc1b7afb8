#pragma once

#include "widgets/ui_kit.h"

#include <nlohmann/json.hpp>

// The details of a cited document: its name, where the file lies, and the metadata
// extracted from it, in the backend's order. Everything is shown as plain text.
class CitationDetailsDialog final : public KitDialog {
    Q_OBJECT
public:
    explicit CitationDetailsDialog(const nlohmann::ordered_json& citation, QWidget* parent = nullptr);

    // Opens the dialog modally (through the dialog seam) for `citation`.
    static void showFor(const nlohmann::ordered_json& citation, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

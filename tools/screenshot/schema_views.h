#pragma once

class QWidget;

// Schema Settings views for the screenshot tool, fed by a loopback stand-in for the
// backend that lives as long as the view.
namespace SchemaViews {
QWidget* loaded();
QWidget* loadError();
QWidget* saving();
QWidget* learnedSenders();
} // namespace SchemaViews

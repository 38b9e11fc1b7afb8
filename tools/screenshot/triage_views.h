#pragma once

class QWidget;

// Triage Queue views for the screenshot tool, fed by a loopback stand-in for the backend
// that serves a small queue, the schema and generated PDFs.
namespace TriageViews {
enum class Scene { Loading, Error, Clear, Browsing, Reviewing, ReviewingMetadataPage, PdfFailure };
QWidget* screen(Scene scene);
} // namespace TriageViews

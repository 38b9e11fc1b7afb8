#pragma once

class QWidget;

// The Dropzone in its states for the screenshot tool, fed through its preview seam (no
// backend): idle, a drag over the box, extracting, and the review passing, failing and
// flagged as a duplicate.
namespace DropzoneViews {
QWidget* idle();
QWidget* dragging();
QWidget* extracting();
QWidget* reviewPass();
QWidget* reviewFail();
QWidget* reviewDuplicate();
} // namespace DropzoneViews

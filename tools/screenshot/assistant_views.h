#pragma once

class QWidget;

// Assistant views for the screenshot tool: the AI Assistant workspace and the docked
// assistant panel, fed by a small loopback stand-in of the backend (never the real one).
namespace AssistantViews {
QWidget* workspaceEmpty();
QWidget* workspaceConversation();
QWidget* workspaceOffline();
QWidget* workspaceError();
QWidget* citationDialog();
QWidget* panelWelcome();
QWidget* panelConversation();
} // namespace AssistantViews

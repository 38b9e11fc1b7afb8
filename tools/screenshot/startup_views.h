#pragma once

class QWidget;

// Start-up views for the screenshot tool: the landing screen in its main states (fed
// through its preview seams, never the real supervisor) and the two start-up dialogs.
namespace StartupViews {
// Landing screens built without a starter (the "/" route) boot nothing while this is on.
void useQuietStarter();

QWidget* landingBooting();
QWidget* landingReady();
QWidget* landingError();
QWidget* landingOllamaProgress();
QWidget* landingOllamaAttention();
QWidget* landingRemoteOllama();
QWidget* setupWizardIdle();
QWidget* setupWizardRunning();
QWidget* monitoredFolderDialog();
QWidget* monitoredFolderDialogError();
} // namespace StartupViews

#pragma once

class QWidget;

// Linux: SIGTERM, SIGINT and SIGHUP (session end, Ctrl+C, a closed terminal)
// close `window` the normal way, so the app's exit hook stops the backend and
// the program exits with 0. Windows delivers these requests as window messages.
void closeWindowOnQuitSignals(QWidget* window);

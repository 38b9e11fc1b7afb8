#pragma once

class QElapsedTimer;
class QWidget;

// With VELLUMAR_REPORT_FIRST_FRAME set, prints one line on standard output once
// `window` has painted its first frame:
//     vellumar_ui: first frame after <ms> ms, resident <kB> kB
// (ms counted from `sinceStart`; resident -1 where it cannot be read). With the
// value "exit" the window is then closed the normal way (the exit hook runs),
// which is what the start-up benchmark uses.
void reportFirstFrame(QWidget* window, const QElapsedTimer& sinceStart);

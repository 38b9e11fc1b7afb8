#pragma once

// A drag from a file manager over a widget, as the window system delivers it: the drag enters,
// moves and, unless `release` is false, drops. A drop the widget was never told about (no
// enter before it) is not what a real drag looks like, so every caller goes through here.
//
//   dragOnto(box, {QUrl::fromLocalFile(path)});
//
// Header-only: used by app tests and benchmarks, which link the app library (Qt Widgets).

#include <QApplication>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

inline void dragOnto(QWidget* target, const QList<QUrl>& urls, bool release = true) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    if (!release) return;
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

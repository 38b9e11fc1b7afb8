#pragma once

// The Command Center's folder browser: the path crumbs and the folder tiles.

#include "screens/dashboard/dashboard_parts.h"
#include "screens/dashboard/dashboard_state.h"
#include "screens/dashboard/tile_view.h"

#include <QList>

class FlowLayout;

// Folder path crumbs: "Organized Archives" then each segment of the path.
class Breadcrumbs final : public RoundedPanel {
    Q_OBJECT
public:
    explicit Breadcrumbs(QWidget* parent = nullptr);
    void setPath(const QString& path);
    QList<QAbstractButton*> crumbs() const;

Q_SIGNALS:
    // The folder to open ("" for the root).
    void crumbTapped(const QString& path);

private:
    QString _path;
    FlowLayout* _row;
    QList<QAbstractButton*> _crumbs;
};

// Folder tiles, at most 220 px wide and 56 px high with 12 px gaps, painted on demand.
class FolderGrid final : public TileView {
    Q_OBJECT
public:
    explicit FolderGrid(QWidget* parent = nullptr);
    void setFolders(QList<FolderRecord> folders);
    const QList<FolderRecord>& folders() const { return _folders; }
    int count() const override { return int(_folders.size()); }
    int columns() const;
    QRect tileRect(int index) const override;
    int indexAt(const QPoint& pos) const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    void folderTapped(const FolderRecord& folder);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<FolderRecord> _folders;
    int _current = 0;
};

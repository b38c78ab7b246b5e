// What a drag of media inside the program carries: the media themselves,
// where they came from and what the drop should do with them. Drags never
// leave the process, so the data holds the model's own references; the
// MIME type only tells drop targets that the drag is one of ours and what
// it means, so a target accepts it or refuses it without knowing the
// source's class.
#pragma once
#include <QMimeData>
#include <QString>
#include <vector>

#include "dbfolder.h"

// The program's own MIME type for media drags. Its bytes are the kind as
// a decimal text, so a target can tell a move from a copy on its own.
inline const QString kMediaDragMime = QStringLiteral("application/x-tessarin-media");

// The meaning of a drag, kept in the numbers the folder windows and the
// explorer have always used for it.
enum class MediaDragKind : int {
    MoveOne = 1,
    CopyOne = 2,
    MoveSeveral = 4,
    CopySeveral = 51,
};

// Where a drag began: a node of the folder explorer or a folder window.
enum class MediaDragSource : int { FolderExplorer = 0, FolderWindow = 1 };

class MediaDragData : public QMimeData {
public:
    MediaDragData(MediaDragKind kind, MediaDragSource source, TDbFolder* folder,
                  std::vector<TDbMediaRef> media)
        : Kind(kind), Source(source), Folder(folder), Media(std::move(media)) {
        setData(kMediaDragMime, QByteArray::number(static_cast<int>(kind)));
    }

    // The drag of a data object that is not ours, or ours: null when not.
    static const MediaDragData* Of(const QMimeData* data) {
        if (data == nullptr || !data->hasFormat(kMediaDragMime)) return nullptr;
        return dynamic_cast<const MediaDragData*>(data);
    }

    const MediaDragKind Kind;
    const MediaDragSource Source;
    // The folder the media belong to (the dragged node's folder); it lives
    // in the main window's folder list for the whole drag.
    TDbFolder* const Folder;
    // In the order they were selected.
    const std::vector<TDbMediaRef> Media;
};

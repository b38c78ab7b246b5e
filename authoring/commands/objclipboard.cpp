/*
 * Fills the object clipboard that the copy and cut commands use and that paste reads back. An
 * object's record is duplicated, its media or memo text goes into a numbered temporary file, and
 * the duplicate joins the list even when that file could not be written.
 */
#include "authoring/commands/objclipboard.h"

#include <QFile>

#include "authoring/model/cbstate.h"

std::uint32_t ClipCounter = 0;

bool TObjectClipboard::Add(TDbObject& object) {
    // The record holds only the TsObject part; members beyond it, such as Look, are assigned one
    // by one below.
    TsObject record = static_cast<const TsObject&>(object);
    record.OID = kMemoryOid;
    record.Deleted = false;
    auto copy = std::make_unique<TDbObject>(st_, record);
    copy->BaseFontSize = object.BaseFontSize;
    copy->Look = object.Look;
    copy->Disabled = object.Disabled;
    copy->VideoWidth = object.VideoWidth;
    copy->VideoHeight = object.VideoHeight;
    copy->ImageWidth = object.ImageWidth;
    copy->ImageHeight = object.ImageHeight;
    bool ok = true;
    const ObjClass c = object.Class();
    const std::string& temp = st_.TempPath();
    if (c != ObjClass::Label && c != ObjClass::Button && !temp.empty()) {
        const std::string path = temp + std::to_string(ClipCounter);
        ++ClipCounter;
        const QString file = QString::fromStdString(path);
        // QFile::copy does not overwrite, so a leftover file of this number would make the copying
        // further down fail.
        if (QFile::exists(file)) QFile::remove(file);
        copy->TempMediaPath = path;
        if (c == ObjClass::Memo) {
            QFile f(file);
            ok = f.open(QIODevice::WriteOnly) && f.write(QByteArray::fromStdString(object.MemoText())) >= 0;
            f.close();
            if (ok) copy->MediaPath = path;
        } else {
            // The medium may be gone already (its object cut and saved): the
            // object's own copy from an earlier paste serves then.
            std::string from = object.MediaPath;
            if (!QFile::exists(QString::fromStdString(from)) && !object.TempMediaPath.empty()) from = object.TempMediaPath;
            ok = QFile::copy(QString::fromStdString(from), file);
            if (!ok) copy->TempMediaPath.clear();
        }
    }
    copies_.push_back(std::move(copy));
    return ok;
}

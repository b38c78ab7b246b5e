// The records that hold one row each of ClearBook_Table, Slide_Table and
// Object_Table in memory, as the ClearBook table routines fill them and the
// ClearBook model keeps them, and the classes of the object type codes. A
// row that exists only in memory has the OID "-1".
#pragma once
#include <cstdint>
#include <string>

#include "workspace/db/wsrecords.h"

struct TsClearBook {
    std::string OID = kMemoryOid;
    std::int32_t CB_Id = 0;
    std::string CB_Title;
    std::string CB_Author;
    std::int32_t CB_Index = -1;  // order among the ClearBooks; -1 when empty
};

struct TsSlide {
    std::string OID = kMemoryOid;
    std::int32_t CB_Id = 0;
    std::int32_t Slide_Id = 0;
    std::string Slide_Title;
    std::string Slide_Author;
    // Entered for the slide and not yet stored; the table routines leave it.
    std::string PendingDescription;
    // filename(Slide_BGround) after loading (ends in ".FOB"), a local picture
    // chosen since, or another slide's stored path followed by "_" (a copy
    // to be stored); empty for none.
    std::string BackgroundPath;
    std::int32_t Slide_Index = -1;
    std::string Slide_BGroundX = "0";  // one digit: 0 centred, 1 stretched, 2 tiled
    double Slide_Ratio = 1.0;
    std::string Slide_BColor = "16777215";  // a colour name or number; white
    std::int32_t Slide_Gradient = 0;        // not 0: gradient to white
};

struct TsObject {
    std::string OID = kMemoryOid;
    std::int32_t CB_Id = 0;
    std::int32_t Slide_Id = 0;
    std::int32_t Id = -1;
    // The medium is a folder medium's stored file object, named by its path.
    bool Obj_Flag = false;
    std::int32_t Obj_TypeId = -1;
    // The folder medium the object was made from (written by the insert only).
    std::int32_t Db_FolderId = 0;
    std::string Db_OID;
    std::string Db_Title;
    std::int32_t Obj_Link_CBId = 0;  // 0: no link
    std::int32_t Obj_Link_SlideId = 0;
    // Titles of the link target, looked up at load time; never stored.
    std::string LinkCBTitle;
    std::string LinkSlideTitle;
    // filename(Obj_Media) after loading, or the local file to upload.
    std::string MediaPath;
    std::int32_t Bar_Left = 0;  // hundredths of a second
    std::int32_t Bar_Width = 0;
    std::string Hint;
    std::string Caption;
    std::int32_t Height = 0;  // pixels at the current zoom
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Tag = 0;
    std::string Title;
    std::string Spec_Property;
    bool Deleted = false;  // deleted on screen; the next save drops the row
    double Index = 0;
    double Left_S = 0;  // place and size at zoom 100
    double Top_S = 0;
    double Width_S = 0;
    double Height_S = 0;
};

// The classes of the object type codes.
enum class ObjClass { Image, Text, Audio, Video, Ole, Label, Button, Memo, Other };

constexpr std::int32_t kObjTypeLabel = 410;
constexpr std::int32_t kObjTypeButton = 420;
constexpr std::int32_t kObjTypeMemo = 430;

constexpr ObjClass ObjClassOf(std::int32_t typeId) {
    if (typeId < 99) return ObjClass::Image;
    if (typeId == 99) return ObjClass::Text;
    if (typeId < 200) return ObjClass::Audio;
    if (typeId < 300) return ObjClass::Video;
    if (typeId == 300) return ObjClass::Ole;
    if (typeId == kObjTypeLabel) return ObjClass::Label;
    if (typeId == kObjTypeButton) return ObjClass::Button;
    if (typeId == kObjTypeMemo) return ObjClass::Memo;
    return ObjClass::Other;
}

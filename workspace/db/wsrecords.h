// The records that hold one folder row and one medium row in memory, as the
// table routines fill them and the folder and media model keeps them. A row
// that exists only in memory, and a search-result folder, has the OID "-1".
#pragma once
#include <cstdint>
#include <string>

struct TsFolder {
    std::string OID;       // 16 upper-case hexadecimal digits
    std::string FolderId;  // the serial FolderId as text
    std::string Title;
    std::int32_t Width = 0;  // size and border of the folder's media panels
    std::int32_t Height = 0;
    std::int32_t BorderWidth = 0;
    double Index = 0;  // order key in the folder list
};

struct TsMedia {
    std::string OID;
    std::string Title;
    std::string MediaPath;  // stored path of the medium, as filename(media) gives it
    std::string NailPath;   // stored path of the thumbnail; empty without one
    std::int32_t MediaType = 0;  // type code (MediaTypeOfExtension)
    double Index = 0;            // order key inside its folder
};

// OID of a row that exists only in memory, and of a search-result folder.
inline constexpr const char* kMemoryOid = "-1";

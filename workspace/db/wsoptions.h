// The program's ten user options, kept as rows (key, decimal value) of its
// own table OptionTable: read at start-up, written back at shutdown, the
// table made when it is missing.
#pragma once
#include <array>
#include <cstdint>

#include "workspace/db/wsdbcall.h"

// The option values, with the values a new table leaves in memory.
struct Options {
    std::int32_t SizeOptionChecked = 0;  // 0 actual size ... 4 custom size
    std::int32_t PosOptionChecked = 4;   // 0 left-top ... 4 centre
    struct {
        std::int32_t Width = 0;
        std::int32_t Height = 0;
    } CustomDisplay;
    std::int32_t DefaultPanelWidth = 80;  // media panels of a new folder
    std::int32_t DefaultPanelHeight = 100;
    std::int32_t DefaultPanelBorderWidth = 3;
    std::int32_t ScanImageType = 0;     // 0 .JPG ... 6 .GIF
    std::int32_t WallPaperStyle = 0;    // 0 tiled, 1 centred
    std::int32_t WallPaperChecked = 1;  // 0 blank, 1 default picture, 2 custom
};

// The keys in the order in which they are always written.
constexpr int kOptionCount = 10;
extern const std::array<const char*, kOptionCount> kOptionKeys;
// The field of key i (0 to 9) in the order of kOptionKeys.
std::int32_t& OptionField(Options& o, int i);

// Whether OptionTable exists. 5003 + "SYSTABLE" when the catalogue cannot
// be read (the table then counts as missing).
bool OptionTableExists(DbSession& s);
// Reads every row whose key is one of the ten (exactly, letter case
// counting) into its field; "TRUE" and "FALSE" read as 1 and 0 for
// WallPaperChecked. Other keys, missing keys and values that are not
// decimal integers leave the fields as they are. 5003 + "OptionTable" when
// the table cannot be read to its end; false then.
bool LoadOptions(DbSession& s, Options& o);
// Creates the table and writes the ten rows from o. 5010 + "OptionTable"
// when the create fails.
bool CreateOptionTable(DbSession& s, const Options& o);
// Replaces every row by the ten current values.
bool WriteOptions(DbSession& s, const Options& o);

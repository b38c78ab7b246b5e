// Keys of the program's database section in qvconfig.ini, the engine's
// configuration file in the Windows directory: DB_FODIR read when the file
// objects are relocated, DB_USRFO made sure of before connecting, DB_SMODE
// written around the start after a clock change. A value is read as the
// engine reads it (the first word after "=", before any ";" comment), and a
// write replaces the key's line or adds it at the section's end, through a
// copy that replaces the file at once, so a failed write changes nothing.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// <Windows directory>/qvconfig.ini.
std::string QvConfigPath();

// Whether the file has the section (in any letter case).
bool HasProfileSection(const std::string& file, std::string_view section);
// The key's value in the section (both in any letter case), or nothing when
// the file, the section or the key is missing.
std::optional<std::string> ReadProfileKey(const std::string& file, std::string_view section, std::string_view key);
// Writes "key = value" into the section, made when missing. False when the
// file cannot be read or replaced, or a text holds a line break.
bool WriteProfileKey(const std::string& file, std::string_view section, std::string_view key,
                     std::string_view value);

// Copying a stored medium shares its file object, which the engine allows
// only with DB_USRFO = 1. Writes that value into the database's section
// of qvconfig.ini when the section has no such key, before the program
// connects; an explicit value (0 included) stays, and a missing section
// (no database yet) is left to the first start. False when the write
// failed.
bool EnsureUserFileObjectsKey(std::string_view databaseName);

// The table routines the property windows write through: titles and
// descriptions of folders (kind 0) and media (kind 1), and a medium's file
// and thumbnail. The program forwards them to the folder database layer
// (DbPropertyStore); tests put a stand-in in their place to make one fail.
// Each routine reports its own failures with its catalogue message and
// answers false.
#pragma once
#include <string>

#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsrecords.h"

class PropertyStore {
public:
    virtual ~PropertyStore() = default;
    // The directory for temporary files, with a trailing separator.
    virtual std::string TempPath() = 0;
    // The whole description (empty for NULL); false when it cannot be read.
    virtual bool ReadDescription(const std::string& oid, int kind, std::string* text) = 0;
    virtual bool UpdateTitle(const std::string& oid, const std::string& title, int kind) = 0;
    virtual bool UpdateDescription(const std::string& oid, const std::string& text, int kind) = 0;
    virtual bool UpdateTitleAndDescription(const std::string& oid, const std::string& title,
                                           const std::string& text, int kind) = 0;
    // Stores filePath as the medium's file; media.MediaPath the new path.
    virtual bool ReplaceMediaFile(const std::string& filePath, TsMedia& media) = 0;
    // Stores filePath as the medium's thumbnail; *storedPath its new path.
    virtual bool UpdateMediaNail(const std::string& oid, const std::string& filePath, std::string* storedPath) = 0;
    // Copies the stored file of the medium unchanged to fileName.
    virtual bool ReadMediaToFile(const std::string& fileName, const std::string& oid) = 0;
};

// The program's store on one session (which must outlive it).
class DbPropertyStore : public PropertyStore {
public:
    explicit DbPropertyStore(DbSession& s) : s_(s) {}
    std::string TempPath() override { return s_.tempPath; }
    bool ReadDescription(const std::string& oid, int kind, std::string* text) override;
    bool UpdateTitle(const std::string& oid, const std::string& title, int kind) override;
    bool UpdateDescription(const std::string& oid, const std::string& text, int kind) override;
    bool UpdateTitleAndDescription(const std::string& oid, const std::string& title, const std::string& text,
                                   int kind) override;
    bool ReplaceMediaFile(const std::string& filePath, TsMedia& media) override;
    bool UpdateMediaNail(const std::string& oid, const std::string& filePath, std::string* storedPath) override;
    bool ReadMediaToFile(const std::string& fileName, const std::string& oid) override;

private:
    DbSession& s_;
};

// The property windows' table routines on the folder database (see
// propertystore.h).
#include "workspace/model/propertystore.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "workspace/db/wsmedia.h"
#include "workspace/db/wstitle.h"

// Forwards each table routine to the database layer's free function of the same name, adding the
// session and handing its answer back. ReadDescription alone does more: the layer delivers the
// text as a file, which is read whole into a string and then removed.
bool DbPropertyStore::ReadDescription(const std::string& oid, int kind, std::string* text) {
    // The description travels through a file named by the OID, removed
    // right after use so that no text stays behind in the temporary folder.
    const std::string file = DescriptionFileOf(s_, oid);
    if (file.empty()) return false;
    // A file left from an earlier read must go first, or its old text could pass for this
    // description. If the read succeeds but leaves no file, the text comes back empty.
    std::remove(file.c_str());
    if (!::ReadDescriptionToFile(s_, oid, kind)) return false;
    std::string content;
    {
        // Binary mode keeps line ends as stored. The inner block closes the stream before the
        // remove, since Windows refuses to delete a file held open this way.
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::ostringstream ss;
            ss << in.rdbuf();
            content = ss.str();
        }
    }
    std::remove(file.c_str());
    *text = std::move(content);
    return true;
}

bool DbPropertyStore::UpdateTitle(const std::string& oid, const std::string& title, int kind) {
    // The member hides the free function of the same name, so the call does not compile without
    // the leading ::.
    return ::UpdateTitle(s_, oid, title, kind);
}

bool DbPropertyStore::UpdateDescription(const std::string& oid, const std::string& text, int kind) {
    return ::UpdateDescription(s_, oid, text, kind);
}

bool DbPropertyStore::UpdateTitleAndDescription(const std::string& oid, const std::string& title,
                                                const std::string& text, int kind) {
    return ::UpdateTitleAndDescription(s_, oid, title, text, kind);
}

bool DbPropertyStore::ReplaceMediaFile(const std::string& filePath, TsMedia& media) {
    return ::ReplaceMediaFile(s_, filePath, media);
}

bool DbPropertyStore::UpdateMediaNail(const std::string& oid, const std::string& filePath, std::string* storedPath) {
    return ::UpdateMediaNail(s_, oid, filePath, storedPath);
}

bool DbPropertyStore::ReadMediaToFile(const std::string& fileName, const std::string& oid) {
    return ::ReadMediaToFile(s_, fileName, oid);
}

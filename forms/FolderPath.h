// Folder paths as the folder and drive lists handle them, with the
// platform's separator ('/' or '\').
#pragma once

#include <string>
#include <vector>

namespace forms {

class FolderPath {
public:
    // Drops a closing separator (but keeps a root such as "/" or "C:\"),
    // folds repeated separators, and makes a bare drive ("c:") its root.
    static std::string normalize(const std::string& path);
    static std::string normalize(const std::string& path, char separator);
    // The folders from the root down to `path`, each a full path.
    static std::vector<std::string> chain(const std::string& path);
    static std::vector<std::string> chain(const std::string& path, char separator);
    // `folder` and `name` with one separator between them.
    static std::string join(const std::string& folder, const std::string& name);
    static std::string join(const std::string& folder, const std::string& name, char separator);
    // The last part of a path ("holiday" of "/home/ann/holiday"), or the root itself.
    static std::string leaf(const std::string& path, char separator);
};

} // namespace forms

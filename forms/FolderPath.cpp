/*
 * Works on folder paths purely as text. The working versions take the separator as an argument,
 * and the overloads without one pass os::separator(). Apart from join, the work rests on measuring
 * the root part first, because the root is kept whole while the rest is split or trimmed.
 */
#include "forms/FolderPath.h"

#include "forms/os/Os.h"

namespace forms {

namespace {

// Length of the root part: "/" on POSIX; "C:\" or "\\server\share\" on Windows.
size_t rootLength(const std::string& p, char sep) {
    if (sep == '/') return !p.empty() && p[0] == '/' ? 1 : 0;
    // "C:foo" has a root of 2 characters, "C:\foo" one of 3.
    if (p.size() >= 2 && p[1] == ':') return p.size() >= 3 && (p[2] == '\\' || p[2] == '/') ? 3 : 2;
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        size_t server = p.find('\\', 2);
        if (server == std::string::npos) return p.size();
        size_t share = p.find('\\', server + 1);
        return share == std::string::npos ? p.size() : share + 1;
    }
    return !p.empty() && p[0] == '\\' ? 1 : 0;
}

} // namespace

std::string FolderPath::normalize(const std::string& path) { return normalize(path, os::separator()); }

std::string FolderPath::normalize(const std::string& path, char sep) {
    std::string p = path;
    if (sep == '\\')
        for (char& c : p)
            if (c == '/') c = '\\';
    size_t root = rootLength(p, sep);
    std::string out = p.substr(0, root);
    if (sep == '\\' && out.size() == 2 && out[1] == ':') out += '\\';
    for (size_t i = root; i < p.size(); ++i) {
        if (p[i] == sep && (!out.empty() && out.back() == sep)) continue;
        out += p[i];
    }
    // Measured again on the result, because "C:" may have grown to "C:\". The earlier length of 2
    // would let the loop strip the backslash just added.
    const size_t keep = rootLength(out, sep);
    while (out.size() > keep && out.back() == sep) out.pop_back();
    return out;
}

std::vector<std::string> FolderPath::chain(const std::string& path) { return chain(path, os::separator()); }

std::vector<std::string> FolderPath::chain(const std::string& path, char sep) {
    // The walk below needs normalized text: a doubled separator, as in "/a//b", would add a false
    // entry "/a/". "/home/ann" gives "/", "/home" and "/home/ann".
    const std::string p = normalize(path, sep);
    std::vector<std::string> out;
    const size_t root = rootLength(p, sep);
    if (root > 0) out.push_back(p.substr(0, root));
    size_t i = root;
    while (i < p.size()) {
        size_t next = p.find(sep, i);
        if (next == std::string::npos) next = p.size();
        out.push_back(p.substr(0, next));
        i = next + 1;
    }
    return out;
}

std::string FolderPath::join(const std::string& folder, const std::string& name) {
    return join(folder, name, os::separator());
}

std::string FolderPath::join(const std::string& folder, const std::string& name, char sep) {
    if (!folder.empty() && folder.back() == sep) return folder + name;
    return folder + sep + name;
}

std::string FolderPath::leaf(const std::string& path, char sep) {
    const size_t root = rootLength(path, sep);
    if (path.size() <= root) return path;
    const size_t last = path.rfind(sep);
    // In "/home" the last separator belongs to the root, so the name starts where the root ends.
    return last == std::string::npos || last < root ? path.substr(root) : path.substr(last + 1);
}

} // namespace forms

/*
 * Builds the runtime's errors, each a number with a description, through one factory function per
 * kind. Factories that take a path add it to the description by withPath(), and message() puts the
 * number in front for display. The number is kept apart from the text, so callers can test it
 * without parsing.
 */
#include "forms/RuntimeError.h"

namespace forms {

RuntimeError::RuntimeError(int number, const std::string& description)
    : std::runtime_error(description), number_(number), description_(description) {}

std::string RuntimeError::message() const {
    // Number 6 with "Overflow" gives "Run-time error '6':", an empty line, then "Overflow".
    return "Run-time error '" + std::to_string(number_) + "':\n\n" + description_;
}

namespace {
// An empty path leaves the bare text, without a dangling colon.
std::string withPath(const char* text, const std::string& path) {
    return path.empty() ? std::string(text) : std::string(text) + ": " + path;
}
} // namespace

RuntimeError RuntimeError::overflow() { return {6, "Overflow"}; }
RuntimeError RuntimeError::invalidCall() { return {5, "Invalid procedure call or argument"}; }
RuntimeError RuntimeError::outOfMemory() { return {7, "Out of memory"}; }
RuntimeError RuntimeError::badFileNumber() { return {52, "Bad file name or number"}; }
RuntimeError RuntimeError::fileNotFound(const std::string& p) { return {53, withPath("File not found", p)}; }
RuntimeError RuntimeError::fileAlreadyOpen() { return {55, "File already open"}; }
RuntimeError RuntimeError::inputPastEnd() { return {62, "Input past end of file"}; }
RuntimeError RuntimeError::diskFull(const std::string& p) { return {61, withPath("Disk full", p)}; }
RuntimeError RuntimeError::permissionDenied(const std::string& p) { return {70, withPath("Permission denied", p)}; }
// The reason follows in brackets when there is one: "a.txt" with "it is a folder" gives "Path/File
// access error: a.txt (it is a folder)".
RuntimeError RuntimeError::pathFileAccess(const std::string& p, const std::string& reason) {
    std::string text = withPath("Path/File access error", p);
    if (!reason.empty()) text += " (" + reason + ")";
    return {75, text};
}
RuntimeError RuntimeError::pathNotFound(const std::string& p) { return {76, withPath("Path not found", p)}; }
RuntimeError RuntimeError::deviceUnavailable(const std::string& p) { return {68, withPath("Device unavailable", p)}; }
RuntimeError RuntimeError::invalidPropertyValue() { return {380, "Invalid property value"}; }
RuntimeError RuntimeError::invalidPicture(const std::string& p) { return {481, withPath("Invalid picture", p)}; }

} // namespace forms

// The run-time error of the forms runtime: a number and a text, as the
// platform's error message shows them ("Run-time error '6': Overflow").
#pragma once

#include <stdexcept>
#include <string>

namespace forms {

class RuntimeError : public std::runtime_error {
public:
    RuntimeError(int number, const std::string& description);

    int number() const noexcept { return number_; }
    const std::string& description() const noexcept { return description_; }

    // The text the error message box shows.
    std::string message() const;

    // The errors the runtime raises, with their standard numbers and texts.
    static RuntimeError overflow();                                  // 6
    static RuntimeError invalidCall();                               // 5
    static RuntimeError outOfMemory();                               // 7
    static RuntimeError badFileNumber();                             // 52
    static RuntimeError fileNotFound(const std::string& path);       // 53
    static RuntimeError fileAlreadyOpen();                           // 55
    static RuntimeError inputPastEnd();                              // 62
    static RuntimeError diskFull(const std::string& path);           // 61
    static RuntimeError permissionDenied(const std::string& path);   // 70
    static RuntimeError pathFileAccess(const std::string& path, const std::string& reason); // 75
    static RuntimeError pathNotFound(const std::string& path);       // 76
    static RuntimeError deviceUnavailable(const std::string& path);  // 68
    static RuntimeError invalidPropertyValue();                      // 380
    static RuntimeError invalidPicture(const std::string& path);     // 481

private:
    int number_;
    std::string description_;
};

// Thrown by ending the program at once: it unwinds the running handler,
// and the runtime lets nothing further run. Not a run-time error, so the
// skip-on-error mode never catches it.
struct ProgramEnd {
    int exitCode = 0;
};

} // namespace forms

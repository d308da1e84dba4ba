// The application object.
#pragma once

#include <string>

namespace forms {

class App {
public:
    // The folder that holds the program.
    static std::string Path();
    // Whether another instance of the program is running.
    static bool PrevInstance();
    static std::string Title() { return "pictale"; }
    // The platform's directory separator: "\\" on Windows, "/" elsewhere.
    static std::string Separator();
};

} // namespace forms

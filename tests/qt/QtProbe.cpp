// A program that starts the platform backend as pelmora.scr does, prints
// what the backend tells of the process, and ends (it loads no form).
#include "forms/BackendRegistry.h"
#include "forms/Interaction.h"
#include "forms/Runtime.h"

#include <cstdio>

int main(int argc, char** argv) {
    return forms::Run(argc, argv, [] {
        forms::Backend& backend = forms::Runtime::get().backend();
        std::printf("backend=%s command=[%s] previous=%d\n", backend.name(), forms::Command().c_str(),
                    backend.previousInstance() ? 1 : 0);
    });
}

// The settings dialog's Load over any settings file, on the headless backend.
#include "forms/Runtime.h"
#include "forms/headless/HeadlessDriver.h"
#include "settings/prop.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::string folder() {
    static std::string path = [] {
        char name[] = "/tmp/pictale-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = folder() + "/kiv.ini";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    forms::headless::HeadlessDriver driver;
    driver.setProgramFolder(folder());
    driver.handle([] { forms::form<prop>(); });
    // Load never lets an error out: the dialog is there, its store filled.
    if (driver.ended() || !forms::isLoaded<prop>()) std::abort();
    if (forms::form<prop>().List1.ListCount() < 0) std::abort();
    driver.advance(250); // the marquee's ticks run over what Load left
    if (driver.ended()) std::abort();
    // What Accept saves reads back as the same interval and entries.
    const std::string interval = forms::form<prop>().Text1.Text();
    std::vector<std::string> entries;
    for (int i = 0; i < forms::form<prop>().List1.ListCount(); ++i) entries.push_back(forms::form<prop>().List1.List(i));
    driver.click(forms::form<prop>().Command1);
    if (!driver.ended()) return 0; // not saved (too large): the old file stays
    forms::headless::HeadlessDriver again;
    again.setProgramFolder(folder());
    again.handle([] { forms::form<prop>(); });
    if (forms::form<prop>().Text1.Text() != interval) std::abort();
    if (forms::form<prop>().List1.ListCount() != int(entries.size())) std::abort();
    for (size_t i = 0; i < entries.size(); ++i)
        if (forms::form<prop>().List1.List(int(i)) != entries[i]) std::abort();
    return 0;
}

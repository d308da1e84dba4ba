/*
 * Starts the saver or its settings dialog from the command line and balances the cursor count
 * around a saver run. /s is tested first, so it wins over /c; with neither, no form is shown.
 */
#include "startup/orvell.h"

#include "forms/App.h"
#include "forms/Interaction.h"
#include "forms/Numbers.h"
#include "forms/Runtime.h"
#include "forms/Strings.h"
#include "saver/nox.h"
#include "settings/prop.h"

using namespace forms;

namespace orvell {

int16_t SavedCursorCount = 0;

void Main() {
    if (App::PrevInstance()) End();

    const std::string commandLine = Command();
    if (InStr(1, commandLine, "/s") > 0) {
        HideCursor();
        // Should anything fail from here on, the error message comes with
        // the cursor shown again.
        Runtime::get().setBeforeFatalError(RestoreCursor);
        form<nox>().Show();
        return;
    }
    if (InStr(1, commandLine, "/c") > 0) {
        form<prop>().Show();
        return;
    }
}

void HideCursor() {
    // ShowCursor returns the count after its change: from 0 it gives -1, so adding one yields the
    // count before.
    int16_t n = CInt(ShowCursor(false));
    SavedCursorCount = Add16(n, 1);
    while (n >= 0) n = CInt(ShowCursor(false));
}

void RestoreCursor() {
    int16_t n = CInt(ShowCursor(true));
    while (n < SavedCursorCount) n = CInt(ShowCursor(true));
}

void EndSaver() {
    RestoreCursor();
    End();
}

} // namespace orvell

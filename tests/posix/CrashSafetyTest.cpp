/*
 * Starts a child process that saves the settings, kills it after a random delay, and checks that
 * kiv.ini holds the old or the new bytes in full. A pipe lets the parent wait until the child is
 * about to save, and after 40 rounds the parent loads the file itself.
 */
#include "headless/TestSupport.h"

#include "settings/prop.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace forms;

namespace {
// Builds the layout the program writes. With 3000 entries it comes to about 128,000 bytes.
std::string settingsWith(const std::string& interval, int entries) {
    std::string file = interval + "\r\n " + std::to_string(entries) + " \r\n";
    for (int i = 0; i < entries; ++i) file += "/pictures/holiday/picture-number-" + std::to_string(i) + ".jpg\r\n";
    return file;
}
} // namespace

// Killed at any moment while Accept writes, the program leaves kiv.ini
// either wholly as it was or wholly new.
TEST(CrashSafetyTest, AKillWhileSavingNeverLeavesAHalfWrittenFile) {
    TempFolder folder;
    const std::string oldFile = settingsWith("700", 3000);
    // Both files have the same length, so the contents are compared and not just the sizes.
    const std::string newFile = settingsWith("900", 3000);
    // The fixed seed repeats the same delays in each run, though not the timing of the processes.
    std::mt19937 random(12345);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 40; ++round) {
        folder.write("kiv.ini", oldFile);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            headless::HeadlessDriver driver;
            driver.setProgramFolder(folder.path);
            driver.setCommandLine("/c");
            driver.start(orvell::Main);
            driver.type(form<prop>().Text1, "900");
            if (write(ready[1], "x", 1) != 1) _exit(3);
            driver.click(form<prop>().Command1);
            // Leaves without running destructors; the child's copy of TempFolder would otherwise
            // delete the folder the parent is still using.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies early makes the read below return
        // 0 instead of waiting forever.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        usleep(std::uniform_int_distribution<int>(0, 3000)(random));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so that it cannot change the file during the
        // check.
        waitpid(child, &status, 0);
        const std::string now = folder.read("kiv.ini");
        ASSERT_TRUE(now == oldFile || now == newFile) << "round " << round << ": " << now.size() << " bytes";
        (now == oldFile ? sawOld : sawNew)++;
    }
    // Recorded but not asserted, because the split depends on the speed of the machine.
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);
    // The next run reads a whole file, whatever was left beside it.
    headless::HeadlessDriver driver;
    driver.setProgramFolder(folder.path);
    driver.handle([] { form<prop>(); });
    EXPECT_EQ(form<prop>().List1.ListCount(), 3000);
}

/*
 * Checks the numbered text files that settings are read and written through. LineInput splits
 * input into lines; output goes to a temporary file beside the target and takes its place at
 * Close, so Abandon or a failed Close leaves the old file as it was. The tests use file number 1
 * throughout, so it must be closed or abandoned before it is opened again.
 */
#include "TestSupport.h"

#include "forms/RuntimeError.h"
#include "forms/Runtime.h"
#include "forms/TextFile.h"
#include "forms/os/Os.h"

#include <filesystem>
#include <fstream>

using namespace forms;

class TextFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    headless::HeadlessDriver driver;

    std::vector<std::string> readAll(const std::string& bytes) {
        folder.write("f.txt", bytes);
        Open(folder.file("f.txt"), FileMode::Input, 1);
        std::vector<std::string> lines;
        // A start value that shows whether a failed first read leaves the variable alone.
        std::string line = "unchanged";
        for (;;) {
            try {
                LineInput(1, line);
            } catch (const RuntimeError& e) {
                EXPECT_EQ(e.number(), 62);
                EXPECT_EQ(line, lines.empty() ? "unchanged" : lines.back()); // a failed read keeps the text
                break;
            }
            lines.push_back(line);
        }
        Close(1);
        return lines;
    }
};

TEST_F(TextFileTest, EveryKindOfLineEndEndsALine) {
    using L = std::vector<std::string>;
    EXPECT_EQ(readAll("a\r\nb\r\n"), (L{"a", "b"}));
    EXPECT_EQ(readAll("a\nb\n"), (L{"a", "b"}));
    EXPECT_EQ(readAll("a\rb\r"), (L{"a", "b"}));
    EXPECT_EQ(readAll("a\r\n\r\nb"), (L{"a", "", "b"}));
    // CR LF is one line end, but LF CR is two, with an empty line between.
    EXPECT_EQ(readAll("a\n\rb"), (L{"a", "", "b"}));
    EXPECT_EQ(readAll(""), L{});
    // The length 5 is given because a plain C string would stop at the NUL.
    EXPECT_EQ(readAll(std::string("x\0y\r\n", 5)), (L{std::string("x\0y", 3)}));
    // Lines across the pieces the file is read in, a CR LF split between two.
    const std::string longLine(65535, 'x');
    // The CR is byte 65536 and the LF byte 65537, so a cut at 64 KiB parts them; no empty line may
    // appear between.
    EXPECT_EQ(readAll(longLine + "\r\ny"), (L{longLine, "y"}));
    EXPECT_EQ(readAll(longLine + "\r"), (L{longLine}));
    EXPECT_EQ(readAll(std::string(200000, 'z') + "\n\r\n"), (L{std::string(200000, 'z'), ""}));
}

// A number that is not negative gets a blank where the minus would stand, and each number a blank
// after it; text gets neither.
TEST_F(TextFileTest, PrintWritesTextAndNumbersWithCrLf) {
    Open(folder.file("out.txt"), FileMode::Output, 1);
    Print(1, std::string("700"));
    Print(1, int16_t(0));
    Print(1, int16_t(12));
    Print(1, std::string());
    Print(1, int16_t(-5));
    Print(1, int16_t(-32768));
    Print(1, int16_t(32767));
    Close(1);
    EXPECT_EQ(folder.read("out.txt"), "700\r\n 0 \r\n 12 \r\n\r\n-5 \r\n-32768 \r\n 32767 \r\n");
    EXPECT_FALSE(folder.exists("out.txt.new"));
}

TEST_F(TextFileTest, OutputReplacesTheTargetOnlyWhenClosed) {
    folder.write("s.ini", "old\r\n");
    Open(folder.file("s.ini"), FileMode::Output, 1);
    Print(1, std::string("new"));
    EXPECT_EQ(folder.read("s.ini"), "old\r\n");
    Abandon(1);
    EXPECT_EQ(folder.read("s.ini"), "old\r\n");
    EXPECT_FALSE(folder.exists("s.ini.new"));
    Open(folder.file("s.ini"), FileMode::Output, 1);
    Print(1, std::string("new"));
    Close(1);
    EXPECT_EQ(folder.read("s.ini"), "new\r\n");
}

TEST_F(TextFileTest, FailuresAreRunTimeErrors) {
    EXPECT_THROW(Open(folder.file("missing"), FileMode::Input, 1), RuntimeError);
    std::string line;
    EXPECT_THROW(LineInput(1, line), RuntimeError); // not open
    std::filesystem::create_directory(folder.file("dir.ini"));
    EXPECT_THROW(Open(folder.file("dir.ini"), FileMode::Output, 1), RuntimeError);
    Open(folder.file("a"), FileMode::Output, 1);
    EXPECT_THROW(Open(folder.file("b"), FileMode::Output, 1), RuntimeError); // number in use
    // Frees number 1, so that the next Open is not refused merely because the number is in use.
    Abandon(1);
    if (makeReadOnly(folder.path)) {
        EXPECT_THROW(Open(folder.file("c"), FileMode::Output, 1), RuntimeError);
        makeWritable(folder.path);
    }
}

TEST_F(TextFileTest, AFullDiskLeavesTheOldFile) {
    if (!std::ofstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Writing through /dev/full fails at the flush, as a full disk does.
    folder.write("s.ini", "old\r\n");
    Open(folder.file("s.ini"), FileMode::Output, 1);
    auto& entry = Runtime::get().files().entries().at(1);
    std::fclose(entry.file);
    os::removeFile(entry.temporary);
    // The entry now writes to a device that refuses data. The short text fits in the stream's
    // buffer, so Print succeeds and the error, 61, comes at Close.
    entry.file = std::fopen("/dev/full", "wb");
    Print(1, std::string("new"));
    try {
        Close(1);
        FAIL() << "a full disk must fail";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 61) << e.description();
    }
    EXPECT_EQ(folder.read("s.ini"), "old\r\n");
}

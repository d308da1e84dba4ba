/*
 * Checks the text helpers: searching, cutting and trimming, wildcard patterns, and folder paths.
 * They are plain functions from values to values, so no driver or folder is needed. String
 * positions start at 1 and count characters, not UTF-8 bytes. The path functions take the
 * separator as an argument, so the rules for both platforms can be tested on either one.
 */
#include "forms/FileListBox.h"
#include "forms/FolderPath.h"
#include "forms/Strings.h"

#include <gtest/gtest.h>

using namespace forms;

TEST(Strings, SearchCutAndTrim) {
    EXPECT_EQ(InStr(1, "/s", "/s"), 1);
    EXPECT_EQ(InStr(1, "x/sy", "/s"), 2);
    // 0 means not found; the search respects case.
    EXPECT_EQ(InStr(1, "/S", "/s"), 0);
    EXPECT_EQ(InStr(1, "", "/s"), 0);
    // In UTF-8 the two umlauts take two bytes each, so counting bytes would give 5.
    EXPECT_EQ(InStr(1, "äö/c", "/c"), 3); // positions count characters
    EXPECT_EQ(Right("abc", 1), "c");
    EXPECT_EQ(Right("", 1), "");
    // Asking for more than there is gives the whole text, and a start past the end, as in Mid
    // below, gives an empty one.
    EXPECT_EQ(Right("ab", 5), "ab");
    EXPECT_EQ(Right("/x/ü", 1), "ü");
    EXPECT_EQ(Mid("héllo", 2, 1), "é");
    EXPECT_EQ(Mid("abc", 4, 1), "");
    EXPECT_EQ(Len("héllo"), 5);
    // Blanks are cut but tabs are not, so trimming stops at the tab and keeps the blank before it.
    EXPECT_EQ(Trim("  a b \t "), "a b \t");
    EXPECT_EQ(Trim("\ta "), "\ta");
    EXPECT_EQ(Trim("    "), "");
}

TEST(Strings, LikeTreatsSeparatorsLiterally) {
    // The backslash is no escape character here: as a pattern it matches exactly one backslash.
    EXPECT_TRUE(Like("\\", "\\"));
    EXPECT_FALSE(Like("a", "\\"));
    EXPECT_FALSE(Like("", "\\"));
    EXPECT_TRUE(Like("/", "/"));
    EXPECT_TRUE(Like("img_1.jpg", "*.jpg"));
    EXPECT_TRUE(Like("a1", "a#"));
    EXPECT_FALSE(Like("ab", "a#"));
    EXPECT_TRUE(Like("abc", "a?c"));
}

TEST(FilePatterns, MatchWithoutRegardToCase) {
    const std::string pattern = "*.bmp;*.dib;*.gif;*.jpg;*.wmf;*.emp;*.ico;*.cur";
    // The last name is itself "*.jpg": wildcard characters in a name are plain text.
    for (const char* yes : {"a.bmp", "IMG_0001.JPG", "x.Gif", "y.wmf", "z.ico", "c.CUR", "d.dib", "e.emp", "*.jpg"})
        EXPECT_TRUE(FileListBox::matchesPattern(yes, pattern)) << yes;
    // The whole name has to match, so an ending in the middle, as in "a.bmp.txt", is not enough.
    for (const char* no : {"a.png", "jpg", "a.jpeg", "a.bmp.txt", "a.emf"})
        EXPECT_FALSE(FileListBox::matchesPattern(no, pattern)) << no;
    // Matches although the name has no dot, which a literal reading of the pattern would require.
    EXPECT_TRUE(FileListBox::matchesPattern("noext", "*.*"));
}

TEST(FolderPaths, NormalizeAndChainOnBothPlatforms) {
    EXPECT_EQ(FolderPath::normalize("/home//ann/", '/'), "/home/ann");
    EXPECT_EQ(FolderPath::normalize("/", '/'), "/");
    // A bare drive gains the separator that makes it a root; other paths lose a trailing one.
    EXPECT_EQ(FolderPath::normalize("c:", '\\'), "c:\\");
    EXPECT_EQ(FolderPath::normalize("C:\\Pictures\\", '\\'), "C:\\Pictures");
    EXPECT_EQ(FolderPath::chain("/home/ann", '/'), (std::vector<std::string>{"/", "/home", "/home/ann"}));
    EXPECT_EQ(FolderPath::chain("C:\\a\\b", '\\'), (std::vector<std::string>{"C:\\", "C:\\a", "C:\\a\\b"}));
    EXPECT_EQ(FolderPath::join("/", "x", '/'), "/x");
    EXPECT_EQ(FolderPath::join("/a", "x", '/'), "/a/x");
    EXPECT_EQ(FolderPath::leaf("/home/ann", '/'), "ann");
    // A root has no last part, so it is returned whole.
    EXPECT_EQ(FolderPath::leaf("C:\\", '\\'), "C:\\");
}

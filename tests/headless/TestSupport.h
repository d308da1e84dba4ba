// Shared pieces of the headless tests: a temporary folder and a fixture
// that runs the program on the headless backend.
#pragma once

#include "forms/headless/HeadlessDriver.h"
#include "startup/orvell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path;
    // A path inside the folder; "/" in `name` stands for the platform's separator.
    std::string file(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
};

// Makes a folder read-only for this process; false where that cannot be
// done (a superuser, or a system without such permissions): the caller
// then leaves that case out.
bool makeReadOnly(const std::string& folder);
void makeWritable(const std::string& folder);

// When a file was last written, to the system's finest resolution.
std::filesystem::file_time_type lastWritten(const std::string& path);

// Resident memory of this process in bytes, or -1 where it cannot be read.
long residentBytes();

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest();
    // Starts the program with a command line; returns the status so far.
    int start(const std::string& commandLine) { return startIn(driver, commandLine); }
    // The same on a run of its own, beside this folder (for tables of cases).
    int startIn(forms::headless::HeadlessDriver& run, const std::string& commandLine);
    // The settings file beside the program.
    void writeSettings(const std::string& bytes) { folder.write("kiv.ini", bytes); }
    std::string settings() const { return folder.read("kiv.ini"); }

    TempFolder folder;
    forms::headless::HeadlessDriver driver;
};

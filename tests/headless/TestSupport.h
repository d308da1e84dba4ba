// Shared pieces of the headless tests: a temporary folder and a fixture
// that runs the program on the headless backend.
#pragma once

#include "forms/headless/HeadlessDriver.h"
#include "startup/orvell.h"

#include <gtest/gtest.h>

#include <string>

struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
};

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest();
    // Starts the program with a command line; returns the status so far.
    int start(const std::string& commandLine);
    // The settings file beside the program.
    void writeSettings(const std::string& bytes) { folder.write("kiv.ini", bytes); }
    std::string settings() const { return folder.read("kiv.ini"); }

    TempFolder folder;
    forms::headless::HeadlessDriver driver;
};

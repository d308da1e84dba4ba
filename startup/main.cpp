/*
 * Hands orvell::Main to forms::Run and returns its result as the exit code.
 */
#include "forms/BackendRegistry.h"
#include "startup/orvell.h"

int main(int argc, char** argv) { return forms::Run(argc, argv, orvell::Main); }

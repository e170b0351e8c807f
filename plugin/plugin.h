#pragma once

// The whole plugin: reads the command line, runs the tool, prints the
// status line and the long output, and returns the state as exit code.
int PluginMain(int argc, char** argv);

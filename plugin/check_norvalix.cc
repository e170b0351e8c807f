/*
 * Entry point that hands its arguments to PluginMain and returns its result.
 */
#include "plugin/plugin.h"

int main(int argc, char** argv) {
    return PluginMain(argc, argv);
}

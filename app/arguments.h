#pragma once

// Copies argv into ArgList; an argument "/D" or "/d" anywhere switches the
// trace on. Always 0.
int ReadArguments(int argc, char** argv);

// Takes the first argument as prmIni; 98 when there is none.
int CheckParameters();

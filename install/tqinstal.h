// The command-line installer.
#pragma once

int tqinstal_main(int argc, char** argv);

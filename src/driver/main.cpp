#include "run.h"

int main(int argc, char** argv) { return kestravin::kestravin_main(argc, argv); }

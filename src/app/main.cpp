#include "app/app.h"

int main(int argc, char** argv) { return norvika::run(argc, argv); }

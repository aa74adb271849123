/*
 * Starts the application with handle_command answering the page's command calls.
 */
#include "app/app.h"
#include "app/command_route.h"

int main(int argc, char** argv) { return norvika::run(argc, argv, norvika::handle_command); }

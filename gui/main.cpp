/*
 * Program entry: passes the arguments to run_program and returns its status.
 */
#include "gui/start_up.h"

int main(int argc, char** argv)
{
    return yejian::gui::run_program(argc, argv);
}

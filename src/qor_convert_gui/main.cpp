// qor_convert_gui: the workbench.
#include "qor_convert_gui.h"

int main(int argc, char **argv) { return qor_convert_gui_main(argc, argv); }

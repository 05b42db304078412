// The brisko program.
#include "app/application.h"

int main() { brisko::program_entry(); }

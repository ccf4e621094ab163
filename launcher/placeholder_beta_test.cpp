// Placeholder: the beta-test flag is stored but launcher.cfg is not rewritten.
#include "launcher_globals.h"
#include "placeholder_steps.h"

void placeholder_set_beta_test_enable(int value) { beta_test_enable = value; }

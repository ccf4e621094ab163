// Placeholder: launcher.cfg is neither read nor written; beta-test mode stays off.
#include "placeholder_steps.h"

void placeholder_load_system_config_file() {}

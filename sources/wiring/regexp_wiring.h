// Installs the regular expression engine into the script language's hook slots (regexp, regsub,
// switch -regexp, lsearch -regexp); install_core_hooks() calls it.
#pragma once

void install_regexp_hooks();

/* A host written in C against the kit alone: YxMiglib.h, and YxMiglib.dll as its import, so
 * the system loads the library with the program. Calls Migrate with the flag given.
 *   kit_host_linked.exe flag      flag: a number, decimal or 0x-hexadecimal */
#include <stdlib.h>

#include "YxMiglib.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    Migrate(strtoul(argv[1], NULL, 0));
    return 0;
}

// The kulvo executable: starts the program on the virtual PC in a real window. Like the DOS
// program it stands for, it takes nothing from its command line.
#include "platform/host.h"
#include "platform/pc.h"

int main() {
    host::Options options;
    options.realtime = true;
    return host::RunInWindow(ProgramEntry, options);
}

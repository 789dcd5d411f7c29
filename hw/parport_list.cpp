/*
 * Finds printer ports by scanning the folder in list_dir for parportN entries and reading the
 * first number of the base-addr file in each.
 */
#include "hw/parport_list.h"

#include <climits>
#include <cstdio>
#include <dirent.h>

namespace {

// Only the pointer is kept, so a folder name set here must outlive its use.
const char *list_dir = KERNEL_PARPORT_LIST;

int read_base_addr(const char *name) {
    char path[PATH_MAX];
    if (std::snprintf(path, sizeof path, "%s/%s/base-addr", list_dir, name) >=
        static_cast<int>(sizeof path))
        return -1;
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) return -1;
    int base = -1;
    if (std::fscanf(f, "%d", &base) != 1) base = -1;
    std::fclose(f);
    return base;
}

} // namespace

int kernel_parports(KernelParport *ports, int max) {
    DIR *dir = opendir(list_dir);
    if (dir == nullptr) return -1;
    int count = 0;
    while (struct dirent *entry = readdir(dir)) {
        int number = -1;
        char tail = 0;
        // The %c catches trailing characters: parport0 converts one item and is taken, parport0x
        // converts two and is skipped.
        if (std::sscanf(entry->d_name, "parport%d%c", &number, &tail) != 1 || number < 0) continue;
        if (count >= max) break;
        ports[count++] = {number, read_base_addr(entry->d_name)};
    }
    closedir(dir);
    return count;
}

bool kernel_lists_parport_at(int base) {
    KernelParport ports[MAX_KERNEL_PARPORTS];
    const int count = kernel_parports(ports, MAX_KERNEL_PARPORTS);
    // A count of -1, from a folder that cannot be opened, skips the loop and gives false.
    for (int i = 0; i < count; i++)
        if (ports[i].base == base) return true;
    return false;
}

void kernel_parport_dir_use(const char *dir) {
    list_dir = dir != nullptr ? dir : KERNEL_PARPORT_LIST;
}

/* Prints the file of an installed MSI component, as Icinga 2's
 * msi_get_component_path() finds it on Windows: the product that holds the
 * component, then the component's path in it. */
#include <windows.h>
#include <msi.h>
#include <stdio.h>

int main(int argc, char** argv) {
    char product[39];
    char path[MAX_PATH];
    DWORD size = sizeof path;
    if (argc != 2 || MsiGetProductCodeA(argv[1], product) != ERROR_SUCCESS)
        return 1;
    if (MsiGetComponentPathA(product, argv[1], path, &size) != INSTALLSTATE_LOCAL)
        return 2;
    printf("%s\n", path);
    return 0;
}

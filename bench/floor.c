/* The floor of a whole run: only the system calls that the work of one run needs, and no work.
 *
 * Opens and reads the input file, opens the result file, writes the header line, cuts the file after
 * it, writes the 98 data lines one request each, writes the three banner lines and the prompt, reads
 * one reply and ends. Lines have the lengths of the real ones; their contents are not computed. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int main(void) {
    static char input[65536];
    static const char header[] = "   z[m]      S  T[oC]   rho[kg/m3]        p[Pa]     D[m2/s2]\r\n";
    static const char stars[] = " **********************************************************************\r\n";
    static const char done[] = " Calculation completed. Please see output_pycnova.dat for output\r\n";
    static const char prompt[] = "Program Pause - Enter command<CR> or <CR> to continue.\n";
    char line[116];
    char reply[1024] = {0};

    int in = open("input_example_pycnova.dat", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (in < 0) return 1;
    while (read(in, input, sizeof input) > 0) {
    }
    close(in);

    int out = open("output_pycnova.dat", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (out < 0) return 1;
    if (write(out, header, sizeof header - 1) < 0 || ftruncate(out, sizeof header - 1) != 0) return 1;
    memset(line, ' ', sizeof line - 2);
    memcpy(line + sizeof line - 7, "0.000\r\n", 7);
    for (int level = 1; level <= 98; ++level)
        if (write(out, line, sizeof line) < 0) return 1;

    if (write(1, stars, sizeof stars - 1) < 0 || write(1, done, sizeof done - 1) < 0 ||
        write(1, stars, sizeof stars - 1) < 0 || write(1, prompt, sizeof prompt - 1) < 0)
        return 1;
    if (read(0, reply, sizeof reply) < 0) return 1;
    close(out);
    _exit(0);
}

/* The lower reference of the benchmarks: the least a server can do for a nop
 * call on one connection per call. One thread, blocking calls: accept, read
 * until the header and Content-Length bytes of body are in, write a fixed
 * answer of the program's size, close.
 *
 *     bareloop PORT
 */
#include "bareloop.h"

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bareloop PORT\n");
        return 2;
    }
    const int listener = listen_on(argv[1], "bareloop");
    if (listener < 0)
        return 1;
    char buf[65536];
    for (;;) {
        const int fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        size_t len = 0;
        while (len < sizeof buf && !complete(buf, len)) {
            const ssize_t n = read(fd, buf + len, sizeof buf - len);
            if (n <= 0)
                break;
            len += (size_t)n;
        }
        if (complete(buf, len))
            (void)!write(fd, kAnswer, sizeof kAnswer - 1);
        close(fd);
    }
}

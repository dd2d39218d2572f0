/* The lower reference of the benchmarks: the least a server can do for a nop
 * call on one connection per call. One thread, blocking calls: accept, read
 * until the header and Content-Length bytes of body are in, write a fixed
 * answer of the program's size, close.
 *
 *     bareloop PORT
 */
#define _GNU_SOURCE /* memmem */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static const char kAnswer[] =
    "HTTP/1.0 200 OK\nServer: Bolvander 1.82\nDate: today\nContent-Type: text/xml\nContent-Length: 126\n\n"
    "<?xml version=\"1.0\"?> <methodResponse><params> <param> <value><boolean>1</boolean></value></param> "
    "</params> </methodResponse>";

/* Whether the request in buf is complete: its header has ended and the body
 * holds Content-Length bytes. */
static int complete(const char* buf, size_t len) {
    const char* end = memmem(buf, len, "\r\n\r\n", 4);
    if (!end)
        return 0;
    const char* field = memmem(buf, (size_t)(end - buf), "Content-Length:", 15);
    const long body = field ? strtol(field + 15, NULL, 10) : 0;
    return (size_t)(end + 4 - buf) + (size_t)body <= len;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bareloop PORT\n");
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr = {0};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((unsigned short)atoi(argv[1]));
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, SOMAXCONN) != 0) {
        perror("bareloop");
        return 1;
    }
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

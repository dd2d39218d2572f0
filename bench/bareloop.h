/* What the two bare reference loops share: the program's answer to nop, the
 * test for a complete request and the listening socket. */
#ifndef BOLVANDER_BENCH_BARELOOP_H
#define BOLVANDER_BENCH_BARELOOP_H

#define _GNU_SOURCE /* memmem */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "core/version.h"

static const char kAnswer[] =
    "HTTP/1.0 200 OK\nServer: Bolvander " BOLVANDER_VERSION
    "\nDate: today\nContent-Type: text/xml\nContent-Length: 126\n\n"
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

/* A socket listening on the loopback port, or -1 (with the reason on stderr). */
static int listen_on(const char* port, const char* name) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr = {0};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((unsigned short)atoi(port));
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, SOMAXCONN) != 0) {
        perror(name);
        return -1;
    }
    return listener;
}

#endif

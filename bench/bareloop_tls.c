/* The reference of the TLS benchmark: the least a server can do for a nop
 * call over TLS with one handshake per call. One thread, blocking calls,
 * OpenSSL as the program uses it (TLS 1.2 or 1.3, the caller's certificate
 * checked against the given CA): accept, handshake, read the request, write a
 * fixed answer of the program's size, close_notify, close.
 *
 *     bareloop_tls PORT CERT KEY CLIENT_CA
 */
#define _GNU_SOURCE /* memmem */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static const char kAnswer[] =
    "HTTP/1.0 200 OK\nServer: Bolvander 1.82\nDate: today\nContent-Type: text/xml\nContent-Length: 126\n\n"
    "<?xml version=\"1.0\"?> <methodResponse><params> <param> <value><boolean>1</boolean></value></param> "
    "</params> </methodResponse>";

static int complete(const char* buf, size_t len) {
    const char* end = memmem(buf, len, "\r\n\r\n", 4);
    if (!end)
        return 0;
    const char* field = memmem(buf, (size_t)(end - buf), "Content-Length:", 15);
    const long body = field ? strtol(field + 15, NULL, 10) : 0;
    return (size_t)(end + 4 - buf) + (size_t)body <= len;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: bareloop_tls PORT CERT KEY CLIENT_CA\n");
        return 2;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, argv[2]) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, argv[3], SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_load_verify_locations(ctx, argv[4], NULL) != 1) {
        fprintf(stderr, "bareloop_tls: certificates\n");
        return 1;
    }
    SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file(argv[4]));
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, NULL);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in addr = {0};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((unsigned short)atoi(argv[1]));
    if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, SOMAXCONN) != 0) {
        perror("bareloop_tls");
        return 1;
    }
    char buf[65536];
    for (;;) {
        const int fd = accept(listener, NULL, NULL);
        if (fd < 0)
            continue;
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            size_t len = 0;
            while (len < sizeof buf && !complete(buf, len)) {
                const int n = SSL_read(ssl, buf + len, (int)(sizeof buf - len));
                if (n <= 0)
                    break;
                len += (size_t)n;
            }
            if (complete(buf, len))
                SSL_write(ssl, kAnswer, (int)(sizeof kAnswer - 1));
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        close(fd);
    }
}

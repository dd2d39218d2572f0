/* The reference of the TLS benchmark: the least a server can do for a nop
 * call over TLS with one handshake per call. One thread, blocking calls,
 * OpenSSL as the program uses it (TLS 1.2 or 1.3, the caller's certificate
 * checked against the given CA): accept, handshake, read the request, write a
 * fixed answer of the program's size, close_notify, close.
 *
 *     bareloop_tls PORT CERT KEY CLIENT_CA
 */
#include "bareloop.h"

#include <openssl/ssl.h>
#include <unistd.h>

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
    const int listener = listen_on(argv[1], "bareloop_tls");
    if (listener < 0)
        return 1;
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

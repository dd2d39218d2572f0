/* The reference that closes correctly: the least a server must do for a nop
 * call when no answer may be lost. One thread, non-blocking sockets, epoll:
 * accept, read until the header and Content-Length bytes of body are in, write
 * the fixed answer, shut down the sending side, then drain the peer's data
 * until the peer ends its side, and only then close. A close while the peer's
 * bytes (a CRLF after the body, say) lie unread would reset the connection and
 * could destroy the answer on its way. A connection that has not ended within
 * 10 s of its answer is closed regardless, as the program does.
 *
 *     bareloop_linger PORT
 */
#include "bareloop.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#define MAX_FDS 65536
#define LINGER_SECONDS 10

/* One connection: the request read so far, or, once answered, when it was. */
struct connection {
    char buf[4096];
    size_t len;
    int answered;
    time_t answered_at;
};

static struct connection* connections[MAX_FDS];

static void end_connection(int epoll, int fd) {
    epoll_ctl(epoll, EPOLL_CTL_DEL, fd, NULL);
    close(fd);
    free(connections[fd]);
    connections[fd] = NULL;
}

/* Reads what is there; answers once the request is complete; closes once the
 * peer has ended its side after the answer (or reset the connection). */
static void serve(int epoll, int fd) {
    struct connection* c = connections[fd];
    char drain[4096];
    for (;;) {
        char* into = c->answered ? drain : c->buf + c->len;
        const size_t room = c->answered ? sizeof drain : sizeof c->buf - c->len;
        if (room == 0) {
            end_connection(epoll, fd); /* a request larger than any nop */
            return;
        }
        const ssize_t n = read(fd, into, room);
        if (n > 0) {
            if (!c->answered) {
                c->len += (size_t)n;
                if (complete(c->buf, c->len)) {
                    /* The fixed answer fits the socket's buffer at once. */
                    (void)!write(fd, kAnswer, sizeof kAnswer - 1);
                    shutdown(fd, SHUT_WR);
                    c->answered = 1;
                    c->answered_at = time(NULL);
                }
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        end_connection(epoll, fd); /* the peer's end, or a reset */
        return;
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bareloop_linger PORT\n");
        return 2;
    }
    const int listener = listen_on(argv[1], "bareloop_linger");
    if (listener < 0)
        return 1;
    fcntl(listener, F_SETFL, O_NONBLOCK);
    const int epoll = epoll_create1(0);
    struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    struct epoll_event ready[64];
    time_t last_sweep = time(NULL);
    for (;;) {
        const int count = epoll_wait(epoll, ready, 64, 1000);
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            if (fd != listener) {
                if (connections[fd])
                    serve(epoll, fd);
                continue;
            }
            int client;
            while ((client = accept4(listener, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
                if (client >= MAX_FDS) {
                    close(client);
                    continue;
                }
                connections[client] = calloc(1, sizeof(struct connection));
                struct epoll_event watch = {.events = EPOLLIN, .data.fd = client};
                epoll_ctl(epoll, EPOLL_CTL_ADD, client, &watch);
                serve(epoll, client); /* the request usually comes with the connection */
            }
        }
        const time_t now = time(NULL);
        if (now != last_sweep) {
            last_sweep = now;
            for (int fd = 0; fd < MAX_FDS; ++fd)
                if (connections[fd] && connections[fd]->answered && now - connections[fd]->answered_at > LINGER_SECONDS)
                    end_connection(epoll, fd);
        }
    }
}

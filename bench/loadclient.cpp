// Load client: makes one call per connection as the print server does (connect,
// send the request, read to the end, close) from N parallel clients for a given
// time, and prints completed calls, errors, calls per second and latency.
//
//   loadclient PORT CLIENTS SECONDS [METHOD [CA CERT KEY]]
//
// With CA, CERT and KEY each call goes over TLS 1.3 with a handshake of its
// own, as a print server that connects per call does: the server's
// certificate checked against CA, the client's own certificate CERT.
//
// Output (one line, key=value): calls, errors, seconds, calls_per_s, p50_us, p99_us.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

std::string Request(const std::string& method) {
    const std::string body = "<?xml version='1.0'?>\n<methodCall>\n<methodName>" + method +
                             "</methodName>\n<params>\n</params>\n</methodCall>\n";
    return "POST /RPC2 HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: loadclient\r\nContent-Type: text/xml\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool IsAnswer(const std::string& reply) {
    return reply.rfind("HTTP/1.0 200 OK", 0) == 0 && reply.find("</methodResponse>") != std::string::npos;
}

// One call; true when a complete HTTP 200 answer arrived before the server closed.
bool Call(const sockaddr_in& addr, const std::string& request, SSL_CTX* tls) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    std::string reply;
    char buf[4096];
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // no answer
    } else if (tls) {
        SSL* ssl = SSL_new(tls);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1 &&
            SSL_write(ssl, request.data(), int(request.size())) == int(request.size())) {
            int n = 0;
            while ((n = SSL_read(ssl, buf, sizeof buf)) > 0)
                reply.append(buf, static_cast<size_t>(n));
            ok = IsAnswer(reply);
        }
        SSL_free(ssl);
    } else if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(request.size())) {
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, static_cast<size_t>(n));
        }
        ok = IsAnswer(reply);
    }
    ::close(fd);
    return ok;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: loadclient PORT CLIENTS SECONDS [METHOD [CA CERT KEY]]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int clients = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const std::string request = Request(argc > 4 ? argv[4] : "nop");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    SSL_CTX* tls = nullptr;
    if (argc > 7) {
        tls = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(tls, TLS1_3_VERSION);
        if (SSL_CTX_load_verify_locations(tls, argv[5], nullptr) != 1 ||
            SSL_CTX_use_certificate_chain_file(tls, argv[6]) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls, argv[7], SSL_FILETYPE_PEM) != 1) {
            std::fprintf(stderr, "loadclient: certificates\n");
            return 2;
        }
        SSL_CTX_set_verify(tls, SSL_VERIFY_PEER, nullptr);
    }

    std::atomic<long> errors{0};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            auto& mine = latencies[static_cast<size_t>(c)];
            while (Clock::now() < deadline) {
                const auto t0 = Clock::now();
                if (Call(addr, request, tls))
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                else
                    ++errors;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    const auto pct = [&](double p) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(p * double(all.size())))];
    };
    std::printf("calls=%zu errors=%ld seconds=%.2f calls_per_s=%.0f p50_us=%.0f p99_us=%.0f\n", all.size(),
                errors.load(), elapsed, double(all.size()) / elapsed, pct(0.50), pct(0.99));
    return errors.load() == 0 ? 0 : 1;
}

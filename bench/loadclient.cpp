// Load client: makes one call per connection as the print server does (connect,
// send the request, read to the end, close) from N parallel clients for a given
// time, and prints completed calls, errors, calls per second and latency.
//
//   loadclient PORT CLIENTS SECONDS [METHOD]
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

// One call; true when a complete HTTP 200 answer arrived before the server closed.
bool Call(const sockaddr_in& addr, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    bool ok = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string reply;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, static_cast<size_t>(n));
        }
        ok = reply.rfind("HTTP/1.0 200 OK", 0) == 0 && reply.find("</methodResponse>") != std::string::npos;
    }
    ::close(fd);
    return ok;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: loadclient PORT CLIENTS SECONDS [METHOD]\n");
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
                if (Call(addr, request))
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

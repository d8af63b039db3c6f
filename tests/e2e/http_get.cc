// HttpGet of host_runner.h, apart: the sockets' headers (winsock2.h, which brings windows.h)
// stay out of the files that use the OS layer's names.
#include <stdint.h>

#include <regex>
#include <string>

#include "tests/e2e/host_runner.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

// Makes one blocking TCP exchange per call: connects, sends a single request, gathers bytes until
// the peer closes or a receive fails, then takes the code from the status line and the body from
// after the headers. Every return of -1 leaves *body as it was.
int HttpGet(const std::string& address, const std::string& path, std::string* body) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) return -1;
#if defined(_WIN32)
  // Winsock must be started before other socket calls; the static runs this once per process and
  // keeps the outcome for later calls.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  using Socket = SOCKET;
  const Socket kNone = INVALID_SOCKET;
  auto close_socket = [](Socket s) { closesocket(s); };
  // Winsock reads SO_RCVTIMEO as milliseconds in a DWORD, POSIX as a timeval: ten seconds either
  // way.
  const DWORD timeout = 10000;
#else
  using Socket = int;
  const Socket kNone = -1;
  auto close_socket = [](Socket s) { close(s); };
  const timeval timeout = {10, 0};
#endif
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
  // Takes dotted numbers only, so "localhost:80" gives -1, before there is a socket to close.
  if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr) != 1) return -1;
  const Socket s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == kNone) return -1;
  // A server that never answers fails the check instead of hanging the test.
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  std::string answer;
  if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + address + "\r\n\r\n";
    if (send(s, request.data(), static_cast<int>(request.size()), 0) ==
        static_cast<int>(request.size())) {
      char buf[4096];
      // Zero means the peer closed, which ends an HTTP/1.0 reply; a timeout is negative and keeps
      // what came before it.
      for (int got; (got = static_cast<int>(recv(s, buf, sizeof(buf), 0))) > 0;) {
        answer.append(buf, static_cast<size_t>(got));
      }
    }
  }
  close_socket(s);
  // "HTTP/1.1 200 OK" captures "200".
  static const std::regex kStatusLine(R"(^HTTP/1\.[01] (\d{3}) )");
  std::smatch m;
  if (!std::regex_search(answer, m, kStatusLine)) return -1;
  const size_t head_end = answer.find("\r\n\r\n");
  *body = head_end == std::string::npos ? "" : answer.substr(head_end + 4);
  return std::stoi(m[1]);
}
